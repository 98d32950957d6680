// What a debugger needs from the emulator: breakpoints anywhere in a block (the run stops before
// the instruction, and resumes past it), watchpoints exact to the instruction and its cycles,
// single steps with their cycles, a stop predicate, registers and memory (flash, SRAM, and the
// models' registers without side effects), and sector erases of the flash.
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

TEST(Debugging, ARunThatEndsItsTimeAtABreakpointStopsThereWhenItGoesOn) {
  // Where and when the run meets the breakpoint at the loop's head in its second pass (the
  // first pass reaches it inside the block of the movs before it).
  const uint32_t head = kLoop + 4;
  DebugBoard reference;
  reference.emulator.add_breakpoint(head);
  ASSERT_EQ(reference.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  ASSERT_EQ(reference.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  const uint64_t at = reference.emulator.cycles();
  // A slice of time that ends right there: the next slice stops at the breakpoint, at once.
  DebugBoard board;
  board.emulator.add_breakpoint(head);
  ASSERT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  ASSERT_EQ(board.emulator.run_until(reference.emulator.seconds()).kind, emu::StopKind::time_limit);
  ASSERT_EQ(board.emulator.reg(emu::Reg::pc), head) << "the slice ends at the loop's head";
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  EXPECT_EQ(board.emulator.reg(emu::Reg::pc), head);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 1u) << "no pass ran";
  EXPECT_EQ(board.emulator.cycles(), at);
  // Told to, a run goes past a breakpoint it did not stop at.
  board.emulator.step();
  board.emulator.set_reg(emu::Reg::pc, head);
  board.emulator.pass_breakpoint_here();
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 3u) << "the adds again, and a whole pass";
}

// A loop at kCounter that counts r0 from 1 to 3 (three passes), storing each count at kCount and
// reading the word after it, in one block with a flash wait state (the default timings): movs r0,#0
// at the end of the literal load ldr r1,=kCount; then adds r0,#1; str r0,[r1]; ldr r2,[r1,#4]; cmp
// r0,#3; bne; bkpt.
constexpr uint32_t kCounter = 0x200;
constexpr uint32_t kStore = kCounter + 6;
constexpr uint32_t kLoad = kCounter + 8;
constexpr uint32_t kCount = 0x20000100u;
const std::vector<uint16_t> kCounting = {0x4903, 0x2000, 0x3001, 0x6008, 0x684A,
                                         0x2803, 0xD1FA, 0xBE00, 0x0100, 0x2000};

struct CountingBoard : test::Board {
  CountingBoard() {
    test::FlashProgram program;
    program.reset_entry = kCounter;
    program.pieces[kCounter] = kCounting;
    program.write(*port);
    emulator.reset();
  }
  // Where a breakpoint at `address` first stops the run: the cycles there.
  static uint64_t cycles_at(uint32_t address) {
    CountingBoard board;
    board.emulator.add_breakpoint(address);
    EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
    return board.emulator.cycles();
  }
};

TEST(Debugging, AWatchpointStopsBeforeTheInstructionThatTouchesItWithItsCyclesExact) {
  CountingBoard board;
  const uint32_t paint = board.emulator.config().stack_paint;
  ASSERT_TRUE(board.emulator.add_watchpoint(kCount, 4, emu::WatchKind::write));
  const emu::Stop stop = board.emulator.run_until(1.0);
  ASSERT_EQ(stop.kind, emu::StopKind::watchpoint) << stop.detail;
  EXPECT_EQ(stop.pc, kStore);
  EXPECT_EQ(board.emulator.reg(emu::Reg::pc), kStore);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 1u) << "the adds before it ran";
  EXPECT_EQ(board.word(kCount), paint) << "the store did not";
  EXPECT_EQ(board.emulator.cycles(), CountingBoard::cycles_at(kStore))
      << "charged as the block charges the instructions before the store";
  const emu::WatchHit& hit = board.emulator.watch_hit();
  EXPECT_EQ(hit.address, kCount);
  EXPECT_EQ(hit.length, 4u);
  EXPECT_EQ(hit.access, kCount);
  EXPECT_TRUE(hit.write);
  // A step makes the store, charged as in the block, and does not stop at it again.
  EXPECT_EQ(board.emulator.step().kind, emu::StopKind::step);
  EXPECT_EQ(board.emulator.reg(emu::Reg::pc), kLoad);
  EXPECT_EQ(board.word(kCount), 1u);
  EXPECT_EQ(board.emulator.cycles(), CountingBoard::cycles_at(kLoad));
  // The next pass's store stops the run again; resuming makes it.
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::watchpoint);
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 2u);
  EXPECT_EQ(board.word(kCount), 1u);
  board.emulator.remove_watchpoint(kCount, 4, emu::WatchKind::write);
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint) << "the BKPT";
  EXPECT_EQ(board.word(kCount), 3u);
}

TEST(Debugging, ReadAndAccessWatchpointsStopAtTheLoadsAndStoresTheyWatch) {
  struct Case {
    const char* what;
    uint32_t address, length;
    emu::WatchKind kind;
    std::vector<uint32_t> stops;  // the pcs the run stops at, in order
  };
  const Case cases[] = {
      {"read of the word after the count",
       kCount + 4,
       4,
       emu::WatchKind::read,
       {kLoad, kLoad, kLoad}},
      {"read of the count", kCount, 4, emu::WatchKind::read, {}},
      {"both words",
       kCount,
       8,
       emu::WatchKind::access,
       {kStore, kLoad, kStore, kLoad, kStore, kLoad}},
      {"a byte of the count", kCount + 3, 1, emu::WatchKind::write, {kStore, kStore, kStore}},
      {"the literal in flash", kCounter + 16, 4, emu::WatchKind::read, {kCounter}},
  };
  for (const Case& c : cases) {
    CountingBoard board;
    ASSERT_TRUE(board.emulator.add_watchpoint(c.address, c.length, c.kind)) << c.what;
    std::vector<uint32_t> stops;
    for (emu::Stop stop = board.emulator.run_until(1.0); stop.kind == emu::StopKind::watchpoint;
         stop = board.emulator.run_until(1.0)) {
      stops.push_back(stop.pc);
      if (stop.pc == kLoad) {
        // The load has not run: a step makes it.
        board.emulator.set_reg(emu::Reg::r2, 0);
        board.emulator.step();
        EXPECT_EQ(board.emulator.reg(emu::Reg::r2), board.emulator.config().stack_paint) << c.what;
      }
      ASSERT_LE(stops.size(), c.stops.size()) << c.what;
    }
    EXPECT_EQ(stops, c.stops) << c.what;
    EXPECT_EQ(board.emulator.reg(emu::Reg::r1), kCount) << c.what;
  }
}

TEST(Debugging, WatchpointsLieInFlashOrSramAndLeaveNoTraceWhenRemoved) {
  CountingBoard board;
  EXPECT_FALSE(board.emulator.add_watchpoint(0x40048000u, 4, emu::WatchKind::read)) << "a register";
  EXPECT_FALSE(
      board.emulator.add_watchpoint(emu::kSramBase + emu::kSramSize - 2, 4, emu::WatchKind::write))
      << "past the end of SRAM";
  EXPECT_FALSE(board.emulator.add_watchpoint(kCount, 0, emu::WatchKind::write));
  EXPECT_FALSE(board.emulator.add_watchpoint(0xFFFFFFFEu, 4, emu::WatchKind::access));
  ASSERT_TRUE(board.emulator.add_watchpoint(kCount, 8, emu::WatchKind::access));
  ASSERT_TRUE(board.emulator.add_watchpoint(kCounter + 16, 4, emu::WatchKind::read));
  board.emulator.remove_watchpoint(kCount, 8, emu::WatchKind::access);
  board.emulator.remove_watchpoint(kCounter + 16, 4, emu::WatchKind::read);
  // Nothing watched: the run goes through to the BKPT in the cycles of a run never watched.
  const emu::Stop stop = board.emulator.run_until(1.0);
  EXPECT_EQ(stop.kind, emu::StopKind::breakpoint) << stop.detail;
  EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 3u);
  EXPECT_EQ(board.emulator.cycles(), CountingBoard::cycles_at(kCounter + 14));

  // Set after the loop has read its page, a read watchpoint stops the next pass at its load;
  // removed, it stops nothing more.
  CountingBoard later;
  later.emulator.add_breakpoint(kLoad + 2);
  ASSERT_EQ(later.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  later.emulator.remove_breakpoint(kLoad + 2);
  ASSERT_TRUE(later.emulator.add_watchpoint(kCount + 4, 4, emu::WatchKind::read));
  EXPECT_EQ(later.emulator.run_until(1.0).kind, emu::StopKind::watchpoint);
  EXPECT_EQ(later.emulator.reg(emu::Reg::pc), kLoad);
  EXPECT_EQ(later.emulator.reg(emu::Reg::r0), 2u);
  later.emulator.remove_watchpoint(kCount + 4, 4, emu::WatchKind::read);
  EXPECT_EQ(later.emulator.run_until(1.0).kind, emu::StopKind::breakpoint) << "the BKPT";
  EXPECT_EQ(later.emulator.reg(emu::Reg::r0), 3u);
}

TEST(Debugging, AnErasedSectorReadsErasedAndNewCodeWrittenThereRuns) {
  CountingBoard board;
  const uint32_t sector = board.emulator.flash_sector_size();
  ASSERT_EQ(kCounter % sector, 0u);
  ASSERT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  EXPECT_FALSE(board.emulator.erase_flash(kCounter + 2, sector)) << "not at a sector's start";
  EXPECT_FALSE(board.emulator.erase_flash(kCounter, sector + 2)) << "not whole sectors";
  EXPECT_FALSE(board.emulator.erase_flash(emu::kFlashSize - sector, 2 * sector)) << "past the end";
  ASSERT_TRUE(board.emulator.erase_flash(kCounter, sector));
  EXPECT_EQ(board.word(kCounter), 0xFFFFFFFFu);
  EXPECT_EQ(board.word(kCounter + sector - 4), 0xFFFFFFFFu);
  EXPECT_EQ(board.word(0), 0x20001000u) << "the vector table's sector is kept";
  // The program again, counting to 5 now (cmp r0,#5).
  std::vector<uint16_t> counting = kCounting;
  counting[5] = 0x2805;
  std::vector<uint8_t> bytes;
  for (uint16_t h : counting) {
    bytes.push_back(static_cast<uint8_t>(h));
    bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  ASSERT_TRUE(board.emulator.write_memory(kCounter, bytes));
  board.emulator.reset();
  EXPECT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
  EXPECT_EQ(board.word(kCount), 5u);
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
