// The car's program as a program that pauses and resumes (sim::run_firmware_ms) on the host
// engine, and the runner's hooks: exception timings, lost PIT ticks, globals by name. Its
// start-up takes about 0.7 s (the chirps, the logo's pause, the panel); a few tests put a timer
// and a handler of their own in while it is paused early in start-up, before its interrupts
// are on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "balance.h"
#include "car_support.h"
#include "common.h"
#include "cortex_m0plus.h"
#include "host_engine.h"
#include "sim_oled.h"
#include "simulator.h"
#include "speed.h"
#include "steering.h"
#include "test_support.h"

namespace {

constexpr uint32_t kTickCnt = 40000;      // a test's own PIT0 period: 1 ms at the 40 MHz bus
constexpr int kPit0 = 16 + PIT_CH0_IRQn;  // the control cycle
constexpr int kPit1 = 16 + PIT_CH1_IRQn;  // the menu cycle

void clearing_handler() { PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF); }

void failing_handler() { ASSERT(false); }

class FirmwarePause : public test::SimTest {
 protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override {
    sim::on_exception_return(nullptr);
    sim::reset();  // ends a firmware left paused
  }
  // With the firmware paused after start-up: PIT0 every ms into `handler`, interrupts on.
  void start_tick(isr_handler_t handler) {
    vectors_.irq(PIT_CH0_IRQn, handler).activate();
    pit_init(PIT0, kTickCnt);
    NVIC_EnableIRQ(PIT_CH0_IRQn);
    __enable_irq();
  }
  test::VectorTable vectors_;
};

// What a run leaves that a pause in the wrong place would change. (Not the foreground passes: a
// pause ends an idle pass's jump early, and the next pass goes on from there.)
struct RunState {
  uint64_t pit0, pit1;
  int adc0;
  float tilt;
  std::vector<uint8_t> panel;
};
RunState run_state() {
  const uint8_t* panel = sim::oled_gddram();
  return {sim::exceptions_taken(kPit0), sim::exceptions_taken(kPit1), sim::global<int>("adc_value"),
          sim::global<float>("SystemAttitude"), std::vector<uint8_t>(panel, panel + 1024)};
}
// Runs that end within a cycle of each other (a run in pieces ends where the rounding of its
// last piece puts it) have made the same cycles, or one more when a tick fell in between.
void expect_same_run(const RunState& a, const RunState& b) {
  EXPECT_NEAR(static_cast<double>(a.pit0), static_cast<double>(b.pit0), 1.0);
  EXPECT_NEAR(static_cast<double>(a.pit1), static_cast<double>(b.pit1), 1.0);
  EXPECT_EQ(a.adc0, b.adc0);
  EXPECT_NEAR(a.tilt, b.tilt, 0.01f);
  if (a.pit1 == b.pit1) {
    EXPECT_EQ(a.panel, b.panel);
  }
}
constexpr double kStarted = 1.5;  // seconds: start-up done, both cycles running

TEST_F(FirmwarePause, PausesAtTheTimeAskedAndResumesWhereItPaused) {
  sim::run_firmware_ms(3);
  EXPECT_NEAR(sim::now_seconds(), 0.003, 1e-6);
  EXPECT_EQ(sim::core_hz(), 80e6);  // start-up has set the clocks
  EXPECT_EQ(sim::firmware_stopped(), "");
  car_test::set_wire(300, 400, 500, 600);
  sim::run_firmware_ms(kStarted * 1000 - 3);
  EXPECT_NEAR(sim::now_seconds(), kStarted, 1e-6);
  const RunState whole = run_state();
  EXPECT_GT(whole.pit0, 50u);  // the control cycle runs
  EXPECT_GT(whole.pit1, 4u);   // and the menu cycle
  EXPECT_GT(sim::foreground_passes(), 0u);

  // In pieces, paused in start-up, in handlers and in the foreground loop: the same run.
  for (const double piece : {0.7, 13.0, 99.9}) {
    sim::reset();
    car_test::set_wire(300, 400, 500, 600);
    while (sim::now_seconds() < kStarted - 1e-9) {
      sim::run_firmware_ms(std::min(piece, (kStarted - sim::now_seconds()) * 1000.0));
    }
    SCOPED_TRACE(piece);
    expect_same_run(run_state(), whole);
  }
}

TEST_F(FirmwarePause, InputsSetWhilePausedReachTheRunningFirmware) {
  car_test::set_wire(300, 400, 500, 600);
  sim::run_firmware_ms(kStarted * 1000);
  // The foreground loop's first pass comes before the first reading: it finds the wire lost.
  EXPECT_EQ(sim::global<int>("flag_run"), 0);
  sim::set_global("flag_run", 2);
  int readings[4] = {};
  ASSERT_TRUE(sim::read_global("adc_value", readings, sizeof readings));
  EXPECT_EQ(readings[3], 600);

  car_test::set_wire(700, 700, 700, 700);
  sim::run_firmware_ms(10);
  ASSERT_TRUE(sim::read_global("adc_value", readings, sizeof readings));
  EXPECT_EQ(readings[0], 700);
  EXPECT_EQ(sim::global<int>("flag_run"), 2);

  // The wire lost: the next control cycle reads it, the foreground loop clears the flag, and the
  // output stage of the cycle after sends 0 to both wheels.
  car_test::set_wire(5, 5, 5, 5);
  sim::run_firmware_ms(20);
  EXPECT_EQ(sim::global<int>("flag_run"), 0);
  EXPECT_EQ(sim::global<int>("motor_command_right"), 0);
  EXPECT_EQ(sim::global<int>("motor_command_left"), 0);
}

TEST_F(FirmwarePause, GlobalsReadAndWrittenWhilePausedAreTheFirmwaresOwn) {
  sim::run_firmware_ms(kStarted * 1000);
  const int readings[4] = {11, 22, 33, 44};
  ASSERT_TRUE(sim::write_global("adc_value", readings, sizeof readings));
  int back[4] = {};
  ASSERT_TRUE(sim::read_global("adc_value", back, sizeof back));
  EXPECT_EQ(back[2], 33);
  DirKp = 2.5f;
  EXPECT_EQ(sim::global<float>("DirKp"), 2.5f);
  sim::set_global("speedMax", 123);
  EXPECT_EQ(speedMax, 123);
  sim::run_firmware_ms(20);
  EXPECT_EQ(sim::global<int>("speedMax"), 123);  // the firmware goes on with what was written

  char too_many[17] = {};
  EXPECT_FALSE(sim::read_global("adc_value", too_many, sizeof too_many));
  EXPECT_FALSE(sim::read_global("no_such_global", too_many, 4));
  EXPECT_THROW(sim::global<double>("DirKp"), sim::Error);
}

// Every global the runner's tools ask for is in the host's table, at its size.
TEST_F(FirmwarePause, TheCarsGlobalsAreKnownByName) {
  struct Named {
    const char* name;
    size_t size;
  };
  const Named globals[] = {
      {"adc_value", 16},      {"DirErr", 4},      {"DirOut", 4},   {"Balance_Out", 4},
      {"SystemAttitude", 12}, {"bInCircle", 4},   {"DirKp", 4},    {"DirKd", 4},
      {"Balance_Kp", 4},      {"Balance_Kd", 4},  {"Speed_Kp", 4}, {"Speed_Ki", 4},
      {"speedMax", 4},        {"cicle_value", 4}, {"enCircle", 4}, {"angle_offset", 4},
  };
  for (const Named& g : globals) {
    std::vector<char> bytes(g.size);
    EXPECT_TRUE(sim::read_global(g.name, bytes.data(), g.size)) << g.name;
    EXPECT_FALSE(sim::read_global(g.name, bytes.data(), g.size + 1)) << g.name;
  }
}

TEST_F(FirmwarePause, ResetWhilePausedEndsItAndTheNextCallStartsAgain) {
  sim::run_firmware_ms(kStarted * 1000);
  const RunState fresh = run_state();
  sim::reset();
  EXPECT_EQ(sim::now_cycles(), 0u);
  EXPECT_EQ(sim::exceptions_taken(kPit0), 0u);

  // Paused inside the control cycle's handler (PIT0 every 5 ms).
  sim::run_firmware_ms(kStarted * 1000);
  for (int step = 0; step < 1000 && sim::active_exceptions().empty(); ++step) {
    sim::run_firmware_ms(0.01);
  }
  ASSERT_EQ(sim::active_exceptions(), (std::vector<int>{kPit0}));
  sim::reset();
  EXPECT_TRUE(sim::active_exceptions().empty());
  sim::log_start();
  sim::run_firmware_ms(kStarted * 1000);
  expect_same_run(run_state(), fresh);
  const std::vector<sim::Access> log = sim::log_take();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(sim::register_name(log.front().address, log.front().width).substr(0, 4), "WDOG");
}

TEST_F(FirmwarePause, ASimulatorDestroyedWhilePausedEndsItsFirmware) {
  {
    sim::Simulator other;
    sim::Simulator::Scope use(other);
    sim::run_firmware_ms(30);
    EXPECT_EQ(sim::core_hz(), 80e6);
  }
  sim::reset();
  sim::run_firmware_ms(1);
  EXPECT_NEAR(sim::now_seconds(), 0.001, 1e-7);
}

TEST_F(FirmwarePause, AResetRequestStopsItForGood) {
  sim::run_firmware_ms(3);
  // SYSRESETREQ: the write's own time already stops the test's code; the firmware's next.
  EXPECT_THROW(SCB->AIRCR.write(0x05FA0004u), sim::ChipReset);
  sim::run_firmware_ms(1);
  EXPECT_EQ(sim::firmware_stopped(), "chip reset: software reset request");
  const uint64_t at = sim::now_cycles();
  sim::run_firmware_ms(1);  // nothing more runs
  EXPECT_EQ(sim::now_cycles(), at);
  sim::reset();
  EXPECT_EQ(sim::firmware_stopped(), "");
}

// A fault hook loops for ever, as on the chip: time goes on, and the firmware is no stop.
TEST_F(FirmwarePause, AFaultHookLoopsThroughThePauses) {
  sim::run_firmware_ms(3);
  start_tick(failing_handler);  // its driver calls take time too
  const double started = sim::now_seconds();
  sim::run_firmware_ms(5);
  EXPECT_NEAR(sim::now_seconds(), started + 0.005, 1e-6);  // within the UART's wait
  EXPECT_EQ(sim::firmware_stopped(), "");
  EXPECT_EQ(sim::active_exceptions(), (std::vector<int>{16 + PIT_CH0_IRQn}));
  EXPECT_NE(sim::uart_take(0).find("Assertion failed in"), std::string::npos);
  sim::run_firmware_ms(5);
  EXPECT_NEAR(sim::now_seconds(), started + 0.010, 1e-6);
  EXPECT_EQ(sim::exceptions_taken(16 + PIT_CH0_IRQn), 1u);
}

// The listener hears each handler's request, entry and return: the control cycle's requests
// come 5 ms apart, at the cycle the PIT sets its flag; the menu cycle's every 100 ms.
TEST_F(FirmwarePause, TheExceptionListenerHearsEachHandlersTiming) {
  std::vector<sim::ExceptionTiming> heard;
  sim::run_firmware_ms(kStarted * 1000);
  sim::on_exception_return([&](const sim::ExceptionTiming& t) { heard.push_back(t); });
  sim::run_firmware_ms(300);
  std::vector<sim::ExceptionTiming> control, menu;
  for (const sim::ExceptionTiming& t : heard) {
    EXPECT_GE(t.entered, t.requested);
    EXPECT_GT(t.returned, t.entered);
    (t.exception == kPit0 ? control : menu).push_back(t);
  }
  ASSERT_EQ(control.size(), 60u);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].exception, kPit1);
  for (size_t i = 1; i < control.size(); ++i) {
    EXPECT_EQ(control[i].requested - control[i - 1].requested, 200000u);
  }
  EXPECT_EQ(menu[2].requested - menu[1].requested, 4000000u);
  // Nothing held the control cycle back but, now and then, the menu cycle's handler.
  unsigned late = 0;
  for (const sim::ExceptionTiming& t : control) late += t.entered > t.requested ? 1 : 0;
  EXPECT_LE(late, menu.size());
  // The car's handlers keep up: no tick lost.
  EXPECT_EQ(sim::pit_lost_ticks(0), 0u);
  EXPECT_EQ(sim::pit_lost_ticks(1), 0u);
}

// A PIT channel that expires while its flag is still set has lost that tick (the driver alone,
// no program running).
TEST_F(FirmwarePause, LostTicksAreTheExpiriesWhileTheFlagWasSet) {
  struct Case {
    bool answered;  // a handler clears the flag at every tick
    uint64_t lost;
  };
  for (const Case c : {Case{true, 0}, Case{false, 9}}) {
    power_on();
    start_clocks();
    if (c.answered) {
      start_tick(clearing_handler);
    } else {
      pit_init(PIT0, kTickCnt);  // nobody clears its flag
    }
    sim::run_ms(10.5);
    EXPECT_EQ(sim::pit_lost_ticks(0), c.lost) << c.answered;
    EXPECT_EQ(sim::pit_lost_ticks(1), 0u);
  }
  EXPECT_THROW(sim::pit_lost_ticks(2), sim::Error);
}

// An idle foreground pass jumps to the models' next event: a few passes per event instead of one
// every 8 bus cycles, and each jump is one pass towards the pass limit.
TEST_F(FirmwarePause, IdlePassesJumpToTheNextEvent) {
  sim::run_firmware_ms(kStarted * 1000);
  const uint64_t before = sim::foreground_passes();
  sim::run_firmware_ms(1000);
  EXPECT_GT(sim::foreground_passes() - before, 400u);     // at least two passes per cycle
  EXPECT_LT(sim::foreground_passes() - before, 100000u);  // not 40 million / 8

  sim::set_pass_limit(10);
  sim::run_firmware_ms(100);
  EXPECT_EQ(sim::firmware_stopped(), "foreground loop pass limit reached");
  EXPECT_LT(sim::now_seconds(), kStarted + 1.03);
}

}  // namespace
