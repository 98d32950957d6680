// The panel driver's busy loop measured on the image: the host build charges each step of its
// count what a step takes on the emulated core, with the same flash wait states as every other
// measurement here.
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

}  // namespace
