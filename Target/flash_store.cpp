// The log of tuning records in the flash data area (see flash_store.h for the layout and the
// rules). Flash is read word by word through the register-access layer, so the host's flash
// model sees every read; it is written only through the FTMRE driver.
#include "flash_store.h"

#include "ftmre.h"
#include "kea128_regs.h"

namespace {

constexpr uint32_t kSectorBytes = FTMRE_SECTOR_SIZE;
constexpr uint32_t kSectorWords = kSectorBytes / 4;
constexpr uint32_t kErasedWord = 0xFFFFFFFFu;
constexpr uint32_t kHeaderMagic = 0xA55Au;
constexpr uint32_t kCommitMagic = 0x3CA55AC3u;

// Fixed words at the start of a slot; the CRC follows the payload, the commit ends the slot.
constexpr uint32_t kHeaderWord = 0;
constexpr uint32_t kSequenceWord = 1;
constexpr uint32_t kPayloadWord = 2;
constexpr uint32_t kOverheadWords = 4;  // header, sequence, CRC, commit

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

constexpr uint32_t kAreaSectors = FLASH_STORE_LAST_SECTOR - FLASH_STORE_FIRST_SECTOR + 1;
// The slot index is the low byte of the key that orders records (sequence, slot).
static_assert(geometry_of(1).slots_per_sector * kAreaSectors <= 256);
static_assert(geometry_of(FLASH_STORE_MAX_RECORD).slots_per_sector == 1);
static_assert(geometry_of(FLASH_STORE_MAX_RECORD + 1).slots_per_sector == 0);
// The car's tuning record: 32 bytes in 48-byte slots, 10 to a sector.
static_assert(geometry_of(32).slot_words == 12 && geometry_of(32).slots_per_sector == 10);
static_assert(geometry_of(32).crc_word() == 10 && geometry_of(32).commit_word() == 11);

// The component's RAM state: the area init was given.
struct Area {
  bool ready;
  uint16_t first_sector;
  uint16_t last_sector;
  uint16_t record_size;
  Geometry geometry;

  uint32_t sectors() const { return last_sector - first_sector + 1u; }
  uint32_t slots() const { return sectors() * geometry.slots_per_sector; }
  uint32_t sector_of(uint32_t slot) const {
    return first_sector + slot / geometry.slots_per_sector;
  }
  uint32_t first_slot_of(uint32_t sector) const {
    return (sector - first_sector) * geometry.slots_per_sector;
  }
  uint32_t next_sector(uint32_t sector) const {
    return sector == last_sector ? first_sector : sector + 1;
  }
  uint32_t slot_address(uint32_t slot) const {
    return sector_of(slot) * kSectorBytes + (slot % geometry.slots_per_sector) * slot_bytes();
  }
  uint32_t slot_bytes() const { return geometry.slot_words * 4; }
  uint32_t header() const { return (kHeaderMagic << 16) | record_size; }
};

Area area;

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

constexpr CrcTable kCrcTable = make_crc_table();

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

// ---- Reading the log ----------------------------------------------------------------------

uint32_t flash_word(uint32_t address) { return mem_read32(address); }

uint32_t slot_word(uint32_t slot, uint32_t word) {
  return flash_word(area.slot_address(slot) + 4 * word);
}

bool words_erased(uint32_t address, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    if (flash_word(address + 4 * i) != kErasedWord) return false;
  }
  return true;
}

bool slot_erased(uint32_t slot) {
  return words_erased(area.slot_address(slot), area.geometry.slot_words);
}

bool sector_erased(uint32_t sector) { return words_erased(sector * kSectorBytes, kSectorWords); }

// Header and commit in place: the slot was written to its end. Its CRC is checked separately.
bool committed(uint32_t slot) {
  return slot_word(slot, kHeaderWord) == area.header() &&
         slot_word(slot, area.geometry.commit_word()) == kCommitMagic;
}

bool crc_matches(uint32_t slot) {
  uint32_t crc = kCrcStart;
  for (uint32_t w = kHeaderWord; w < area.geometry.crc_word(); ++w)
    crc = crc_word(crc, slot_word(slot, w));
  return crc_final(crc) == slot_word(slot, area.geometry.crc_word());
}

struct Newest {
  bool found;
  uint32_t slot;
  uint32_t sequence;
};

// The valid slot with the highest sequence number (the later slot among equals). Committed slots
// are ranked by (sequence, slot) and checked from the top, so a normal scan reads three words of
// a written slot, one of an erased one, and computes one CRC.
Newest find_newest() {
  uint64_t bound = ~0ull;  // keys at or above it failed their CRC
  for (;;) {
    bool any = false;
    uint64_t best = 0;
    for (uint32_t slot = 0; slot < area.slots(); ++slot) {
      if (!committed(slot)) continue;
      const uint64_t key = (static_cast<uint64_t>(slot_word(slot, kSequenceWord)) << 8) | slot;
      if (key < bound && (!any || key > best)) {
        best = key;
        any = true;
      }
    }
    if (!any) return {false, 0, 0};
    const auto slot = static_cast<uint32_t>(best & 0xFFu);
    if (crc_matches(slot)) return {true, slot, static_cast<uint32_t>(best >> 8)};
    bound = best;
  }
}

// ---- Writing a record ---------------------------------------------------------------------

// Payload word `index` of a record: little-endian, padded with 0xFF bytes past its end.
uint32_t record_word(const uint8_t* record, uint32_t index) {
  uint32_t value = 0;
  for (uint32_t byte = 0; byte < 4; ++byte) {
    const uint32_t at = 4 * index + byte;
    const uint32_t b = at < area.record_size ? record[at] : 0xFFu;
    value |= b << (8 * byte);
  }
  return value;
}

// The words of a new slot in the order they are programmed; the CRC is taken over the very
// words produced before it. The sequence number grows by one a save: it would take 2^32 saves
// to wrap, far beyond the flash's endurance.
class SlotWords {
 public:
  SlotWords(const uint8_t* record, uint32_t sequence) : record_(record), sequence_(sequence) {}

  uint32_t next(uint32_t word) {
    if (word == area.geometry.crc_word()) return crc_final(crc_);
    if (word > area.geometry.crc_word()) return kErasedWord;  // padding
    const uint32_t value = word == kHeaderWord     ? area.header()
                           : word == kSequenceWord ? sequence_
                                                   : record_word(record_, word - kPayloadWord);
    crc_ = crc_word(crc_, value);
    return value;
  }

 private:
  const uint8_t* record_;
  uint32_t sequence_;
  uint32_t crc_ = kCrcStart;
};

// Programs one or two longwords; words that are all ones are already in place.
bool program(uint32_t address, uint32_t first, uint32_t second, unsigned count) {
  const uint32_t pair[2] = {first, second};
  if (count == 2 && first != kErasedWord && second != kErasedWord) {
    return flash_program(address, pair, 2) == FlashResult::ok;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (pair[i] != kErasedWord && flash_program(address + 4 * i, &pair[i], 1) != FlashResult::ok) {
      return false;
    }
  }
  return true;
}

// Writes a record into an erased slot: everything before the commit word two longwords at a
// time, then the commit word alone. Reads it back.
bool write_slot(uint32_t slot, const uint8_t* record, uint32_t sequence) {
  const uint32_t address = area.slot_address(slot);
  const uint32_t commit = area.geometry.commit_word();
  SlotWords words(record, sequence);
  for (uint32_t w = 0; w < commit; w += 2) {
    const unsigned count = w + 1 < commit ? 2 : 1;
    const uint32_t first = words.next(w);
    const uint32_t second = count == 2 ? words.next(w + 1) : kErasedWord;
    if (!program(address + 4 * w, first, second, count)) return false;
  }
  if (!program(address + 4 * commit, kCommitMagic, kErasedWord, 1)) return false;
  return committed(slot) && crc_matches(slot) && slot_word(slot, kSequenceWord) == sequence;
}

bool same_record(uint32_t slot, const uint8_t* record) {
  for (uint32_t i = 0; i < area.geometry.payload_words; ++i) {
    if (slot_word(slot, kPayloadWord + i) != record_word(record, i)) return false;
  }
  return true;
}

// The slot a new record goes to: the next erased one after the newest in its sector, else the
// first of the next sector, erased first unless it is fully erased. With no valid record the log
// starts over in the area's first sector. Returns false if an erase fails.
bool choose_slot(const Newest& newest, uint32_t& slot) {
  uint32_t sector = area.last_sector;  // so that an empty log starts in the first sector
  if (newest.found) {
    sector = area.sector_of(newest.slot);
    const uint32_t sector_end = area.first_slot_of(sector) + area.geometry.slots_per_sector;
    for (slot = newest.slot + 1; slot < sector_end; ++slot) {
      if (slot_erased(slot)) return true;
    }
  }
  sector = area.next_sector(sector);
  slot = area.first_slot_of(sector);
  if (sector_erased(sector)) return true;
  return flash_erase_sector(sector * kSectorBytes) == FlashResult::ok;
}

FlashStoreResult append(const uint8_t* record) {
  const Newest newest = find_newest();
  if (newest.found && same_record(newest.slot, record)) return FlashStoreResult::ok;
  uint32_t slot = 0;
  if (!choose_slot(newest, slot)) return FlashStoreResult::flash_error;
  const uint32_t sequence = newest.found ? newest.sequence + 1 : 1;
  return write_slot(slot, record, sequence) ? FlashStoreResult::ok : FlashStoreResult::flash_error;
}

void copy_out(uint32_t slot, uint8_t* record) {
  for (uint32_t w = 0; w < area.geometry.payload_words; ++w) {
    const uint32_t value = slot_word(slot, kPayloadWord + w);
    for (uint32_t byte = 0; byte < 4 && 4 * w + byte < area.record_size; ++byte) {
      record[4 * w + byte] = static_cast<uint8_t>(value >> (8 * byte));
    }
  }
}

// ---- Checks of the callers' descriptors ---------------------------------------------------

FlashStoreResult check_descriptor(const flash_data_t* data) {
  if (data == nullptr || data->data_addr == nullptr) return FlashStoreResult::bad_descriptor;
  if (data->sectornum_start < FLASH_STORE_FIRST_SECTOR ||
      data->sectornum_end > FLASH_STORE_LAST_SECTOR ||
      data->sectornum_start >= data->sectornum_end) {
    return FlashStoreResult::bad_descriptor;
  }
  return FlashStoreResult::ok;
}

// Load and save: a valid descriptor of the area and record size init was given.
FlashStoreResult check_access(const flash_data_t* data) {
  if (!area.ready) return FlashStoreResult::not_initialised;
  const FlashStoreResult descriptor = check_descriptor(data);
  if (descriptor != FlashStoreResult::ok) return descriptor;
  if (data->sectornum_start != area.first_sector || data->sectornum_end != area.last_sector) {
    return FlashStoreResult::other_area;
  }
  if (data->data_size != area.record_size) return FlashStoreResult::bad_size;
  return FlashStoreResult::ok;
}

int code(FlashStoreResult result) { return static_cast<int>(result); }

}  // namespace

int resident_flash_init(flash_data_t* data, uint32_t bus_clk_khz) {
  const FlashStoreResult descriptor = check_descriptor(data);
  if (descriptor != FlashStoreResult::ok) return code(descriptor);
  if (data->data_size == 0 || data->data_size > FLASH_STORE_MAX_RECORD) {
    return code(FlashStoreResult::bad_size);
  }
  if (flash_set_clock(bus_clk_khz) != FlashResult::ok) return code(FlashStoreResult::bad_clock);
  area = {true, data->sectornum_start, data->sectornum_end, data->data_size,
          geometry_of(data->data_size)};
  if (find_newest().found) return code(FlashStoreResult::ok);
  return code(append(static_cast<const uint8_t*>(data->data_addr)));
}

int resident_flash_load(flash_data_t* data) {
  const FlashStoreResult access = check_access(data);
  if (access != FlashStoreResult::ok) return code(access);
  const Newest newest = find_newest();
  if (!newest.found) return code(FlashStoreResult::nothing_stored);
  copy_out(newest.slot, static_cast<uint8_t*>(data->data_addr));
  return code(FlashStoreResult::ok);
}

int resident_flash_save(flash_data_t* data) {
  const FlashStoreResult access = check_access(data);
  if (access != FlashStoreResult::ok) return code(access);
  return code(append(static_cast<const uint8_t*>(data->data_addr)));
}

void flash_store_forget() { area = Area{}; }
