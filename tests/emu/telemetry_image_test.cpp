// The car's flash image with Switch1 on: the foreground loop's telemetry frames come out whole on
// UART0, numbered without gaps beyond those a frame's time on the line makes, and the control
// cycle keeps its timing: taken within microseconds of its request (the foreground masks
// interrupts only to copy a record), no tick lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KEY.h"
#include "cortex_m0plus.h"
#include "emu_support.h"
#include "kea128_regs.h"
#include "sim.h"
#include "sim_probe.h"
#include "telemetry_frames.h"

namespace {

constexpr int kSwitch1 = PTC3;
constexpr int kControl = 16 + PIT_CH0_IRQn;

TEST(TelemetryImage, FramesStreamAndTheControlCycleKeepsItsTiming) {
  test::Board board;
  board.emulator.load(test::target_image("firmware.elf"));
  std::string uart0;
  uint64_t worst_wait = 0;
  size_t control = 0;
  board.on_board([&] {
    sim::reset();
    sim::pin_input(kSwitch1, 0);
    sim::uart_sink(0, [&](char c) { uart0 += c; });
    sim::run_firmware_ms(1000);  // start-up
    sim::on_exception_return([&](const sim::ExceptionTiming& t) {
      if (t.exception != kControl) return;
      ++control;
      worst_wait = std::max(worst_wait, t.entered - t.requested);
    });
    uart0.clear();
    sim::run_firmware_ms(1000);
    sim::on_exception_return(nullptr);
    sim::uart_sink(0, nullptr);
    EXPECT_EQ(sim::pit_lost_ticks(0), 0u);
  });
  EXPECT_NEAR(static_cast<double>(control), 200, 1) << "control cycles returned in a second";
  EXPECT_LE(worst_wait, 200u) << "bus cycles from a control request to its handler";
  const std::vector<TelemetryRecord> frames = test::telemetry_frames(uart0);
  EXPECT_GE(frames.size(), 150u) << "frames a second";
  for (size_t i = 1; i < frames.size(); ++i) {
    const int step = static_cast<uint16_t>(frames[i].seq - frames[i - 1].seq);
    EXPECT_GE(step, 1) << i;
    EXPECT_LE(step, 3) << i;
  }
  RecordProperty("frames", static_cast<int>(frames.size()));
  RecordProperty("bytes", static_cast<int>(uart0.size()));
}

}  // namespace
