// The survey of a flash data area's bytes: erased, unreadable (all zero, random, another record
// size), valid and damaged records, a damaged newest record skipped, the wrap of the sequence;
// and the record it names is the one the store itself loads from the same bytes.
#include "flash_log_survey.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "enter.h"
#include "flash_log_support.h"
#include "flash_store.h"
#include "test_support.h"

namespace {

constexpr uint32_t kRecordSize = 32;
constexpr uint32_t kAreaBytes = flash_log::kAreaSectors * flash_log::kSectorBytes;
constexpr uint32_t kAreaBase = FLASH_STORE_FIRST_SECTOR * flash_log::kSectorBytes;

using Area = std::vector<uint8_t>;

// A 32-byte record that differs for every n.
std::vector<uint8_t> record(int n) {
  std::vector<uint8_t> r(kRecordSize);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(n * 31 + static_cast<int>(i));
  return r;
}

// Slot `slot` holding record(n) with `sequence`; `flip` changes a bit of word `word` after.
void put(Area& area, uint32_t slot, int n, uint32_t sequence, uint32_t word = 0,
         uint32_t flip = 0) {
  std::vector<uint32_t> words = test::slot_words(record(n).data(), kRecordSize, sequence);
  words[word] ^= flip;
  test::put_slot(area, kRecordSize, slot, words);
}

struct Expected {
  bool erased;
  uint32_t valid;
  uint32_t damaged;
  bool newest_damaged;
  std::optional<uint32_t> newest_slot;
  std::optional<uint32_t> newest_sequence;
  bool unreadable;
};

struct Case {
  const char* name;
  std::function<void(Area&)> lay_out;  // on an erased area
  Expected expected;
  int loads = -1;  // the record the store loads from the same bytes, -1: none
};

class FlashLogSurvey : public test::SimTest {};

TEST_F(FlashLogSurvey, TellsWhatTheAreaHolds) {
  const Case cases[] = {
      {"erased", [](Area&) {}, {true, 0, 0, false, {}, {}, false}},
      {"all zero",
       [](Area& a) { std::fill(a.begin(), a.end(), 0); },
       {false, 0, 0, false, {}, {}, true}},
      {"random bytes",
       [](Area& a) {
         std::mt19937 random(7);
         for (auto& b : a) b = static_cast<uint8_t>(random());
       },
       {false, 0, 0, false, {}, {}, true}},
      {"a record of another size",
       [](Area& a) {
         const std::vector<uint8_t> r(16, 0x5A);
         test::put_slot(a, 16, 0, test::slot_words(r.data(), 16, 1));
       },
       {false, 0, 0, false, {}, {}, true}},
      {"one good record", [](Area& a) { put(a, 0, 1, 1); }, {false, 1, 0, false, 0, 1, false}, 1},
      {"a damaged newest record behind a good one",
       [](Area& a) {
         put(a, 0, 1, 1);
         put(a, 1, 2, 2, 5, 1u << 12);  // a payload bit
       },
       {false, 1, 1, true, 0, 1, false},
       1},
      {"only a damaged record",
       [](Area& a) { put(a, 0, 1, 1, 10, 1u); },  // the CRC word
       {false, 0, 1, true, {}, {}, true}},
      {"a damaged old record",
       [](Area& a) {
         put(a, 0, 1, 1, 1, 1u << 4);  // its sequence: now 17, yet it fails its CRC
         put(a, 1, 2, 2);
       },
       {false, 1, 1, true, 1, 2, false},
       2},
      {"a half-written slot is not counted",
       [](Area& a) {
         put(a, 0, 1, 1);
         put(a, 1, 2, 2, 11, 0xFFFFFFFFu ^ flash_log::kCommitMagic);  // no commit word
       },
       {false, 1, 0, false, 0, 1, false},
       1},
      {"the sequence wraps in a sector",
       [](Area& a) {
         put(a, 10, 1, 0xFFFFFFFEu);
         put(a, 11, 2, 0xFFFFFFFFu);
         put(a, 12, 3, 0);
         put(a, 13, 4, 1);
       },
       {false, 4, 0, false, 13, 1, false},
       4},
      {"a full area round its end",
       [](Area& a) {
         for (uint32_t slot = 0; slot < 60; ++slot)
           put(a, slot, 10 + static_cast<int>(slot), slot < 20 ? 100 + slot : 40 + slot);
       },
       {false, 60, 0, false, 19, 119, false},
       29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area area(kAreaBytes, 0xFF);
    c.lay_out(area);
    const sim::FlashLogSurvey s = sim::survey_flash_log(area, kRecordSize);
    EXPECT_EQ(s.erased, c.expected.erased);
    EXPECT_EQ(s.valid_records, c.expected.valid);
    EXPECT_EQ(s.damaged_slots, c.expected.damaged);
    EXPECT_EQ(s.newest_damaged, c.expected.newest_damaged);
    EXPECT_EQ(s.newest_slot, c.expected.newest_slot);
    EXPECT_EQ(s.newest_sequence, c.expected.newest_sequence);
    EXPECT_EQ(s.unreadable(), c.expected.unreadable);
    if (c.loads < 0) continue;

    // The store, started on the same bytes, loads the record in the slot the survey names.
    power_on();
    start_clocks();
    for (uint32_t i = 0; i < kAreaBytes; i += 4) {
      sim::poke(kAreaBase + i, 4,
                area[i] | area[i + 1] << 8 | area[i + 2] << 16 | uint32_t{area[i + 3]} << 24);
    }
    flash_store_forget();
    std::vector<uint8_t> loaded(kRecordSize, 0);
    flash_data_t d = {
        FLASH_STORE_FIRST_SECTOR, FLASH_STORE_LAST_SECTOR, loaded.data(), kRecordSize, 0, {0, 0}};
    ASSERT_EQ(enter_flash_init(&d, 40000), 0);
    ASSERT_EQ(enter_flash_load(&d), 0);
    EXPECT_EQ(loaded, record(c.loads));
  }
}

TEST(FlashLogSurveyArguments, AreasAndRecordSizesTheStoreHasNotAreRefused) {
  const struct {
    size_t bytes;
    uint32_t record_size;
  } cases[] = {{0, 32}, {100, 32}, {7 * 512, 32}, {512, 0}, {512, 497}};
  for (const auto& c : cases) {
    const Area area(c.bytes, 0xFF);
    EXPECT_THROW(sim::survey_flash_log(area, c.record_size), std::invalid_argument)
        << c.bytes << " bytes, records of " << c.record_size;
  }
  EXPECT_NO_THROW(sim::survey_flash_log(Area(512, 0xFF), 496));
}

}  // namespace
