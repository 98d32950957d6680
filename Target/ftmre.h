// Driver of the chip's flash controller (FTMRE): the flash clock divider, sector erase and
// programming of one or two longwords. Part of the resident component.
//
// While a command runs the flash cannot be read, so the launch and the wait for its end run from
// RAM with interrupts masked (every handler lives in flash). Calls return when the command is
// done.
#pragma once

#include <cstdint>

#include "common.h"

enum class FlashResult : int8_t {
  ok = 0,
  bad_clock = -1,             // the bus clock gives no flash clock within 0.8 .. 1.05 MHz
  access_error = -2,          // ACCERR: command refused (address, alignment, no divider set)
  protection_violation = -3,  // FPVIOL: the address is protected
  verify_failed = -4,         // MGSTAT: the controller's verify after the operation failed
  busy = -5,                  // a command was still running
};

// The flash clock must be about 1 MHz: FDIV = bus MHz - 1, i.e. 39 at a 40 MHz bus. A bus clock
// whose best divider gives a flash clock outside 0.8 .. 1.05 MHz is refused, and so is one whose
// divider differs from a locked one. A divider already loaded since reset is kept if it is right
// for this bus clock.
FlashResult flash_set_clock(uint32_t bus_clk_khz);
// The divider flash_set_clock chooses for a bus clock, or -1 when none gives a usable flash clock.
int flash_clock_divider(uint32_t bus_clk_khz);

// Erases the 512-byte sector at sector_address (a multiple of 512).
FlashResult flash_erase_sector(uint32_t sector_address);
// Programs count (1 or 2) longwords at address (a multiple of 4), words[0] first. Programming only
// clears bits: each longword must be erased since it was last programmed.
FlashResult flash_program(uint32_t address, const uint32_t* words, unsigned count);
