// The memory regions that start-up prepares on the chip (initialised data, zeroed data,
// RAM-resident code) are bounded by linker symbols. On the host the C runtime has already laid
// out and initialised the program's data, and the host engine's reset gives the firmware's
// variables their start again (firmware_ram.h), so each region is empty here: its bounds
// coincide and start-up copies nothing. __StackTop only fills the vector table's first entry.
asm(R"(
  .pushsection .data.kea_host_regions, "aw"
  .balign 16
  .globl __ram_data_load
  .globl __ram_data_start
  .globl __ram_data_end
  .globl __ram_bss_start
  .globl __ram_bss_end
  .globl __ram_code_load
  .globl __ram_code_start
  .globl __ram_code_end
  .globl __StackTop
__ram_data_load:
__ram_data_start:
__ram_data_end:
__ram_bss_start:
__ram_bss_end:
__ram_code_load:
__ram_code_start:
__ram_code_end:
__StackTop:
  .quad 0
  .popsection
)");
