// The firmware as a program that pauses and resumes (sim::run_firmware_ms) on the host engine,
// and the runner's hooks: exception timings, lost PIT ticks, globals by name. Until the car's
// start-up lands, the program entry only idles after start-up with interrupts off; the tests put
// a timer and its handler in while the firmware is paused, as the car's start-up will.
#include <cstring>
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "balance.h"
#include "common.h"
#include "cortex_m0plus.h"
#include "host_engine.h"
#include "simulator.h"
#include "speed.h"
#include "steering.h"
#include "test_support.h"

namespace {

constexpr uint32_t kTickCnt = 40000;  // PIT0 period: 1 ms at the 40 MHz bus of start-up

std::vector<int> g_samples;  // what the PIT handler read on the key pin, one per tick

void sampling_handler() {
  g_samples.push_back(gpio_get(PTD5));
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
}

void failing_handler() { ASSERT(false); }

class FirmwarePause : public test::SimTest {
 protected:
  void SetUp() override {
    sim::reset();
    g_samples.clear();
  }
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

TEST_F(FirmwarePause, PausesAtTheTimeAskedAndResumesWhereItPaused) {
  sim::run_firmware_ms(3);
  EXPECT_NEAR(sim::now_seconds(), 0.003, 1e-7);
  EXPECT_EQ(sim::core_hz(), 80e6);  // start-up ran
  EXPECT_EQ(sim::firmware_stopped(), "");
  const uint64_t passes = sim::foreground_passes();
  EXPECT_GT(passes, 0u);

  // Resumed in the idle loop: start-up, which turns the watchdog off first, does not run again.
  sim::log_start();
  sim::run_firmware_ms(2);
  EXPECT_NEAR(sim::now_seconds(), 0.005, 1e-7);
  EXPECT_GT(sim::foreground_passes(), passes);
  EXPECT_TRUE(sim::log_take().empty());
  EXPECT_EQ(sim::firmware_stopped(), "");
}

TEST_F(FirmwarePause, InputsSetWhilePausedReachTheRunningFirmware) {
  sim::run_firmware_ms(3);
  gpio_init(PTD5, GPI, 0);
  start_tick(sampling_handler);
  sim::pin_input(PTD5, 1);
  sim::run_firmware_ms(3.5);
  ASSERT_EQ(g_samples, (std::vector<int>{1, 1, 1}));
  sim::pin_input(PTD5, 0);
  sim::run_firmware_ms(2);
  EXPECT_EQ(g_samples, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(sim::exceptions_taken(16 + PIT_CH0_IRQn), 5u);
}

TEST_F(FirmwarePause, GlobalsReadAndWrittenWhilePausedAreTheFirmwaresOwn) {
  sim::run_firmware_ms(3);
  const int readings[4] = {11, 22, 33, 44};
  ASSERT_TRUE(sim::write_global("adc_value", readings, sizeof readings));
  int back[4] = {};
  ASSERT_TRUE(sim::read_global("adc_value", back, sizeof back));
  EXPECT_EQ(back[2], 33);
  DirKp = 2.5f;
  EXPECT_EQ(sim::global<float>("DirKp"), 2.5f);
  sim::set_global("speedMax", 123);
  EXPECT_EQ(speedMax, 123);
  sim::run_firmware_ms(1);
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
  sim::run_firmware_ms(3);
  start_tick(sampling_handler);
  sim::run_firmware_ms(0.5);  // paused between ticks, or inside the handler's accesses
  sim::reset();
  EXPECT_EQ(sim::now_cycles(), 0u);
  EXPECT_TRUE(sim::active_exceptions().empty());

  sim::log_start();
  sim::run_firmware_ms(2);
  EXPECT_NEAR(sim::now_seconds(), 0.002, 1e-7);
  EXPECT_EQ(sim::core_hz(), 80e6);
  const std::vector<sim::Access> log = sim::log_take();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(sim::register_name(log.front().address, log.front().width).substr(0, 4), "WDOG");
  EXPECT_EQ(sim::exceptions_taken(16 + PIT_CH0_IRQn), 0u);  // interrupts off again
}

TEST_F(FirmwarePause, ASimulatorDestroyedWhilePausedEndsItsFirmware) {
  {
    sim::Simulator other;
    sim::Simulator::Scope use(other);
    sim::run_firmware_ms(3);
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
  start_tick(failing_handler);
  sim::run_firmware_ms(5);
  EXPECT_NEAR(sim::now_seconds(), 0.008, 1e-6);  // within the UART's wait
  EXPECT_EQ(sim::firmware_stopped(), "");
  EXPECT_EQ(sim::active_exceptions(), (std::vector<int>{16 + PIT_CH0_IRQn}));
  EXPECT_NE(sim::uart_take(0).find("Assertion failed in"), std::string::npos);
  sim::run_firmware_ms(5);
  EXPECT_NEAR(sim::now_seconds(), 0.013, 1e-6);
  EXPECT_EQ(sim::exceptions_taken(16 + PIT_CH0_IRQn), 1u);
}

// The listener hears each handler's request, entry and return; the PIT's requests come one
// period apart, at the cycle its flag is set.
TEST_F(FirmwarePause, TheExceptionListenerHearsEachHandlersTiming) {
  std::vector<sim::ExceptionTiming> heard;
  sim::on_exception_return([&](const sim::ExceptionTiming& t) { heard.push_back(t); });
  sim::run_firmware_ms(3);
  start_tick(sampling_handler);
  sim::run_firmware_ms(4.5);
  ASSERT_EQ(heard.size(), 4u);
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].exception, 16 + PIT_CH0_IRQn);
    EXPECT_EQ(heard[i].entered, heard[i].requested) << "nothing held it back";
    // Entry, the handler's four accesses, return: the same every time.
    EXPECT_EQ(heard[i].returned - heard[i].entered, heard[0].returned - heard[0].entered);
    EXPECT_GT(heard[i].returned - heard[i].entered, 2 * sim::HostEngine::kPollCycles);
    if (i > 0) {
      EXPECT_EQ(heard[i].requested - heard[i - 1].requested, kTickCnt);
    }
  }
  // Held back by PRIMASK, a request keeps the cycle it arrived at.
  __disable_irq();
  sim::run_firmware_ms(1.5);
  __enable_irq();
  sim::run_firmware_ms(0.01);
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[4].requested - heard[3].requested, kTickCnt);
  EXPECT_GT(heard[4].entered - heard[4].requested, kTickCnt / 4);
}

// A PIT channel that expires while its flag is still set has lost that tick.
TEST_F(FirmwarePause, LostTicksAreTheExpiriesWhileTheFlagWasSet) {
  struct Case {
    bool answered;  // a handler clears the flag at every tick
    uint64_t lost;
  };
  for (const Case c : {Case{true, 0}, Case{false, 9}}) {
    sim::reset();
    sim::run_firmware_ms(3);
    if (c.answered) {
      start_tick(sampling_handler);
    } else {
      pit_init(PIT0, kTickCnt);  // nobody clears its flag
    }
    sim::run_firmware_ms(10.5);
    EXPECT_EQ(sim::pit_lost_ticks(0), c.lost) << c.answered;
    EXPECT_EQ(sim::pit_lost_ticks(1), 0u);
  }
  EXPECT_THROW(sim::pit_lost_ticks(2), sim::Error);
}

// An idle foreground pass jumps to the models' next event: few passes per tick instead of one
// every 8 bus cycles, and each jump is one pass towards the pass limit.
TEST_F(FirmwarePause, IdlePassesJumpToTheNextEvent) {
  sim::run_firmware_ms(3);
  start_tick(sampling_handler);
  const uint64_t before = sim::foreground_passes();
  sim::run_firmware_ms(100);
  EXPECT_EQ(g_samples.size(), 99u);  // the first tick 1 ms after the timer started
  EXPECT_LT(sim::foreground_passes() - before, 400u);

  sim::set_pass_limit(10);
  sim::run_firmware_ms(100);
  EXPECT_EQ(sim::firmware_stopped(), "foreground loop pass limit reached");
  EXPECT_LT(sim::now_seconds(), 0.11);
}

}  // namespace
