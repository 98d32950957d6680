// The log of tuning records in the flash data area (see flash_store_layout.h for the layout,
// flash_store.h for the rules). Flash is read word by word through the register-access layer, so
// the host's flash model sees every read; it is written only through the FTMRE driver.
#include "flash_store.h"

#include "ftmre.h"
#include "kea128_regs.h"

namespace {

using flash_log::Geometry;
using flash_log::kCommitMagic;
using flash_log::kErasedWord;
using flash_log::kHeaderWord;
using flash_log::kPayloadWord;
using flash_log::kSectorBytes;
using flash_log::kSectorWords;
using flash_log::kSequenceWord;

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
  uint32_t header() const { return flash_log::header_of(record_size); }
};

Area area;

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

bool committed(uint32_t slot) {
  return flash_log::committed(area.geometry, area.header(), slot_word, slot);
}

bool crc_matches(uint32_t slot) { return flash_log::crc_matches(area.geometry, slot_word, slot); }

// The newest valid record (flash_store_layout.h): one CRC computed when it is intact.
flash_log::Newest find_newest() {
  return flash_log::find_newest(area.geometry, area.header(), area.slots(), slot_word);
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
// words produced before it. The sequence number grows by one a save and wraps from 0xFFFFFFFF
// to 0, which ranks as newer (flash_log::newer).
class SlotWords {
 public:
  SlotWords(const uint8_t* record, uint32_t sequence) : record_(record), sequence_(sequence) {}

  uint32_t next(uint32_t word) {
    if (word == area.geometry.crc_word()) return flash_log::crc_final(crc_);
    if (word > area.geometry.crc_word()) return kErasedWord;  // padding
    const uint32_t value = word == kHeaderWord     ? area.header()
                           : word == kSequenceWord ? sequence_
                                                   : record_word(record_, word - kPayloadWord);
    crc_ = flash_log::crc_word(crc_, value);
    return value;
  }

 private:
  const uint8_t* record_;
  uint32_t sequence_;
  uint32_t crc_ = flash_log::kCrcStart;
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
bool choose_slot(const flash_log::Newest& newest, uint32_t& slot) {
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
  const flash_log::Newest newest = find_newest();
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
          flash_log::geometry_of(data->data_size)};
  if (find_newest().found) return code(FlashStoreResult::ok);
  return code(append(static_cast<const uint8_t*>(data->data_addr)));
}

int resident_flash_load(flash_data_t* data) {
  const FlashStoreResult access = check_access(data);
  if (access != FlashStoreResult::ok) return code(access);
  const flash_log::Newest newest = find_newest();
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
