/* The firmware's RAM in the host build: every variable of the firmware's units, initialised
 * (.data) or not (.bss), gathered from the kea_firmware archive into one section between two
 * symbols, so that the host engine can give it back the start the chip's start-up gives it.
 * Read-only data with relocations (.data.rel.ro) stays where it is. The chip models, the engines
 * and the tests are other archives and objects: their variables stay out. */
SECTIONS
{
  .kea_firmware_ram : ALIGN(64)
  {
    kea_firmware_ram_start = .;
    *libkea_firmware.a:*(.data .data.[!r]* .data.rel .data.rel.local .data.rel.local.*)
    *libkea_firmware.a:*(.bss .bss.* COMMON)
    kea_firmware_ram_end = .;
  }
}
INSERT AFTER .data;
