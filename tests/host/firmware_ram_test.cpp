// A power-on reset gives the firmware the start the chip gives it: initialised variables at
// their values, the others zero, whatever an earlier test left in them. The tests' own variables,
// the chip's flash and the simulator's pointer tokens are not the firmware's RAM: they stay.
#include "KEA_ftm.h"
#include "TAVI_Common.h"
#include "TAVI_Menu.h"
#include "steering.h"
#include "test_support.h"

namespace {

using FirmwareRam = test::SimTest;

int test_counter = 5;  // the tests' own, initialised

TEST_F(FirmwareRam, ResetPutsBackTheStartOfTheFirmwaresVariables) {
  start_clocks();
  ftm_pwm_init(FTM2, FTM_CH0, 2000, 100);
  TAVI_CSR = TAVI_CSR_SPIN;
  TAVI_GRAM[5][3] = 0x5A;
  DirKp = 1.5f;
  cicle_value = 7;
  ASSERT_EQ(ftm_mod[2], 20000u);
  ASSERT_EQ(bus_clk_khz, 40000);

  sim::reset();
  EXPECT_EQ(ftm_mod[2], 0u);
  EXPECT_EQ(TAVI_CSR, 0);
  EXPECT_EQ(TAVI_GRAM[5][3], 0);
  EXPECT_EQ(bus_clk_khz, 0) << "start-up sets the clock globals, not the reset";
  EXPECT_EQ(DirKp, 400.0f) << "initialised data comes back";
  EXPECT_EQ(cicle_value, 100);
}

TEST_F(FirmwareRam, OnlyTheFirmwaresVariablesAreTheRegion) {
  test_counter = 6;
  sim::poke(0x1000, 4, 0x12345678u);  // the flash array keeps its contents over reset
  static test::VectorTable table;
  table.activate();  // a pointer token in VTOR and in the simulator's table of tokens
  const uint32_t vtor = sim::peek(0xE000ED08u, 4);
  sim::reset();
  EXPECT_EQ(test_counter, 6);
  EXPECT_EQ(sim::peek(0x1000, 4), 0x12345678u);
  EXPECT_EQ(sim::peek(0xE000ED08u, 4), 0u) << "VTOR is the chip's: back to 0";
  table.activate();
  EXPECT_EQ(sim::peek(0xE000ED08u, 4), vtor) << "the same token for the same table";
}

}  // namespace
