// gdb's target on the emulated image: register numbers as the Cortex-M description gives them,
// runs that a Ctrl-C stops between slices of virtual time, breakpoints, and the end of the run.
#include "gdb_target.h"

#include <gtest/gtest.h>

#include "emu_support.h"

namespace {

using sim::gdb::StopReason;

// Each test gets its own board with the firmware loaded and reset but not yet run, so the core
// still stands at the reset entry when the test builds its target.
struct GdbTargetTest : ::testing::Test {
  const emu::ElfImage& image = test::target_image("firmware.elf");
  test::Board board;
  GdbTargetTest() {
    board.emulator.load(image);
    board.emulator.reset();
  }
};

TEST_F(GdbTargetTest, RegistersFollowTheDescriptionsNumbering) {
  emu::EmulatorGdbTarget target(board.emulator, 1.0);
  // Bit 0 of a Thumb function's symbol address marks the instruction set and is not part of the
  // pc, so it is masked off before comparing.
  EXPECT_EQ(target.read_register(sim::gdb::kPc), image.at("Reset_Handler").address & ~1u);
  // Out of reset the core uses the main stack, so sp and msp must agree here.
  EXPECT_EQ(target.read_register(sim::gdb::kSp), target.read_register(sim::gdb::kMsp));
  EXPECT_EQ(target.read_register(sim::gdb::kXpsr) >> 24 & 1u, 1u) << "Thumb bit";
  const std::pair<int, emu::Reg> system[] = {{sim::gdb::kMsp, emu::Reg::msp},
                                             {sim::gdb::kPsp, emu::Reg::psp},
                                             {sim::gdb::kPrimask, emu::Reg::primask},
                                             {sim::gdb::kControl, emu::Reg::control}};
  for (const auto& [n, reg] : system) {
    EXPECT_EQ(target.read_register(n), board.emulator.reg(reg)) << n;
  }
  target.write_register(4, 0x5eedu);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r4), 0x5eedu);
}

TEST_F(GdbTargetTest, CtrlCStopsARunBetweenSlicesAndTimePassesOnlyWhileRunning) {
  emu::EmulatorGdbTarget target(board.emulator, 10.0);
  int polls = 0;
  // The callback plays the Ctrl-C: false on the first two polls, true on the third. The 10 s limit
  // is far off, so the run cannot end as exited first.
  EXPECT_EQ(target.resume([&] { return ++polls == 3; }), StopReason::interrupted);
  const double stopped_at = board.emulator.seconds();
  EXPECT_GT(stopped_at, 0.0);
  EXPECT_LT(stopped_at, 0.1) << "the Ctrl-C was heard within a few slices";
  uint8_t word[4];
  ASSERT_TRUE(target.read_memory(0, word, 4));  // the debugger looks around: no time passes
  EXPECT_EQ(board.emulator.seconds(), stopped_at);
}

TEST_F(GdbTargetTest, ABreakpointStopsTheRunAndTheEndOfTheRunIsAnExit) {
  emu::EmulatorGdbTarget target(board.emulator, 0.05);
  const uint32_t main_at = image.at("main").address & ~1u;
  target.set_breakpoint(main_at, true);
  EXPECT_EQ(target.resume([] { return false; }), StopReason::breakpoint);
  EXPECT_EQ(target.read_register(sim::gdb::kPc), main_at);
  // With the breakpoint gone and a callback that never interrupts, the run goes on to its 0.05 s
  // limit.
  target.set_breakpoint(main_at, false);
  EXPECT_EQ(target.resume([] { return false; }), StopReason::exited);
  // 1e-6 s is 80 cycles of an 80 MHz core.
  EXPECT_NEAR(board.emulator.seconds(), 0.05, 1e-6);
  EXPECT_EQ(target.step(), StopReason::exited) << "nothing runs past the end";
}

}  // namespace
