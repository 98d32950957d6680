// The busy loops measured on the image: the host build charges the panel driver's loop, step by
// step, and the calibrated RAM delay loop, cycle for cycle, what they take on the emulated core,
// with the same flash wait states as every other measurement here.
#include <gtest/gtest.h>

#include "PanelDriver.h"
#include "emu_support.h"

namespace {

TEST(PanelDelay, TheHostChargesEachStepWhatItTakesOnTheImage) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  uint64_t cycles[3];
  for (uint32_t ms = 1; ms <= 3; ++ms) {
    const uint64_t start = board.emulator.cycles();
    ASSERT_EQ(board.call(image, "OLED_DLY_ms", {ms}).kind, emu::StopKind::returned);
    cycles[ms - 1] = board.emulator.cycles() - start;
  }
  // Each further millisecond asked is one more pass of kPanelDelayStepsPerMs steps and the
  // outer loop's few instructions.
  const uint64_t pass = cycles[1] - cycles[0];
  EXPECT_EQ(cycles[2] - cycles[1], pass);
  const uint64_t per_step = pass / kPanelDelayStepsPerMs;
  EXPECT_LT(pass % kPanelDelayStepsPerMs, 40u) << "the outer loop's share of a pass";
  EXPECT_EQ(per_step, kPanelDelayCyclesPerStep);
}

// cpu_delay_cycles is what soft_delay_ms and the host's own delays rest on: the host lets exactly
// the cycles asked pass, so on the image the loop must take them too (a multiple of its 4-cycle
// pass, plus the call through its veneer into RAM).
TEST(CpuDelay, TheRamLoopTakesTheCoreCyclesAskedOnTheImage) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  const auto measure = [&](uint32_t asked) {
    const uint64_t start = board.emulator.cycles();
    EXPECT_EQ(board.call(image, "cpu_delay_cycles(unsigned long)", {asked}).kind,
              emu::StopKind::returned);
    return board.emulator.cycles() - start;
  };
  // A fixed share for the call, the veneer, the loop's set-up and its last, untaken branch; each
  // cycle asked beyond it is one cycle more.
  const uint64_t shortest = measure(4);
  EXPECT_LT(shortest, 4u + 40u) << "call, veneer and return";
  for (const uint32_t asked : {400u, 80000u, 4000000u}) {
    EXPECT_EQ(measure(asked) - shortest, asked - 4u) << asked;
  }
}

}  // namespace

namespace {

// The millisecond busy-wait of start-up and the fault hooks, on the image: 500 ms asked lasts
// 500 ms of the core clock within 1 % (the loop's own overhead is under a microsecond a
// millisecond), and so do 1 and 10 ms.
TEST(SoftDelay, FiveHundredMillisecondsLastWithinOnePercentOnTheImage) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  for (const uint32_t ms : {1u, 10u, 500u}) {
    SCOPED_TRACE(ms);
    const double start = board.emulator.seconds();
    ASSERT_EQ(board.call(image, "soft_delay_ms(unsigned long)", {ms}, 1.0).kind,
              emu::StopKind::returned);
    const double elapsed = board.emulator.seconds() - start;
    EXPECT_NEAR(elapsed, ms * 1e-3, ms * 1e-5);
    EXPECT_GE(elapsed, ms * 1e-3);
    EXPECT_LT(elapsed - ms * 1e-3, ms * 1e-6);
  }
}

}  // namespace
