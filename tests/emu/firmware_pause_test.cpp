// The flash image as a program that pauses and resumes (sim::run_firmware_ms) on the emulated
// core, through the test surface with the emulator's simulator current; and the runner's hooks
// there: exception timings in bus cycles, lost PIT ticks, globals by the image's symbols. The
// probe image idles after start-up; its entries start a timer while the image is paused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cortex_m0plus.h"
#include "emu_support.h"
#include "kea128_regs.h"
#include "sim.h"
#include "sim_car.h"
#include "sim_probe.h"
#include "simulator.h"

namespace {

constexpr uint32_t kTickCnt = 40000;  // PIT0 period: 1 ms at the 40 MHz bus of start-up
constexpr int kPit0 = 16 + PIT_CH0_IRQn;

class EmulatedPause : public ::testing::Test {
 protected:
  void SetUp() override { board_.emulator.load(image_); }
  // Runs fn with the emulator's simulator current.
  void on_board(const std::function<void()>& fn) { board_.on_board(fn); }
  void start_tick(bool clear_flag) {
    ASSERT_EQ(board_.call(image_, "emu_probe_pit_start", {kTickCnt, clear_flag ? 1u : 0u}).kind,
              emu::StopKind::returned);
  }

  const emu::ElfImage& image_ = test::target_image("emu_probe.elf");
  test::Board board_;
};

TEST_F(EmulatedPause, PausesResumesAndTakesInputsAndGlobalsWhilePaused) {
  on_board([&] {
    sim::reset();
    sim::run_firmware_ms(3);
    EXPECT_NEAR(sim::now_seconds(), 0.003, 2e-6);
    EXPECT_EQ(sim::core_hz(), 80e6);  // start-up ran
    EXPECT_EQ(sim::firmware_stopped(), "");
  });
  start_tick(true);
  on_board([&] {
    const double start = sim::now_seconds();  // after the call's own time
    sim::run_firmware_ms(3.5);
    EXPECT_NEAR(sim::now_seconds(), start + 0.0035, 2e-6);
    EXPECT_EQ(sim::global<uint32_t>("emu_probe_ticks"), 3u);
    sim::set_global<uint32_t>("emu_probe_ticks", 100);
    sim::run_firmware_ms(2);
    EXPECT_EQ(sim::global<uint32_t>("emu_probe_ticks"), 102u);  // the image went on from 100

    const int readings[4] = {11, 22, 33, 44};
    ASSERT_TRUE(sim::write_global("adc_value", readings, sizeof readings));
    int back[4] = {};
    ASSERT_TRUE(sim::read_global("adc_value", back, sizeof back));
    EXPECT_EQ(back[3], 44);
    char too_many[17] = {};
    EXPECT_FALSE(sim::read_global("adc_value", too_many, sizeof too_many));
    EXPECT_FALSE(sim::read_global("no_such_global", too_many, 4));
    EXPECT_FALSE(sim::read_global("emu_probe_pit_start", too_many, 4)) << "a function";
  });
}

TEST_F(EmulatedPause, ResetWhilePausedStartsAgainFromTheResetEntry) {
  on_board([] {
    sim::reset();
    sim::run_firmware_ms(3);
  });
  start_tick(true);
  on_board([] {
    sim::run_firmware_ms(2.5);
    EXPECT_EQ(sim::global<uint32_t>("emu_probe_ticks"), 2u);
    sim::reset();
    EXPECT_EQ(sim::now_cycles(), 0u);
    sim::run_firmware_ms(5);
    EXPECT_NEAR(sim::now_seconds(), 0.005, 2e-6);
    EXPECT_EQ(sim::exceptions_taken(kPit0), 0u);  // start-up leaves interrupts off
    EXPECT_EQ(sim::global<uint32_t>("emu_probe_ticks"), 0u);
  });
}

// The same timings as the host engine's: requests one period apart in bus cycles, entries
// after them, returns after the entries.
TEST_F(EmulatedPause, TheExceptionListenerHearsEachHandlersTimingInBusCycles) {
  std::vector<sim::ExceptionTiming> heard;
  on_board([&] {
    sim::reset();
    sim::on_exception_return([&](const sim::ExceptionTiming& t) { heard.push_back(t); });
    sim::run_firmware_ms(3);
  });
  start_tick(true);
  on_board([&] {
    sim::run_firmware_ms(4.5);
    sim::on_exception_return(nullptr);
  });
  ASSERT_EQ(heard.size(), 4u);
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].exception, kPit0);
    EXPECT_GE(heard[i].entered, heard[i].requested);
    EXPECT_LT(heard[i].entered - heard[i].requested, 20u) << "nothing held it back";
    EXPECT_GT(heard[i].returned, heard[i].entered);
    if (i > 0) {
      EXPECT_EQ(heard[i].requested - heard[i - 1].requested, kTickCnt);
    }
  }
}

// A handler that never clears its flag: every expiry after the first finds the flag set.
TEST_F(EmulatedPause, LostTicksAreCountedByThePitAsOnTheHost) {
  on_board([] {
    sim::reset();
    sim::run_firmware_ms(3);
  });
  start_tick(false);
  on_board([] {
    sim::run_firmware_ms(10.5);
    EXPECT_EQ(sim::pit_lost_ticks(0), 9u);
    EXPECT_EQ(sim::firmware_stopped(), "");
  });
}

TEST_F(EmulatedPause, AResetRequestStopsItForGood) {
  test::FlashProgram program;
  program.reset_entry = 0x100;
  // ldr r0, =SCB_AIRCR ; ldr r1, =0x05FA0004 (VECTKEY, SYSRESETREQ) ; str r1, [r0] ; b .
  program.pieces[0x100] = {0x4801, 0x4902, 0x6001, 0xE7FE, 0xED0C, 0xE000, 0x0004, 0x05FA};
  program.write(*board_.port);
  on_board([] {
    sim::reset();
    sim::run_firmware_ms(1);
    EXPECT_EQ(sim::firmware_stopped(), "chip reset: software reset request");
    const uint64_t at = sim::now_cycles();
    sim::run_firmware_ms(1);
    EXPECT_EQ(sim::now_cycles(), at);
  });
}

// The car's image and the host build of the same program, run side by side with the same inputs
// and paused at the same times, give the same traces: the control cycle's requests 5 ms apart,
// no tick lost, and the same readings in the same globals.
TEST(CarImagePause, TheImageAndTheHostBuildGiveTheSameTraces) {
  struct Trace {
    std::vector<sim::ExceptionTiming> control;
    int adc[4] = {};
    uint64_t lost = 0;
  };
  const auto run = [](Trace& trace) {
    sim::reset();
    for (int i = 0; i < 4; ++i) sim::wire_sensor_set(i, 300 + 100 * i);
    sim::run_firmware_ms(1500);
    sim::on_exception_return([&](const sim::ExceptionTiming& t) {
      if (t.exception == kPit0) trace.control.push_back(t);
    });
    sim::run_firmware_ms(100);
    sim::on_exception_return(nullptr);
    EXPECT_TRUE(sim::read_global("adc_value", trace.adc, sizeof trace.adc));
    trace.lost = sim::pit_lost_ticks(0) + sim::pit_lost_ticks(1);
    EXPECT_EQ(sim::firmware_stopped(), "");
  };
  Trace image, host;
  test::Board board;
  board.emulator.load(test::target_image("firmware.elf"));
  board.on_board([&] { run(image); });
  run(host);
  sim::reset();

  // 100 ms of 5 ms cycles: 20, or 19 when a request falls right at the window's edge (the two
  // builds' start-ups differ by a few microseconds).
  for (const Trace* trace : {&image, &host}) {
    ASSERT_GE(trace->control.size(), 19u);
    ASSERT_LE(trace->control.size(), 20u);
    for (size_t i = 1; i < trace->control.size(); ++i) {
      EXPECT_EQ(trace->control[i].requested - trace->control[i - 1].requested, 200000u);
    }
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(image.adc[i], 300 + 100 * i);
    EXPECT_EQ(host.adc[i], image.adc[i]);
  }
  EXPECT_EQ(image.lost, 0u);
  EXPECT_EQ(host.lost, 0u);
}

}  // namespace
