#include "flash_log_survey.h"

#include <stdexcept>
#include <string>

#include "flash_store_layout.h"

namespace sim {

FlashLogSurvey survey_flash_log(std::span<const uint8_t> area, uint32_t record_size) {
  const uint32_t sector_bytes = flash_log::kSectorBytes;
  if (area.empty() || area.size() % sector_bytes != 0 ||
      area.size() > flash_log::kAreaSectors * sector_bytes) {
    throw std::invalid_argument("flash log survey: an area of " + std::to_string(area.size()) +
                                " bytes is not 1 to " + std::to_string(flash_log::kAreaSectors) +
                                " whole sectors");
  }
  if (record_size == 0 || record_size > FLASH_STORE_MAX_RECORD) {
    throw std::invalid_argument("flash log survey: no slot takes a record of " +
                                std::to_string(record_size) + " bytes");
  }
  const flash_log::Geometry g = flash_log::geometry_of(record_size);
  const uint32_t header = flash_log::header_of(record_size);
  const auto sectors = static_cast<uint32_t>(area.size() / sector_bytes);
  const uint32_t slots = sectors * g.slots_per_sector;
  const auto read = [&](uint32_t slot, uint32_t word) {
    const size_t at = (slot / g.slots_per_sector) * size_t{sector_bytes} +
                      (slot % g.slots_per_sector) * size_t{g.slot_words} * 4 + size_t{word} * 4;
    return static_cast<uint32_t>(area[at]) | static_cast<uint32_t>(area[at + 1]) << 8 |
           static_cast<uint32_t>(area[at + 2]) << 16 | static_cast<uint32_t>(area[at + 3]) << 24;
  };

  FlashLogSurvey survey;
  survey.erased = true;
  for (const uint8_t byte : area) {
    if (byte != 0xFF) {
      survey.erased = false;
      break;
    }
  }
  for (uint32_t slot = 0; slot < slots; ++slot) {
    if (!flash_log::committed(g, header, read, slot)) continue;
    if (flash_log::crc_matches(g, read, slot)) {
      ++survey.valid_records;
    } else {
      ++survey.damaged_slots;
    }
  }
  const flash_log::Newest newest = flash_log::find_newest(g, header, slots, read);
  survey.newest_damaged = newest.skipped > 0;
  if (newest.found) {
    survey.newest_slot = newest.slot;
    survey.newest_sequence = newest.sequence;
  }
  return survey;
}

}  // namespace sim
