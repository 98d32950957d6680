/* Memory map of the KEA128 (S9KEAZ128): 128 KB flash at 0, 16 KB SRAM split at 0x20000000 into
 * SRAM_L (4 KB below) and SRAM_U (12 KB above). No object may straddle 0x20000000, so the stack
 * grows down from there through SRAM_L, above the RAM-resident code, and the data lives in SRAM_U. */

ENTRY(Reset_Handler)

STACK_SIZE = 0x800;  /* the stack reserve: foreground, one handler level, fault hooks */
/* Flash sectors 247 .. 252 hold the tuning record's log (the resident flash services): the image
 * must end below them. */
FLASH_DATA_AREA = 0x1EE00;

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 128K
  RAM_L (rwx) : ORIGIN = 0x1FFFF000, LENGTH = 4K
  RAM_U (rwx) : ORIGIN = 0x20000000, LENGTH = 12K
}

SECTIONS
{
  /* Fixed places of the image: vectors at 0, the resident service table at 0x1B0 and the flash
   * configuration field at 0x400. The gaps between them stay erased. */
  .isr_vector 0x00000000 :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  .resident_table 0x000001B0 :
  {
    KEEP(*(.resident_table))
  } > FLASH

  .flash_config 0x00000400 :
  {
    KEEP(*(.flash_config))
  } > FLASH

  .text :
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  /* Static constructors are not run by start-up: there must be none. */
  .init_array :
  {
    KEEP(*(.preinit_array)) KEEP(*(.init_array*)) KEEP(*(.fini_array*))
  } > FLASH

  /* Code that runs from RAM, copied there by start-up. */
  .ramfunc :
  {
    . = ALIGN(4);
    __ram_code_start = .;
    *(.ramfunc .ramfunc.*)
    . = ALIGN(4);
    __ram_code_end = .;
  } > RAM_L AT > FLASH
  __ram_code_load = LOADADDR(.ramfunc);

  /* The stack reserve at the top of SRAM_L; the stack grows down from 0x20000000. */
  .stack (ORIGIN(RAM_L) + LENGTH(RAM_L) - STACK_SIZE) (NOLOAD) :
  {
    __StackLimit = .;
    . = . + STACK_SIZE;
  } > RAM_L
  __StackTop = __StackLimit + STACK_SIZE;

  .data :
  {
    . = ALIGN(4);
    __ram_data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __ram_data_end = .;
  } > RAM_U AT > FLASH
  __ram_data_load = LOADADDR(.data);
  __image_end = __ram_data_load + SIZEOF(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __ram_bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __ram_bss_end = .;
  } > RAM_U
}

ASSERT(SIZEOF(.isr_vector) == 192, "the vector table must hold 48 entries")
ASSERT(SIZEOF(.resident_table) == 0x40, "the resident service table spans 0x1B0 .. 0x1EF")
ASSERT(SIZEOF(.flash_config) == 16, "the flash configuration field spans 0x400 .. 0x40F")
ASSERT(SIZEOF(.init_array) == 0, "static constructors or destructors would never run")
ASSERT(__ram_code_end <= __StackLimit, "RAM-resident code leaves no room for the stack")
ASSERT(__StackTop == 0x20000000, "the stack must end at the SRAM_L / SRAM_U boundary")
ASSERT(__image_end <= FLASH_DATA_AREA && __ram_code_load + SIZEOF(.ramfunc) <= FLASH_DATA_AREA,
       "the image would reach the flash data area at 0x1EE00")
ASSERT(!DEFINED(malloc) && !DEFINED(_Znwj) && !DEFINED(_Znaj), "the firmware must not use a heap")
