// Slots of the tuning record's log made by hand, by the store's own layout
// (flash_store_layout.h): for tests that lay out logs the store could have written, damaged ones
// and ones it could not have written, in an area's bytes or in the flash model.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "flash_store_layout.h"
#include "sim_probe.h"

namespace test {

// The words of a valid slot holding `record` (record_size bytes) with `sequence`: header,
// sequence, payload padded with 0xFF bytes, CRC, erased padding, commit.
inline std::vector<uint32_t> slot_words(const void* record, uint32_t record_size,
                                        uint32_t sequence) {
  const flash_log::Geometry g = flash_log::geometry_of(record_size);
  std::vector<uint32_t> words(g.slot_words, flash_log::kErasedWord);
  words[flash_log::kHeaderWord] = flash_log::header_of(record_size);
  words[flash_log::kSequenceWord] = sequence;
  std::vector<uint8_t> payload(4 * g.payload_words, 0xFF);
  std::memcpy(payload.data(), record, record_size);
  std::memcpy(&words[flash_log::kPayloadWord], payload.data(), payload.size());
  uint32_t crc = flash_log::kCrcStart;
  for (uint32_t w = 0; w < g.crc_word(); ++w) crc = flash_log::crc_word(crc, words[w]);
  words[g.crc_word()] = flash_log::crc_final(crc);
  words[g.commit_word()] = flash_log::kCommitMagic;
  return words;
}

// Where slot `slot` of an area of records of record_size bytes starts, in bytes from the area's
// start.
inline uint32_t slot_offset(uint32_t record_size, uint32_t slot) {
  const flash_log::Geometry g = flash_log::geometry_of(record_size);
  return slot / g.slots_per_sector * flash_log::kSectorBytes +
         slot % g.slots_per_sector * g.slot_words * 4;
}

// Puts a slot's words into the bytes of an area, little-endian.
inline void put_slot(std::vector<uint8_t>& area, uint32_t record_size, uint32_t slot,
                     const std::vector<uint32_t>& words) {
  const uint32_t at = slot_offset(record_size, slot);
  for (size_t i = 0; i < words.size(); ++i) {
    for (uint32_t b = 0; b < 4; ++b)
      area[at + 4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
}

// Programs a slot's words into the flash model, the area starting at flash address `area_base`.
inline void poke_slot(uint32_t area_base, uint32_t record_size, uint32_t slot,
                      const std::vector<uint32_t>& words) {
  const uint32_t at = area_base + slot_offset(record_size, slot);
  for (size_t i = 0; i < words.size(); ++i)
    sim::poke(at + 4 * static_cast<uint32_t>(i), 4, words[i]);
}

}  // namespace test
