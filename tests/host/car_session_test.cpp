// The whole car program on the simulated board, run as the firmware from its reset entry: the run
// flag falls within the first control cycle, control ticks that fall due during a menu cycle run
// right after it and none is lost, and a driver tunes a gain on "Debug", saves it, and finds it
// again after a restart.
#include <algorithm>
#include <vector>

#include "car_support.h"

namespace {

constexpr int kKeyDown = PTD6;
constexpr int kKeyOk = PTI5;
constexpr int kKeyBack = PTD7;
constexpr int kKeyUp = PTD5;
constexpr int kSwitch4 = PTE5;

// Start-up lasts a little under a second (the panel's reset, the chirps, the logo's pause).
constexpr double kStartUpMs = 1200;

class CarSession : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    car_test::set_wire(500, 500, 500, 500);
    const float still_gyro[3] = {0, 0, 0};
    const float upright_acc[3] = {0, 1, 0};
    sim::imu_set(still_gyro, upright_acc);
  }
  // A press the key scan (every 100 ms) sees once, then a release it sees too.
  static void press(int pin) {
    sim::pin_input(pin, 0);
    sim::run_firmware_ms(150);
    sim::pin_input(pin, 1);
    sim::run_firmware_ms(150);
  }
  static void presses(int pin, int n) {
    for (int i = 0; i < n; ++i) press(pin);
  }
};

// adc_value holds zeros until the first control cycle has sampled the sensors, so the foreground
// loop clears the run flag as soon as interrupts are on, within the first 5 ms of the timers.
TEST_F(CarSession, TheRunFlagFallsBeforeTheFirstControlCycle) {
  std::vector<sim::ExceptionTiming> control;
  sim::on_exception_return([&](const sim::ExceptionTiming& t) {
    if (t.exception == 16 + PIT_CH0_IRQn) control.push_back(t);
  });
  double cleared_at = -1;
  while (cleared_at < 0 && sim::now_seconds() < kStartUpMs / 1000) {
    sim::run_firmware_ms(0.1);
    if (flag_run == 0) cleared_at = sim::now_seconds();
  }
  sim::run_firmware_ms(20);
  sim::on_exception_return(nullptr);
  ASSERT_GT(cleared_at, 0);
  ASSERT_FALSE(control.empty());
  EXPECT_LT(cleared_at, static_cast<double>(control.front().entered) / sim::bus_hz());
  EXPECT_EQ(flag_run, 0);
  EXPECT_EQ(adc_value[0], 500) << "the readings came back: the flag stays 0";
}

// The control tick that falls due during a menu cycle waits for its end and runs right after it,
// done before the next tick falls due: none is lost, also while switch 4 blanks the panel (a
// second transfer of the whole panel in every menu cycle).
TEST_F(CarSession, AControlTickDueDuringAMenuCycleRunsRightAfterIt) {
  sim::run_firmware_ms(kStartUpMs);
  std::vector<sim::ExceptionTiming> runs;
  sim::on_exception_return([&](const sim::ExceptionTiming& t) { runs.push_back(t); });
  sim::run_firmware_ms(1000);
  sim::pin_input(kSwitch4, 0);
  sim::run_firmware_ms(500);
  sim::on_exception_return(nullptr);
  int menu_cycles = 0, delayed = 0;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].exception != 16 + PIT_CH1_IRQn) continue;
    ++menu_cycles;
    const sim::ExceptionTiming& next = runs[i + 1];
    if (next.exception == 16 + PIT_CH0_IRQn && next.requested < runs[i].returned) {
      ++delayed;
      EXPECT_LT(next.entered - runs[i].returned, 100u) << "tail-chained right after";
      EXPECT_LT(next.returned - next.requested, 5 * 40000u) << "done before the next tick";
    }
  }
  EXPECT_EQ(menu_cycles, 15);
  EXPECT_GT(delayed, 0);
  EXPECT_EQ(sim::pit_lost_ticks(0), 0u);
  const auto control_runs = std::count_if(
      runs.begin(), runs.end(), [](const auto& t) { return t.exception == 16 + PIT_CH0_IRQn; });
  EXPECT_NEAR(static_cast<double>(control_runs), 300.0, 1.0);
}

// The driver's session: OK on the first row opens "Debug", down to "DKp", OK, up (a step of 1),
// OK, back to "SmartCar", down to "flashsave", OK. After a restart the gain is loaded again.
TEST_F(CarSession, AGainTunedOnDebugAndSavedIsThereAfterARestart) {
  sim::run_firmware_ms(kStartUpMs);
  const float before = DirKp;
  press(kKeyOk);
  ASSERT_EQ(current_page, &UI_Debug);
  presses(kKeyDown, 4);
  press(kKeyOk);
  ASSERT_NE(TAVI_CSR & TAVI_CSR_SPIN, 0) << "DKp in edit mode";
  press(kKeyUp);
  press(kKeyOk);
  EXPECT_EQ(DirKp, before + 1.0f);
  press(kKeyBack);
  ASSERT_EQ(current_page, &UI_MENU);
  sim::flash_mark();
  presses(kKeyDown, 15);
  press(kKeyOk);
  EXPECT_FALSE(sim::flash_operations().empty()) << "flashsave stored the gains";

  sim::reset();  // power off and on: the flash keeps its contents
  car_test::set_wire(500, 500, 500, 500);
  EXPECT_NE(DirKp, before + 1.0f) << "the variables start afresh";
  sim::run_firmware_ms(kStartUpMs);
  EXPECT_EQ(DirKp, before + 1.0f);
  EXPECT_EQ(current_page, &UI_MENU);
}

}  // namespace
