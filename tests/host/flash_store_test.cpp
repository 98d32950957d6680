// The power-safe store of the tuning record, called through the resident service table as the
// application calls it: start-up (init, load), saves, power cuts in every flash operation of a
// save, a log that wraps many times, damaged records, refusals. Prints the store's costs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "enter.h"
#include "flash_log_support.h"
#include "flash_store.h"
#include "test_support.h"

namespace {

// The application's record: six gains, the speed limit and the circle value.
struct Tuning {
  float speed_kp, speed_ki, dir_kp, dir_kd, balance_kp, balance_kd;
  int32_t speedmax, circlevalue;
};
static_assert(sizeof(Tuning) == 32);

constexpr Tuning kStart = {2.5f, 0.5f, 400.0f, 250.0f, 75.0f, 3.0f, 600, 1500};
constexpr uint32_t kBusKhz = 40000;
constexpr uint16_t kFirst = 247, kLast = 252;
constexpr uint32_t kSector = sim::kFlashSectorSize;
constexpr uint32_t kAreaBase = kFirst * kSector;
constexpr uint32_t kSlotBytes = 48, kSlotsPerSector = 10;
constexpr uint32_t kCommitMagic = 0x3CA55AC3u;

int code(FlashStoreResult r) { return static_cast<int>(r); }

bool same(const Tuning& a, const Tuning& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string show(const Tuning& t) {
  uint32_t w[8];
  std::memcpy(w, &t, sizeof w);
  std::string s;
  char word[12];
  for (uint32_t v : w) {
    std::snprintf(word, sizeof word, " %08X", v);
    s += word;
  }
  return s;
}

// A record that differs from every other n, with negative and fractional values.
Tuning record(int n) {
  const auto f = static_cast<float>(n);
  return {-1.25f * f, 0.1f + f, 400.0f - f / 3.0f, -0.001f * f, 75.5f, -f, -n, 7 * n + 1};
}

flash_data_t descriptor(Tuning& t, uint16_t last = kLast) {
  return {kFirst, last, &t, sizeof(Tuning), 0, {0, 0}};
}

uint32_t slot_address(uint32_t slot) {
  return kAreaBase + (slot / kSlotsPerSector) * kSector + (slot % kSlotsPerSector) * kSlotBytes;
}

std::vector<uint32_t> area_words() {
  std::vector<uint32_t> words;
  for (uint32_t a = kAreaBase; a < (kLast + 1) * kSector; a += 4) words.push_back(sim::peek(a, 4));
  return words;
}

class FlashStore : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    sim::flash_erase_sectors(kFirst, kLast);
    flash_store_forget();
  }
  // Power-on reset: the chip, the clocks start-up sets, and the store's RAM state as power-on
  // leaves it; the flash keeps its contents.
  static void power_cycle() {
    power_on();
    start_clocks();
    flash_store_forget();
  }
  // Power-on reset and the application's start-up: init with the start record, then load.
  static Tuning restart(uint16_t last = kLast) {
    power_cycle();
    Tuning t = kStart;
    flash_data_t d = descriptor(t, last);
    EXPECT_EQ(enter_flash_init(&d, kBusKhz), 0);
    EXPECT_EQ(enter_flash_load(&d), 0);
    return t;
  }
  static int init(uint16_t last = kLast) {
    Tuning t = kStart;
    flash_data_t d = descriptor(t, last);
    return enter_flash_init(&d, kBusKhz);
  }
  static int save(Tuning t, uint16_t last = kLast) {
    flash_data_t d = descriptor(t, last);
    return enter_flash_save(&d);
  }
  static Tuning load(uint16_t last = kLast) {
    Tuning t = record(-999);
    flash_data_t d = descriptor(t, last);
    EXPECT_EQ(enter_flash_load(&d), 0);
    return t;
  }
};

TEST_F(FlashStore, InitOnAnEmptyAreaWritesTheStartRecordDataFirstCommitLast) {
  ASSERT_EQ(init(), 0);
  const std::vector<sim::FlashOperation> ops = sim::flash_operations();
  std::vector<std::pair<uint32_t, unsigned>> programs;
  for (const auto& op : ops) {
    EXPECT_FALSE(op.erase) << "the area was erased already";
    programs.emplace_back(op.address - kAreaBase, op.longwords);
  }
  EXPECT_EQ(programs, (std::vector<std::pair<uint32_t, unsigned>>{
                          {0, 2}, {8, 2}, {16, 2}, {24, 2}, {32, 2}, {40, 1}, {44, 1}}));
  EXPECT_EQ(sim::peek(kAreaBase, 4), 0xA55A0020u) << "magic and record size";
  EXPECT_EQ(sim::peek(kAreaBase + 4, 4), 1u) << "sequence";
  EXPECT_EQ(sim::peek(kAreaBase + 44, 4), kCommitMagic);
  Tuning stored;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t w = sim::peek(kAreaBase + 8 + 4 * i, 4);
    std::memcpy(reinterpret_cast<char*>(&stored) + 4 * i, &w, 4);
  }
  EXPECT_TRUE(same(stored, kStart)) << show(stored);
  EXPECT_TRUE(same(load(), kStart));
}

// Start-up on an area that already holds a record: no flash operation, the record is loaded.
// On an area holding only other data: its first sector is erased and the start record written.
TEST_F(FlashStore, InitKeepsAValidRecordAndPreparesAnAreaWithoutOne) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(save(record(1)), 0);
  const std::vector<uint32_t> before = area_words();
  power_cycle();
  ASSERT_EQ(init(), 0);
  EXPECT_TRUE(sim::flash_operations().empty());
  EXPECT_EQ(area_words(), before);
  EXPECT_TRUE(same(load(), record(1)));

  sim::flash_erase_sectors(kFirst, kLast);
  sim::poke(kAreaBase + 100, 4, 0x12345678u);
  sim::poke(kAreaBase + 2 * kSector, 4, 0xA55A0010u);  // a record of another size
  flash_store_forget();
  sim::flash_mark();
  ASSERT_EQ(init(), 0);
  const std::vector<sim::FlashOperation> ops = sim::flash_operations();
  ASSERT_EQ(ops.size(), 8u);
  EXPECT_TRUE(ops[0].erase);
  EXPECT_EQ(ops[0].address, kAreaBase);
  EXPECT_EQ(sim::peek(kAreaBase + 2 * kSector, 4), 0xA55A0010u) << "other sectors wait";
  EXPECT_TRUE(same(load(), kStart));
}

TEST_F(FlashStore, ASavedRecordComesBackBitForBitAfterPowerOff) {
  ASSERT_EQ(init(), 0);
  Tuning t = {-0.0f, 1e-40f, -400.125f, 0.3333333f, -75.0f, 3.0e38f, -600, INT32_MIN};
  ASSERT_EQ(save(t), 0);
  const Tuning loaded = restart();
  EXPECT_TRUE(same(loaded, t)) << show(loaded) << " instead of" << show(t);

  sim::flash_mark();
  EXPECT_EQ(save(t), 0);
  EXPECT_TRUE(sim::flash_operations().empty()) << "the same record is not written again";
}

// A power cut in any flash operation of a save, then a restart: the old record or the new one,
// never a mixture; and the next save works (it never programs a longword twice).
TEST_F(FlashStore, PowerCutInEveryOperationOfASaveKeepsARecord) {
  struct Scenario {
    const char* name;
    uint16_t last;    // the area's last sector
    int saves;        // before the save that is cut
    unsigned erases;  // of the save that is cut
  };
  const Scenario scenarios[] = {
      {"into the next slot", kLast, 1, 0},
      {"into a sector that must be erased first", kFirst + 1, 2 * kSlotsPerSector - 1, 1},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Prepares the area: init and s.saves saves; returns the newest record.
    auto prepare = [&s] {
      power_cycle();
      sim::flash_erase_sectors(kFirst, kLast);
      EXPECT_EQ(init(s.last), 0);
      for (int i = 1; i <= s.saves; ++i) EXPECT_EQ(save(record(i), s.last), 0);
      sim::flash_mark();
      return record(s.saves);
    };
    const Tuning fresh = record(1000);
    prepare();
    ASSERT_EQ(save(fresh, s.last), 0);
    const size_t operations = sim::flash_operations().size();
    EXPECT_EQ(sim::flash_counts().erases, s.erases);
    EXPECT_EQ(sim::flash_counts().programs, 7u);

    for (size_t k = 1; k <= operations; ++k) {
      SCOPED_TRACE("cut in operation " + std::to_string(k));
      const Tuning old = prepare();
      sim::flash_cut_after(static_cast<int>(k));
      const sim::Halt halt = sim::catch_halt([&] { save(fresh, s.last); });
      EXPECT_TRUE(halt.halted);
      ASSERT_EQ(sim::flash_operations().size(), k);
      EXPECT_TRUE(sim::flash_operations().back().cut);

      const Tuning loaded = restart(s.last);
      EXPECT_TRUE(same(loaded, old) || same(loaded, fresh)) << show(loaded);
      EXPECT_TRUE(sim::flash_operations().empty()) << "start-up found a record: no operation";
      const Tuning next = record(2000);
      EXPECT_EQ(save(next, s.last), 0);
      EXPECT_TRUE(same(load(s.last), next));
      EXPECT_TRUE(same(restart(s.last), next));
    }
  }
}

// Newest record damaged in each of its parts: the previous one is returned.
TEST_F(FlashStore, ADamagedNewestRecordGivesThePreviousOne) {
  struct Damage {
    const char* part;
    uint32_t offset;  // in the slot
    uint32_t flip;
  };
  for (const Damage& d : {Damage{"header magic", 0, 1u << 20}, Damage{"record size", 0, 1u << 3},
                          Damage{"sequence", 4, 1u << 0}, Damage{"payload", 20, 1u << 13},
                          Damage{"last payload word", 36, 1u << 31}, Damage{"CRC", 40, 1u << 7},
                          Damage{"commit", 44, 1u << 16}}) {
    SCOPED_TRACE(d.part);
    sim::flash_erase_sectors(kFirst, kLast);
    flash_store_forget();
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(save(record(1)), 0);
    ASSERT_EQ(save(record(2)), 0);
    const uint32_t at = slot_address(2) + d.offset;
    sim::poke(at, 4, sim::peek(at, 4) ^ d.flip);
    EXPECT_TRUE(same(load(), record(1)));
  }
}

// Logs whose sequence numbers reach 0xFFFFFFFF, laid out by hand as the store would have written
// them after four billion saves: the saves after them carry on at 0, 1, 2, ... and each is the
// newest after a restart, in the same sector, into the next one and round the area (erasing its
// oldest sector). A damaged newest record gives the one before it, across the wrap too.
TEST_F(FlashStore, TheNewestRecordWinsAcrossTheSequenceWrap) {
  struct Case {
    const char* name;
    uint32_t first_sequence;  // of the slots laid out from slot 0
    uint32_t slots;           // laid out
    bool damage_last;         // the last one laid out fails its CRC
    int saves;                // after a restart
    unsigned erases;          // those saves make
  };
  const Case cases[] = {
      {"a lone record at 0xFFFFFFFF", 0xFFFFFFFFu, 1, false, 3, 0},
      {"the wrap in the middle of a sector", 0xFFFFFFFBu, 5, false, 8, 0},
      {"a full area ending at 0xFFFFFFFF", 0xFFFFFFC4u, 60, false, 12, 2},
      {"a damaged newest record at 0", 0xFFFFFFFEu, 3, true, 2, 0},
      {"a damaged newest record at 0xFFFFFFFF", 0xFFFFFFFDu, 3, true, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_cycle();
    sim::flash_erase_sectors(kFirst, kLast);
    for (uint32_t slot = 0; slot < c.slots; ++slot) {
      const Tuning t = record(static_cast<int>(slot));
      std::vector<uint32_t> words = test::slot_words(&t, sizeof t, c.first_sequence + slot);
      if (c.damage_last && slot + 1 == c.slots) words[4] ^= 1u << 9;  // a payload bit
      test::poke_slot(kAreaBase, sizeof(Tuning), slot, words);
    }
    const uint32_t newest = c.damage_last ? c.slots - 2 : c.slots - 1;
    EXPECT_TRUE(same(restart(), record(static_cast<int>(newest))));
    uint32_t sequence = c.first_sequence + newest;
    unsigned erases = 0;
    for (int i = 1; i <= c.saves; ++i) {
      SCOPED_TRACE("save " + std::to_string(i));
      sim::flash_mark();
      ASSERT_EQ(save(record(100 + i)), 0);
      erases += sim::flash_counts().erases;
      const uint32_t commit = sim::flash_operations().back().address;
      EXPECT_EQ(sim::peek(commit - 40, 4), ++sequence) << "the sequence goes on by one";
      EXPECT_TRUE(same(restart(), record(100 + i)));
    }
    EXPECT_EQ(erases, c.erases);
  }
}

// Damage in the middle of the log is skipped over by loads, and saves go past damaged or
// half-written slots to the next erased one.
TEST_F(FlashStore, SavesAndLoadsSkipDamagedAndHalfWrittenSlots) {
  ASSERT_EQ(init(), 0);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(save(record(i)), 0);  // slots 1 .. 5
  sim::poke(slot_address(3) + 16, 4, sim::peek(slot_address(3) + 16, 4) ^ 0x00010000u);
  EXPECT_TRUE(same(load(), record(5)));

  sim::poke(slot_address(5) + 12, 4, sim::peek(slot_address(5) + 12, 4) ^ 0x4u);
  EXPECT_TRUE(same(load(), record(4)));
  sim::flash_mark();
  ASSERT_EQ(save(record(6)), 0);
  EXPECT_EQ(sim::flash_operations().front().address, slot_address(6));
  EXPECT_TRUE(same(load(), record(6)));

  sim::poke(slot_address(7), 4, 0xA55A0020u);  // header only: a save cut short
  sim::flash_mark();
  ASSERT_EQ(save(record(7)), 0);
  EXPECT_EQ(sim::flash_operations().front().address, slot_address(8));
  EXPECT_TRUE(same(restart(), record(7)));
}

// Each refusal touches no flash and leaves the caller's record as it was.
TEST_F(FlashStore, RefusalsTouchNoFlashAndLeaveTheCallersRecord) {
  enum class Call { init, load, save };
  struct Case {
    const char* name;
    bool initialised;
    Call call;
    void (*change)(flash_data_t&);
    uint32_t bus_khz;
    FlashStoreResult expected;
  };
  auto none = [](flash_data_t&) {};
  const std::vector<Case> cases = {
      {"load before init", false, Call::load, none, 0, FlashStoreResult::not_initialised},
      {"save before init", false, Call::save, none, 0, FlashStoreResult::not_initialised},
      {"init, size 0", false, Call::init, [](flash_data_t& d) { d.data_size = 0; }, kBusKhz,
       FlashStoreResult::bad_size},
      {"init, size too large for a slot", false, Call::init,
       [](flash_data_t& d) { d.data_size = FLASH_STORE_MAX_RECORD + 1; }, kBusKhz,
       FlashStoreResult::bad_size},
      {"init, null record", false, Call::init, [](flash_data_t& d) { d.data_addr = nullptr; },
       kBusKhz, FlashStoreResult::bad_descriptor},
      {"init, first sector 246", false, Call::init,
       [](flash_data_t& d) { d.sectornum_start = 246; }, kBusKhz, FlashStoreResult::bad_descriptor},
      {"init, last sector 253", false, Call::init, [](flash_data_t& d) { d.sectornum_end = 253; },
       kBusKhz, FlashStoreResult::bad_descriptor},
      {"init, start after end", false, Call::init,
       [](flash_data_t& d) {
         d.sectornum_start = 250;
         d.sectornum_end = 249;
       },
       kBusKhz, FlashStoreResult::bad_descriptor},
      {"init, one sector", false, Call::init, [](flash_data_t& d) { d.sectornum_end = 247; },
       kBusKhz, FlashStoreResult::bad_descriptor},
      {"init, bus clock 1.5 MHz", false, Call::init, none, 1500, FlashStoreResult::bad_clock},
      {"load, other size", true, Call::load, [](flash_data_t& d) { d.data_size = 16; }, 0,
       FlashStoreResult::bad_size},
      {"save, other size", true, Call::save, [](flash_data_t& d) { d.data_size = 33; }, 0,
       FlashStoreResult::bad_size},
      {"load, other sectors", true, Call::load, [](flash_data_t& d) { d.sectornum_end = 251; }, 0,
       FlashStoreResult::other_area},
      {"save, other sectors", true, Call::save, [](flash_data_t& d) { d.sectornum_start = 248; }, 0,
       FlashStoreResult::other_area},
      {"save, sectors outside the area", true, Call::save,
       [](flash_data_t& d) { d.sectornum_end = 254; }, 0, FlashStoreResult::bad_descriptor},
      {"save, null record", true, Call::save, [](flash_data_t& d) { d.data_addr = nullptr; }, 0,
       FlashStoreResult::bad_descriptor},
      {"load, erased area", true, Call::load, none, 0, FlashStoreResult::nothing_stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::flash_erase_sectors(kFirst, kLast);
    flash_store_forget();
    if (c.initialised) {
      ASSERT_EQ(init(), 0);
      if (c.expected == FlashStoreResult::nothing_stored) {
        sim::flash_erase_sectors(kFirst, kLast);
      } else {
        ASSERT_EQ(save(record(1)), 0);
      }
    }
    const std::vector<uint32_t> before = area_words();
    sim::flash_mark();
    Tuning t = record(77);
    flash_data_t d = descriptor(t);
    c.change(d);
    const int result = c.call == Call::init   ? enter_flash_init(&d, c.bus_khz)
                       : c.call == Call::load ? enter_flash_load(&d)
                                              : enter_flash_save(&d);
    EXPECT_EQ(result, code(c.expected));
    EXPECT_TRUE(sim::flash_operations().empty());
    EXPECT_EQ(area_words(), before);
    EXPECT_TRUE(same(t, record(77)));
  }
  EXPECT_EQ(enter_flash_init(nullptr, kBusKhz), code(FlashStoreResult::bad_descriptor));
  EXPECT_EQ(enter_flash_save(nullptr), code(FlashStoreResult::bad_descriptor));
}

// Many saves wrap the log several times: the newest record always comes back, a sector is
// erased only as the log enters it again, never the one holding the newest record. Prints the
// store's costs in bus cycles of the model (flash reads, register accesses and flash command
// times; the CPU's own computing is not counted by the host).
TEST_F(FlashStore, ALongRunWrapsTheLogAndReportsItsCosts) {
  constexpr int kSaves = 200;  // 201 records in 60 slots: more than three times round
  ASSERT_EQ(init(), 0);
  uint32_t newest_sector = kFirst;
  unsigned erases = 0, worst_erases = 0;
  uint64_t worst_cycles = 0, worst_without_erase = 0;
  for (int i = 1; i <= kSaves; ++i) {
    sim::flash_mark();
    const uint64_t start = sim::now_cycles();
    ASSERT_EQ(save(record(i)), 0);
    const uint64_t cycles = sim::now_cycles() - start;
    unsigned these = 0;
    for (const auto& op : sim::flash_operations()) {
      if (!op.erase) continue;
      ++these;
      EXPECT_NE(op.address / kSector, newest_sector) << "save " << i;
    }
    newest_sector = sim::flash_operations().back().address / kSector;
    erases += these;
    worst_erases = std::max(worst_erases, these);
    worst_cycles = std::max(worst_cycles, cycles);
    if (these == 0) worst_without_erase = std::max(worst_without_erase, cycles);
    ASSERT_TRUE(same(load(), record(i))) << "after save " << i;
    sim::set_time_limit(sim::now_seconds() + 10);
  }
  // The area starts erased: the first 60 records need no erase, then one every 10 saves.
  EXPECT_EQ(erases, (kSaves + 1 - 60 + 9) / 10);
  EXPECT_EQ(worst_erases, 1u);

  power_cycle();
  Tuning t = kStart;
  flash_data_t d = descriptor(t);
  const uint64_t before_init = sim::now_cycles();
  ASSERT_EQ(enter_flash_init(&d, kBusKhz), 0);
  const uint64_t init_cycles = sim::now_cycles() - before_init;
  ASSERT_EQ(enter_flash_load(&d), 0);
  const uint64_t load_cycles = sim::now_cycles() - before_init - init_cycles;
  EXPECT_TRUE(same(t, record(kSaves)));

  // One erase (5000 flash clocks, 200000 bus cycles) and seven programs bound a save.
  EXPECT_LE(worst_cycles, 200000u + 5 * 8000 + 2 * 4800 + 5000);
  EXPECT_LE(init_cycles + load_cycles, 2000u);
  const double average = static_cast<double>(erases) / kSaves;
  std::printf(
      "flash store: %d saves, %u erases (%.3f a save, at most %u); worst save %llu bus cycles "
      "(%.2f ms), %llu without an erase; start-up with a full log: init %llu, load %llu bus "
      "cycles\n",
      kSaves, erases, average, worst_erases, static_cast<unsigned long long>(worst_cycles),
      static_cast<double>(worst_cycles) / kBusKhz,
      static_cast<unsigned long long>(worst_without_erase),
      static_cast<unsigned long long>(init_cycles), static_cast<unsigned long long>(load_cycles));
  RecordProperty("erases_per_save", std::to_string(average));
  RecordProperty("worst_save_bus_cycles", std::to_string(worst_cycles));
  RecordProperty("init_bus_cycles", std::to_string(init_cycles));
  RecordProperty("load_bus_cycles", std::to_string(load_cycles));
}

}  // namespace
