// The tuning record's log as it lies in flash: the data area, the slots, their magic words and
// CRC, and which of two records is the newer. The store (flash_store.cpp) writes and reads the
// log by these facts, and host code that looks at the bytes of a flash file uses the same ones.
// Nothing here touches flash: the rules that read a slot take a function that gives its words.
//
// Layout. Each sector of the area holds whole slots, none straddles a sector; slot n of the area
// is slot n % slots_per_sector of its sector n / slots_per_sector. A slot is, in 32-bit words:
//   header    0xA55A << 16 | record size in bytes
//   sequence  1 for the first record, then one more than the newest at each save
//   payload   the record, little-endian, its last word padded with 0xFF bytes
//   CRC-32    over header, sequence and payload words (reflected 0xEDB88320, the zip CRC)
//   padding   erased words up to a multiple of 8 bytes
//   commit    0x3CA55AC3, the last word of the slot
// A 32-byte record takes 48-byte slots, 10 to a sector. A slot is committed when its header has
// the area's record size and its commit word is in place, valid when its CRC matches too. The
// newest record is the newest valid slot: sequences compare as serial numbers, so that the log
// goes on when the sequence wraps from 0xFFFFFFFF to 0.
#pragma once

#include <cstdint>

#include "kea128_regs.h"

// The data area of the tuning record and the largest record a slot takes.
constexpr uint16_t FLASH_STORE_FIRST_SECTOR = 247;
constexpr uint16_t FLASH_STORE_LAST_SECTOR = 252;
constexpr uint16_t FLASH_STORE_MAX_RECORD = 496;

namespace flash_log {

constexpr uint32_t kSectorBytes = FTMRE_SECTOR_SIZE;
constexpr uint32_t kSectorWords = kSectorBytes / 4;
constexpr uint32_t kAreaSectors = FLASH_STORE_LAST_SECTOR - FLASH_STORE_FIRST_SECTOR + 1;
constexpr uint32_t kErasedWord = 0xFFFFFFFFu;
constexpr uint32_t kHeaderMagic = 0xA55Au;
constexpr uint32_t kCommitMagic = 0x3CA55AC3u;

// Fixed words at the start of a slot; the CRC follows the payload, the commit ends the slot.
constexpr uint32_t kHeaderWord = 0;
constexpr uint32_t kSequenceWord = 1;
constexpr uint32_t kPayloadWord = 2;
constexpr uint32_t kOverheadWords = 4;  // header, sequence, CRC, commit

constexpr uint32_t header_of(uint32_t record_size) { return (kHeaderMagic << 16) | record_size; }

// Where the slots of one record size lie.
struct Geometry {
  uint32_t payload_words;
  uint32_t slot_words;  // a multiple of 2, so that every slot starts 8-byte aligned
  uint32_t slots_per_sector;

  constexpr uint32_t crc_word() const { return kPayloadWord + payload_words; }
  constexpr uint32_t commit_word() const { return slot_words - 1; }
};

constexpr Geometry geometry_of(uint32_t record_size) {
  const uint32_t payload_words = (record_size + 3) / 4;
  const uint32_t slot_words = (payload_words + kOverheadWords + 1) & ~1u;
  return {payload_words, slot_words, kSectorWords / slot_words};
}

// The most slots an area holds: records of 1 to 4 bytes, in 24-byte slots, 21 to a sector.
constexpr uint32_t kMaxSlots = geometry_of(1).slots_per_sector * kAreaSectors;
static_assert(kMaxSlots == 126);
static_assert(geometry_of(FLASH_STORE_MAX_RECORD).slots_per_sector == 1);
static_assert(geometry_of(FLASH_STORE_MAX_RECORD + 1).slots_per_sector == 0);
// The car's tuning record: 32 bytes in 48-byte slots, 10 to a sector, 60 in the area.
static_assert(geometry_of(32).slot_words == 12 && geometry_of(32).slots_per_sector == 10);
static_assert(geometry_of(32).crc_word() == 10 && geometry_of(32).commit_word() == 11);
static_assert(header_of(32) == 0xA55A0020u);

// ---- CRC-32 (reflected 0xEDB88320), four bits at a time from a 16-entry table --------------

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

struct CrcTable {
  uint32_t entry[16];
};

constexpr CrcTable make_crc_table() {
  CrcTable table{};
  for (uint32_t n = 0; n < 16; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 4; ++bit) c = (c & 1u) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
    table.entry[n] = c;
  }
  return table;
}

inline constexpr CrcTable kCrcTable = make_crc_table();

constexpr uint32_t crc_byte(uint32_t crc, uint32_t byte) {
  crc ^= byte & 0xFFu;
  crc = (crc >> 4) ^ kCrcTable.entry[crc & 0xFu];
  return (crc >> 4) ^ kCrcTable.entry[crc & 0xFu];
}

constexpr uint32_t crc_word(uint32_t crc, uint32_t word) {
  for (int byte = 0; byte < 4; ++byte) crc = crc_byte(crc, word >> (8 * byte));
  return crc;
}

constexpr uint32_t kCrcStart = 0xFFFFFFFFu;
constexpr uint32_t crc_final(uint32_t crc) { return ~crc; }

// The check value of the zip CRC: "123456789" gives 0xCBF43926.
static_assert(crc_final(crc_byte(crc_word(crc_word(kCrcStart, 0x34333231u), 0x38373635u), '9')) ==
              0xCBF43926u);

// ---- Reading the log: `read(slot, word)` gives word `word` of slot `slot` of the area ------

// Sequence a is newer than sequence b as serial numbers: a - b, taken as a signed 32-bit number,
// is positive. Of equal sequences the later slot is the newer.
constexpr bool newer(uint32_t sequence_a, uint32_t slot_a, uint32_t sequence_b, uint32_t slot_b) {
  const auto ahead = static_cast<int32_t>(sequence_a - sequence_b);
  return ahead > 0 || (ahead == 0 && slot_a > slot_b);
}
static_assert(newer(0, 0, 0xFFFFFFFFu, 1) && !newer(0xFFFFFFFFu, 1, 0, 0));
static_assert(newer(3, 0, 2, 9) && newer(7, 5, 7, 4) && !newer(7, 4, 7, 4));

// Header and commit in place: the slot was written to its end. Its CRC is checked apart.
template <typename Read>
bool committed(const Geometry& g, uint32_t header, Read read, uint32_t slot) {
  return read(slot, kHeaderWord) == header && read(slot, g.commit_word()) == kCommitMagic;
}

template <typename Read>
bool crc_matches(const Geometry& g, Read read, uint32_t slot) {
  uint32_t crc = kCrcStart;
  for (uint32_t w = kHeaderWord; w < g.crc_word(); ++w) crc = crc_word(crc, read(slot, w));
  return crc_final(crc) == read(slot, g.crc_word());
}

struct Newest {
  bool found;
  uint32_t slot;
  uint32_t sequence;
  uint32_t skipped;  // committed slots ranked above it whose CRC failed
};

// The newest valid slot of the `slots` slots of an area. The committed slots are ranked by
// newer() and the best one's CRC checked; one whose CRC fails is marked in a bitmap and the
// ranking repeated without it, at most once a slot. So a normal scan reads three words of a
// committed slot and one of an erased one, and computes one CRC.
template <typename Read>
Newest find_newest(const Geometry& g, uint32_t header, uint32_t slots, Read read) {
  uint32_t failed[(kMaxSlots + 31) / 32] = {};
  uint32_t skipped = 0;
  for (;;) {
    bool any = false;
    uint32_t best_slot = 0;
    uint32_t best_sequence = 0;
    for (uint32_t slot = 0; slot < slots && slot < kMaxSlots; ++slot) {
      if ((failed[slot / 32] >> (slot % 32)) & 1u) continue;
      if (!committed(g, header, read, slot)) continue;
      const uint32_t sequence = read(slot, kSequenceWord);
      if (!any || newer(sequence, slot, best_sequence, best_slot)) {
        any = true;
        best_slot = slot;
        best_sequence = sequence;
      }
    }
    if (!any) return {false, 0, 0, skipped};
    if (crc_matches(g, read, best_slot)) return {true, best_slot, best_sequence, skipped};
    failed[best_slot / 32] |= 1u << (best_slot % 32);
    ++skipped;
  }
}

}  // namespace flash_log
