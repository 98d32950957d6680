// What a debugger needs from the emulator: breakpoints anywhere in a block (the run stops before
// the instruction, and resumes past it), single steps with their cycles, a stop predicate, and
// registers and memory (flash, SRAM, and the models' registers without side effects).
#include <gtest/gtest.h>

#include "emu_support.h"

namespace {

constexpr uint32_t kLoop = 0x100;
// movs r0,#0 ; movs r1,#3 ; 1: adds r0,#1 ; subs r1,#1 ; bne 1b ; bkpt
const std::vector<uint16_t> kAluLoop = {0x2000, 0x2103, 0x3001, 0x3901, 0xD1FC, 0xBE00};

struct DebugBoard : test::Board {
  DebugBoard() : test::Board(zero_wait_states()) {
    test::FlashProgram program;
    program.reset_entry = kLoop;
    program.pieces[kLoop] = kAluLoop;
    program.write(*port);
    emulator.reset();
  }
  static emu::EmulatorConfig zero_wait_states() {
    emu::EmulatorConfig c;
    c.flash_wait_states = 0;
    return c;
  }
};

TEST(Debugging, ABreakpointInsideABlockStopsBeforeItsInstructionAndTheRunResumesPastIt) {
  DebugBoard board;
  board.emulator.add_breakpoint(kLoop + 6);  // subs, the second instruction of the loop
  for (uint32_t pass = 1; pass <= 3; ++pass) {
    const emu::Stop stop = board.emulator.run_until(1.0);
    ASSERT_EQ(stop.kind, emu::StopKind::breakpoint) << stop.detail;
    EXPECT_EQ(board.emulator.reg(emu::Reg::pc), kLoop + 6);
    EXPECT_EQ(board.emulator.reg(emu::Reg::r0), pass) << "the adds before it ran";
    EXPECT_EQ(board.emulator.reg(emu::Reg::r1), 4 - pass) << "the subs did not";
  }
  // movs, movs, then (adds, subs, bne taken) twice, and the third adds.
  EXPECT_EQ(board.emulator.cycles(), 2u + 2 * 4 + 1);
  board.emulator.remove_breakpoint(kLoop + 6);
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint) << "the BKPT";
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 3u);
  EXPECT_EQ(board.emulator.cycles(), 13u);
}

TEST(Debugging, SingleStepsExecuteOneInstructionAndChargeItsCycles) {
  DebugBoard board;
  struct Expect {
    uint32_t pc_after;
    uint64_t cycles;
  };
  // movs 1, movs 1, adds 1, subs 1, bne taken 2, adds 1.
  const Expect steps[] = {{kLoop + 2, 1}, {kLoop + 4, 2}, {kLoop + 6, 3},
                          {kLoop + 8, 4}, {kLoop + 4, 6}, {kLoop + 6, 7}};
  for (const Expect& e : steps) {
    EXPECT_EQ(board.emulator.step().kind, emu::StopKind::step);
    EXPECT_EQ(board.emulator.reg(emu::Reg::pc), e.pc_after);
    EXPECT_EQ(board.emulator.cycles(), e.cycles);
  }
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 2u);
  // Stepping leaves no trace in the translations: a run afterwards costs what it did.
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  EXPECT_EQ(board.emulator.cycles(), 13u);
}

TEST(Debugging, AStopPredicateEndsTheRunAtTheBlockWhereItHolds) {
  DebugBoard board;
  board.emulator.set_stop_predicate([&] { return board.emulator.reg(emu::Reg::r0) == 2; });
  const emu::Stop stop = board.emulator.run_until(1.0);
  EXPECT_EQ(stop.kind, emu::StopKind::predicate);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 2u);
  EXPECT_EQ(board.emulator.reg(emu::Reg::pc), kLoop + 4) << "at the start of the next pass";
  board.emulator.set_stop_predicate(nullptr);
}

TEST(Debugging, RegistersAndMemoryAreReadAndWritten) {
  DebugBoard board;
  board.emulator.set_reg(emu::Reg::r7, 0xCAFEF00Du);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r7), 0xCAFEF00Du);
  EXPECT_EQ(board.emulator.reg(emu::Reg::sp), 0x20001000u) << "from the vector table";
  // SRAM, painted at reset.
  EXPECT_EQ(board.word(0x20000800u), board.emulator.config().stack_paint);
  board.set_word(0x20000800u, 0x12345678u);
  EXPECT_EQ(board.word(0x20000800u), 0x12345678u);
  // Flash: the reset vector.
  EXPECT_EQ(board.word(4), kLoop | 1u);
  // A model's register without side effects: SIM_SRSID after power-on.
  EXPECT_EQ(board.word(0x40048000u), 0x06080082u);
  // Nothing answers here.
  uint8_t none[4];
  EXPECT_FALSE(board.emulator.read_memory(0x30000000u, none));
  // Code written by the debugger runs as written: movs r0,#0 becomes movs r0,#100.
  uint8_t movs100[2] = {0x64, 0x20};
  ASSERT_TRUE(board.emulator.write_memory(kLoop, movs100));
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 103u);
}

}  // namespace
