// The eight tuning values through the parameter record and the resident flash services: the
// start record on a fresh area, the load defaults when nothing can be loaded, saves that come
// back bit for bit after a power cycle, and a power cut in any flash operation of a save.
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "balance.h"
#include "flash_store.h"
#include "parameters.h"
#include "speed.h"
#include "steering.h"
#include "test_support.h"

namespace {

// The live values in the order of the record, as bits.
using Values = std::array<uint32_t, 8>;

Values live() {
  return {std::bit_cast<uint32_t>(Speed_Kp),   std::bit_cast<uint32_t>(Speed_Ki),
          std::bit_cast<uint32_t>(DirKp),      std::bit_cast<uint32_t>(DirKd),
          std::bit_cast<uint32_t>(Balance_Kp), std::bit_cast<uint32_t>(Balance_Kd),
          static_cast<uint32_t>(speedMax),     static_cast<uint32_t>(cicle_value)};
}

void set_live(float skp, float ski, float dkp, float dkd, float bkp, float bkd, int smax,
              int circle) {
  Speed_Kp = skp;
  Speed_Ki = ski;
  DirKp = dkp;
  DirKd = dkd;
  Balance_Kp = bkp;
  Balance_Kd = bkd;
  speedMax = smax;
  cicle_value = circle;
}

constexpr Values values(float skp, float ski, float dkp, float dkd, float bkp, float bkd, int smax,
                        int circle) {
  return {std::bit_cast<uint32_t>(skp), std::bit_cast<uint32_t>(ski), std::bit_cast<uint32_t>(dkp),
          std::bit_cast<uint32_t>(dkd), std::bit_cast<uint32_t>(bkp), std::bit_cast<uint32_t>(bkd),
          static_cast<uint32_t>(smax),  static_cast<uint32_t>(circle)};
}

constexpr Values kStartRecord = values(2.5f, 0.5f, 400.0f, 250.0f, 75.0f, 3.0f, 600, 100);
constexpr Values kLoadDefaults = values(2.5f, 0.5f, 900.0f, 800.0f, 75.0f, 3.0f, 600, 600);

// Values a driver could have tuned: negative, fractional, signed zero, a subnormal, extremes.
void tune(int n) {
  set_live(-1.25f - static_cast<float>(n), 0.1f, 1234.5678f, -0.0f,
           std::numeric_limits<float>::denorm_min(), -3.0e-7f * static_cast<float>(n + 1), -7 - n,
           std::numeric_limits<int>::max() - n);
}

void scramble() { set_live(-99.0f, -99.0f, -99.0f, -99.0f, -99.0f, -99.0f, -99, -99); }

class Parameters : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    sim::flash_erase_sectors(247, 252);
    flash_store_forget();
  }
  // Power-on reset, then the start-up calls of the program entry.
  static void restart() {
    power_on();
    start_clocks();
    flash_store_forget();
    scramble();
    flash_saveinit();
    flash_loaddata();
  }
};

TEST_F(Parameters, FreshAreaStartsFromTheStartRecord) {
  restart();
  EXPECT_EQ(live(), kStartRecord);
}

TEST_F(Parameters, NothingLoadableLeavesTheLoadDefaults) {
  // Without the bus clock the flash clock cannot be set: init refuses, and so does the load.
  power_on();
  flash_store_forget();
  scramble();
  flash_saveinit();
  flash_loaddata();
  EXPECT_EQ(live(), kLoadDefaults);
  EXPECT_EQ(sim::flash_counts().programs, 0u);
}

TEST_F(Parameters, SavedValuesComeBackBitForBitAfterPowerOff) {
  restart();
  for (int n = 0; n < 3; ++n) {
    tune(n);
    const Values saved = live();
    flash_savedata();
    restart();
    EXPECT_EQ(live(), saved) << "save " << n;
  }
}

TEST_F(Parameters, PowerCutInAnyOperationOfASaveLoadsTheOldOrTheNewValues) {
  restart();
  tune(1);
  const Values old_values = live();
  flash_savedata();
  sim::flash_mark();
  tune(2);
  flash_savedata();
  const size_t operations = sim::flash_operations().size();
  ASSERT_GE(operations, 7u);

  for (size_t cut = 1; cut <= operations; ++cut) {
    SCOPED_TRACE(cut);
    // Back to the old values in flash, then a save of the new ones that loses power.
    restart();
    tune(1);
    flash_savedata();
    restart();
    ASSERT_EQ(live(), old_values);
    tune(2);
    const Values new_values = live();
    sim::flash_cut_after(static_cast<int>(cut));
    EXPECT_TRUE(sim::catch_halt([] { flash_savedata(); }).halted);
    restart();
    EXPECT_TRUE(live() == old_values || live() == new_values);
    // And the next save goes through.
    tune(3);
    const Values after = live();
    flash_savedata();
    restart();
    EXPECT_EQ(live(), after);
  }
}

}  // namespace
