// Reset and start-up: from the reset entry to main, and the clock globals the drivers use.
#pragma once

#include "common.h"
#include "cortex_m0plus.h"

// Clock frequencies, set once by ics_init and fixed afterwards; 0 before.
extern int core_clk_khz;   // core clock, 80000
extern int core_clk_mhz;   // 80
extern int bus_clk_khz;    // bus clock: PIT, FTM, UART, flash; 40000
extern int timer_clk_khz;  // FTM and PWT timer clock; 40000

// The program's vector table (App/vectors.cpp): initial stack pointer, reset entry, fault and
// interrupt handlers.
extern "C" const VectorEntry __VECTOR_TABLE[VECTOR_COUNT];

extern "C" {
// The reset entry: masks interrupts and runs start; never returns.
[[noreturn]] void Reset_Handler();
}
// Watchdog off, RAM prepared, clocks and UART0 up, then main; never returns.
[[noreturn]] void start();
// Core cycles the flash image takes from reset to the clock set-up: the reset entry, the
// watchdog switched off and, most of it, the byte loops that prepare RAM, which on the host copy
// the host's own variables in no virtual time (see code_cost). The figure follows the image's
// RAM layout (its .data, .bss and RAM code); an emulator test holds the two engines' clock
// set-up to the same bus cycle within a few cycles, and says the figure to put here when it
// no longer does.
constexpr uint32 kResetCodeCycles = 3220;
// Selects the program's vector table and prepares RAM: initialised data, zeroed data, RAM code.
void common_startup();
// Clocks, then UART0 at 115200 baud.
void sysinit();
// 80 MHz core, 40 MHz bus and timer clocks from the 8 MHz crystal; publishes the clock globals.
void ics_init();
// Makes the given vector table the active one.
void write_vtor(const VectorEntry* table);

// The byte loops that prepare RAM, over [start, end) of each region.
void copy_region(const uint8* image, uint8* start, const uint8* end);
void zero_region(uint8* start, const uint8* end);

// Bounds of the RAM regions, provided by the linker (by the chip model on the host).
extern "C" {
extern const uint8 __ram_data_load[];  // image of the initialised data, in flash
extern uint8 __ram_data_start[];       // the initialised data in RAM
extern uint8 __ram_data_end[];
extern uint8 __ram_bss_start[];  // zero-initialised data
extern uint8 __ram_bss_end[];
extern const uint8 __ram_code_load[];  // image of the RAM-resident code, in flash
extern uint8 __ram_code_start[];       // its place in RAM
extern uint8 __ram_code_end[];
extern uint8 __StackTop[];  // initial stack pointer
}
