// The power-safe store of the tuning record: the resident component's flash services. A record of
// up to 496 bytes survives power-off in the data area, flash sectors 247 .. 252 (0x1EE00 ..
// 0x1F9FF), kept as a log of records that a power cut at any moment cannot corrupt.
//
// The layout of the log and the rule for its newest record are in flash_store_layout.h. A slot
// is programmed in order: the words before the commit word two longwords per program command,
// then the commit word last and alone, so a slot is valid only once everything before it is in
// flash.
//
// A save writes into the next fully erased slot after the newest record in its sector, skipping
// half-written or damaged slots. When the sector has no erased slot left the log moves on to the
// next sector of the area (circularly), erasing it first unless it is fully erased: it only holds
// records older than those of the sector just left. The sector holding the newest record is never
// erased, so a power cut leaves either the old newest record or the new one.
//
// All services run in the caller's context and return when done; while a flash command runs,
// interrupts are masked (up to one sector erase, about 5 ms).
#pragma once

#include <cstdint>

#include "enter.h"
#include "flash_store_layout.h"

enum class FlashStoreResult : int {
  ok = 0,
  not_initialised = -1,  // load or save before a successful init
  bad_descriptor = -2,   // null descriptor or data_addr, sectors outside 247 .. 252, start not
                         // below end (fewer than two sectors)
  other_area = -3,       // sectors differ from those init was given
  bad_size = -4,         // init: size 0 or too large for a slot; load, save: not init's size
  bad_clock = -5,        // init: the bus clock gives no flash clock of about 1 MHz
  nothing_stored = -6,   // load: no valid record; the caller's record is left as it was
  flash_error = -7,      // the flash controller refused or failed a command, or a record
                         // read back differs from what was written
};

// Validates the descriptor, sets the flash clock divider from the bus clock and remembers the
// area and the record size. If the area holds no valid record of that size, the record at
// data_addr becomes its first record (erasing the first sector if needed); an area that holds one
// is left untouched. Refusals touch no flash.
int resident_flash_init(flash_data_t* data, uint32_t bus_clk_khz);
// Copies the newest valid record, data_size bytes, to data_addr. With none there the caller's
// record is left untouched (nothing_stored).
int resident_flash_load(flash_data_t* data);
// Appends the data_size bytes at data_addr as the newest record. A record equal to the newest
// one is not written again.
int resident_flash_save(flash_data_t* data);

// The component's RAM state as a power-on reset leaves it (on the chip: zeroed with .bss), so
// that a load or save before init is refused. Host tests call it after sim::reset().
void flash_store_forget();
