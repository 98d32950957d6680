// What the tuning record's log holds, told from the bytes of its data area alone (a flash file,
// or the flash model's sectors), by the store's own layout and rules (flash_store_layout.h): for
// the runner, which reports a damaged flash file before the firmware's store starts it over, and
// a damaged newest record that the store skips for an older one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sim {

struct FlashLogSurvey {
  bool erased = false;         // every byte 0xFF: the store writes its start record
  uint32_t valid_records = 0;  // slots of the record size with header, commit word and CRC
  uint32_t damaged_slots = 0;  // committed (header and commit word in place), CRC failing
  // The newest committed slot fails its CRC: the store skips it (and any other damaged slot
  // ranked above the newest valid one) and loads the newest valid record, if there is one.
  bool newest_damaged = false;
  // The record the store loads: its slot in the area (sector-major) and its sequence number.
  std::optional<uint32_t> newest_slot;
  std::optional<uint32_t> newest_sequence;

  // Neither erased nor holding a valid record (all zero, random bytes, another record size):
  // the store erases the area's first sector and starts over with its start record.
  bool unreadable() const { return !erased && valid_records == 0; }
};

// Surveys the bytes of a data area (whole 512-byte sectors from the area's first, little-endian
// words, as the flash file keeps them) for records of `record_size` bytes. Throws
// std::invalid_argument for an area of no whole sectors or more than the store's area, or a
// record size the store refuses.
FlashLogSurvey survey_flash_log(std::span<const uint8_t> area, uint32_t record_size);

}  // namespace sim
