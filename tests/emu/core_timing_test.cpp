// Hand-written instruction sequences on the emulated core, counted to the cycle: the Cortex-M0+
// timings, flash wait states, exception entry and return, and the cost of a peripheral access.
// The opcodes are arm-none-eabi-as's output for the source in the comments, placed at 0x100.
#include <gtest/gtest.h>

#include "emu_support.h"

namespace {

constexpr uint32_t kCode = 0x100;

// clang-format off
const std::vector<uint16_t> kBlob = {
    // 0x100 A: movs r0,#0 ; movs r1,#3 ; 1: adds r0,#1 ; subs r1,#1 ; bne 1b ; bkpt
    0x2000, 0x2103, 0x3001, 0x3901, 0xD1FC, 0xBE00,
    // 0x10C B: ldr r2,=0x20000100 ; movs r1,#5 ; str r1,[r2] ; ldr r3,[r2] ; bl func ;
    //          muls r3,r1 ; bkpt
    0x4A05, 0x2105, 0x6011, 0x6813, 0xF000, 0xF802, 0x434B, 0xBE00,
    // 0x11C func: push {r4,lr} ; movs r4,#1 ; pop {r4,pc} ; (pad) ; .word 0x20000100
    0xB510, 0x2401, 0xBD10, 0x0000, 0x0100, 0x2000,
    // 0x128 C: ldr r0,=0x20000100 ; ldmia r0!,{r1,r2} ; stmia r0!,{r1,r2} ; cpsid i ;
    //          mrs r3,primask ; cpsie i ; dsb ; adr r1,2f ; adds r1,#1 ; blx r1 ; bkpt ;
    //          nop ; 2: nop ; bx lr ; .word 0x20000100
    0x4807, 0xC806, 0xC006, 0xB672, 0xF3EF, 0x8310, 0xB662, 0xF3BF, 0x8F4F, 0xA102, 0x3101,
    0x4788, 0xBE00, 0x46C0, 0x46C0, 0x4770, 0x0100, 0x2000,
    // 0x14C SVC: movs r0,#7 ; svc #0 ; adds r0,#1 ; bkpt ; 0x154 handler: adds r4,#10 ; bx lr
    0x2007, 0xDF00, 0x3001, 0xBE00, 0x340A, 0x4770,
    // 0x158 peripheral: ldr r2,=0x40048000 (SIM_SRSID) ; ldr r3,[r2] ; bkpt ; .word
    0x4A01, 0x6813, 0xBE00, 0x0000, 0x8000, 0x4004,
};
// clang-format on

struct Sequence {
  const char* what;
  uint32_t start;
  unsigned wait_states;
  uint64_t cycles;
  emu::Reg reg;
  uint32_t value;
};

TEST(CoreTiming, HandWrittenSequencesCostTheirCycles) {
  const Sequence cases[] = {
      // 1 + 1 + three passes of adds + subs (2) with bne taken twice (2) and not once (1).
      {"ALU loop", kCode, 0, 13, emu::Reg::r0, 3},
      // ldr literal 2, movs 1, str 2, ldr 2, bl 3, push {r4,lr} 3, movs 1, pop {r4,pc} 4,
      // muls 1.
      {"loads, stores, call and return", 0x10C, 0, 19, emu::Reg::r3, 25},
      // ldr 2, ldmia 3, stmia 3, cpsid 1, mrs 3, cpsie 1, dsb 3, adr 1, adds 1, blx 2, nop 1,
      // bx 2.
      {"multiple transfers, system instructions, blx", 0x128, 0, 23, emu::Reg::r3, 1},
      // movs 1, svc: entry 15, handler adds 1 and bx lr 2, return 15, adds 1. (The handler
      // works on r4: r0-r3 come back from the stacked frame.)
      {"SVC exception entry and return", 0x14C, 0, 35, emu::Reg::r4, 10},
      // ldr literal 2, ldr 2 plus 3 bus cycles of the peripheral bridge (core = bus at reset).
      {"peripheral access", 0x158, 0, 7, emu::Reg::r3, 0x06080082u},
      // One wait state: the reset entry's fetch 1; the first block (6 with its branch taken);
      // the loop block entered by a taken branch: 1 + 3 + 1, then 1 + 3 when it falls through.
      {"ALU loop, one wait state", kCode, 1, 16, emu::Reg::r0, 3},
  };
  for (const Sequence& c : cases) {
    emu::EmulatorConfig config;
    config.flash_wait_states = c.wait_states;
    test::Board board(config);
    test::FlashProgram program;
    program.reset_entry = c.start;
    program.vectors[emu::kSvCall] = 0x154;
    program.pieces[kCode] = kBlob;
    program.write(*board.port);
    board.emulator.reset();
    const emu::Stop stop = board.emulator.run_until(1.0);
    ASSERT_EQ(stop.kind, emu::StopKind::breakpoint) << c.what << ": " << stop.detail;
    EXPECT_EQ(board.emulator.cycles(), c.cycles) << c.what;
    EXPECT_EQ(board.emulator.reg(c.reg), c.value) << c.what;
  }
}

// A model's event inside a block (here the drive train's steps, which raise no interrupt)
// leaves the block's cost as the chip's, fetched in sequence: every pass of a loop costs the same
// however the events fall.
TEST(CoreTiming, ABlockCutAtAModelsEventCostsWhatItCostsWhole) {
  // 0x100: ldr r2,=0x20000100 ; ldr r1,=passes (literal at 0x114) ; 1: str r1,[r2] ;
  //        adds r0,#1 ; subs r1,#1 ; bne 1b ; bkpt ; (pad) ; .word 0x20000100 ; .word passes
  const auto cycles_of = [](uint32_t passes) {
    emu::EmulatorConfig config;
    config.flash_wait_states = 1;
    test::Board board(config);
    test::FlashProgram program;
    program.reset_entry = 0x100;
    program.pieces[0x100] = {0x4A03,
                             0x4904,
                             0x6011,
                             0x3001,
                             0x3901,
                             0xD1FB,
                             0xBE00,
                             0x0000,
                             0x0100,
                             0x2000,
                             static_cast<uint16_t>(passes),
                             static_cast<uint16_t>(passes >> 16)};
    program.write(*board.port);
    board.emulator.reset();
    const emu::Stop stop = board.emulator.run_until(1.0);
    EXPECT_EQ(stop.kind, emu::StopKind::breakpoint) << stop.detail;
    EXPECT_EQ(board.emulator.reg(emu::Reg::r0), passes);
    return board.emulator.cycles();
  };
  const uint64_t pass = cycles_of(4) - cycles_of(3);
  // 12,000 passes (84,000 cycles, short of the watchdog's time-out at reset) span eight of the
  // drive train's steps, each inside the loop's block.
  constexpr uint32_t kPasses = 12000;
  EXPECT_EQ(cycles_of(kPasses), cycles_of(3) + (kPasses - 3) * pass);
}

// Exception entry stacks eight words on an 8-byte aligned stack, marking a realignment in the
// stacked xPSR, and return restores every stacked register and the stack pointer.
TEST(CoreTiming, ExceptionEntryStacksAlignedFramesAndReturnRestoresThem) {
  for (const uint32_t stack_top : {0x20001000u, 0x20000FFCu}) {
    test::Board board;
    test::FlashProgram program;
    program.stack_top = stack_top;
    program.reset_entry = 0x14C;
    program.vectors[emu::kSvCall] = 0x200;
    program.pieces[kCode] = kBlob;
    // handler: mov r4, sp ; ldr r5, [sp, #28] (stacked xPSR) ; bx lr
    program.pieces[0x200] = {0x466C, 0x9D07, 0x4770};
    program.write(*board.port);
    board.emulator.reset();
    board.emulator.set_reg(emu::Reg::r12, 0x12121212u);
    ASSERT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::breakpoint);
    const bool realigned = (stack_top & 4u) != 0;
    EXPECT_EQ(board.emulator.reg(emu::Reg::r4), stack_top - 32 - (realigned ? 4 : 0));
    EXPECT_EQ((board.emulator.reg(emu::Reg::r5) >> 9) & 1u, realigned ? 1u : 0u);
    EXPECT_EQ(board.emulator.reg(emu::Reg::r5) & 0x3Fu, 0u) << "thread mode was interrupted";
    EXPECT_EQ(board.emulator.reg(emu::Reg::sp), stack_top);
    EXPECT_EQ(board.emulator.reg(emu::Reg::r12), 0x12121212u);
    EXPECT_EQ(board.emulator.reg(emu::Reg::r0), 8u) << "movs r0,#7 ; adds r0,#1 after return";
    EXPECT_TRUE(board.emulator.active_exceptions().empty());
    EXPECT_EQ(board.word(stack_top - 32 - (realigned ? 4 : 0) + 24), 0x150u)
        << "the stacked return address: the instruction after svc";
  }
}

// The core is a Cortex-M0 (ARMv6-M): a Thumb-2 instruction that an M3 or M33 would execute is
// undefined here and ends in the HardFault handler.
TEST(CoreTiming, Thumb2InstructionsAreUndefinedOnThisCore) {
  test::Board board;
  test::FlashProgram program;
  program.reset_entry = 0x100;
  program.vectors[emu::kHardFault] = 0x200;
  program.pieces[0x100] = {0xF240, 0x0001, 0xBE00};  // movw r0, #1 ; bkpt
  program.pieces[0x200] = {0xBE01};                  // bkpt #1
  program.write(*board.port);
  board.emulator.reset();
  const emu::Stop stop = board.emulator.run_until(1.0);
  EXPECT_EQ(stop.kind, emu::StopKind::breakpoint);
  EXPECT_EQ(board.emulator.reg(emu::Reg::pc), 0x200u);
  EXPECT_EQ(board.emulator.active_exceptions(), std::vector<int>{emu::kHardFault});
}

// A HardFault handler of its own that only waits ends the run at once, with the fault.
TEST(CoreTiming, AHardFaultHandlerThatIdlesEndsTheRun) {
  test::Board board;
  test::FlashProgram program;
  program.reset_entry = 0x100;
  program.vectors[emu::kHardFault] = 0x200;
  program.pieces[0x100] = {0xDE00};  // udf #0
  program.pieces[0x200] = {0xE7FE};  // b .
  program.write(*board.port);
  board.emulator.reset();
  const emu::Stop stop = board.emulator.run_until(10.0);
  EXPECT_EQ(stop.kind, emu::StopKind::fault_hook);
  EXPECT_EQ(stop.detail, "the HardFault handler loops (undefined instruction at 0x00000100)");
  EXPECT_LT(board.emulator.cycles(), 100u);
}

}  // namespace
