// The cost decoder against the Cortex-M0+ timings, one encoding of every group (opcodes as
// arm-none-eabi-as assembles them), and whole blocks with flash wait states.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "thumb_costs.h"

namespace {

using emu::Access;
using emu::Flow;

struct Case {
  const char* text;
  uint16_t first;
  uint16_t second;
  unsigned length;
  unsigned cycles;  // a conditional branch: not taken
  unsigned taken_extra;
  Flow flow;
  Access access;
  unsigned transfers;
  bool writes_primask;
};

// clang-format off
const Case kCases[] = {
    {"lsls r0, r1, #2",    0x0088, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"adds r0, r1, r2",    0x1888, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"movs r0, #5",        0x2005, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"cmp r0, #5",         0x2805, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"ands r0, r1",        0x4008, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"muls r3, r1",        0x434B, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"add r0, r8",         0x4440, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"cmp r0, r8",         0x4540, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"mov r8, r0",         0x4680, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"nop (mov r8, r8)",   0x46C0, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"mov pc, lr",         0x46F7, 0, 2, 2, 0, Flow::ret,    Access::none,    0, false},
    {"add pc, r0",         0x4487, 0, 2, 2, 0, Flow::jump_indirect, Access::none, 0, false},
    {"bx lr",              0x4770, 0, 2, 2, 0, Flow::ret,    Access::none,    0, false},
    {"bx r3",              0x4718, 0, 2, 2, 0, Flow::jump_indirect, Access::none, 0, false},
    {"blx r3",             0x4798, 0, 2, 2, 0, Flow::call_indirect, Access::none, 0, false},
    {"ldr r0, [pc, #8]",   0x4802, 0, 2, 2, 0, Flow::next,   Access::literal, 1, false},
    {"ldr r0, [r1, r2]",   0x5888, 0, 2, 2, 0, Flow::next,   Access::memory,  1, false},
    {"str r0, [r1, #4]",   0x6048, 0, 2, 2, 0, Flow::next,   Access::memory,  1, false},
    {"ldrb r0, [r1, #1]",  0x7848, 0, 2, 2, 0, Flow::next,   Access::memory,  1, false},
    {"ldrh r0, [r1, #2]",  0x8848, 0, 2, 2, 0, Flow::next,   Access::memory,  1, false},
    {"str r0, [sp, #4]",   0x9001, 0, 2, 2, 0, Flow::next,   Access::stack,   1, false},
    {"ldr r0, [sp, #4]",   0x9801, 0, 2, 2, 0, Flow::next,   Access::stack,   1, false},
    {"adr r0, +8",         0xA002, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"add r0, sp, #8",     0xA802, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"add sp, #8",         0xB002, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"sub sp, #8",         0xB082, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"sxtb r0, r1",        0xB248, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"uxth r0, r1",        0xB288, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"push {r4, r5, lr}",  0xB530, 0, 2, 4, 0, Flow::next,   Access::stack,   3, false},
    {"push {r4}",          0xB410, 0, 2, 2, 0, Flow::next,   Access::stack,   1, false},
    {"pop {r4, r5, pc}",   0xBD30, 0, 2, 5, 0, Flow::ret,    Access::stack,   3, false},
    {"pop {r4, r5}",       0xBC30, 0, 2, 3, 0, Flow::next,   Access::stack,   2, false},
    {"stmia r0!, {r1-r3}", 0xC00E, 0, 2, 4, 0, Flow::next,   Access::memory,  3, false},
    {"ldmia r0!, {r1, r2}",0xC806, 0, 2, 3, 0, Flow::next,   Access::memory,  2, false},
    {"ldmia r1!, {r0}",    0xC901, 0, 2, 2, 0, Flow::next,   Access::memory,  1, false},
    {"cpsid i",            0xB672, 0, 2, 1, 0, Flow::next,   Access::none,    0, true},
    {"cpsie i",            0xB662, 0, 2, 1, 0, Flow::next,   Access::none,    0, true},
    {"rev r0, r1",         0xBA08, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"nop",                0xBF00, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"wfi",                0xBF30, 0, 2, 1, 0, Flow::next,   Access::none,    0, false},
    {"svc #1",             0xDF01, 0, 2, 0, 0, Flow::exception, Access::none, 0, false},
    {"bkpt #1",            0xBE01, 0, 2, 0, 0, Flow::exception, Access::none, 0, false},
    {"udf #1",             0xDE01, 0, 2, 0, 0, Flow::exception, Access::none, 0, false},
    {"beq +8",             0xD002, 0, 2, 1, 1, Flow::cond_branch, Access::none, 0, false},
    {"b +8",               0xE002, 0, 2, 2, 0, Flow::branch, Access::none,    0, false},
    {"bl +8",              0xF000, 0xF802, 4, 3, 0, Flow::call, Access::none, 0, false},
    {"mrs r0, primask",    0xF3EF, 0x8010, 4, 3, 0, Flow::next, Access::none, 0, false},
    {"msr primask, r0",    0xF380, 0x8810, 4, 3, 0, Flow::next, Access::none, 0, true},
    {"msr control, r0",    0xF380, 0x8814, 4, 3, 0, Flow::next, Access::none, 0, false},
    {"dsb",                0xF3BF, 0x8F4F, 4, 3, 0, Flow::next, Access::none, 0, false},
    {"dmb",                0xF3BF, 0x8F5F, 4, 3, 0, Flow::next, Access::none, 0, false},
    {"isb",                0xF3BF, 0x8F6F, 4, 3, 0, Flow::next, Access::none, 0, false},
    {"udf.w",              0xF7F0, 0xA000, 4, 0, 0, Flow::exception, Access::none, 0, false},
    {"cbz (not ARMv6-M)",  0xB100, 0, 2, 0, 0, Flow::exception, Access::none, 0, false},
};
// clang-format on

TEST(ThumbCosts, EveryEncodingGroupCostsWhatTheCoreTakes) {
  for (const Case& c : kCases) {
    const emu::Instruction i = emu::decode(c.first, c.second);
    EXPECT_EQ(i.length, c.length) << c.text;
    EXPECT_EQ(i.cycles, c.cycles) << c.text;
    EXPECT_EQ(i.taken_extra, c.taken_extra) << c.text;
    EXPECT_EQ(i.flow, c.flow) << c.text;
    EXPECT_EQ(i.access, c.access) << c.text;
    EXPECT_EQ(i.transfers, c.transfers) << c.text;
    EXPECT_EQ(i.writes_primask, c.writes_primask) << c.text;
  }
}

std::vector<uint8_t> bytes_of(std::initializer_list<uint16_t> halfwords) {
  std::vector<uint8_t> out;
  for (uint16_t h : halfwords) {
    out.push_back(static_cast<uint8_t>(h));
    out.push_back(static_cast<uint8_t>(h >> 8));
  }
  return out;
}

// A block's cost: its instructions, the fetch stalls the wait states leave, where its register-
// based transfers happen, and how it ends.
TEST(ThumbCosts, BlocksAddTheirInstructionsAndTheFetchStallsOfTheirMemory) {
  // ldr r3, [r2] ; adds r3, #1 ; str r3, [r2] ; subs r1, #1 ; bne back
  const std::vector<uint8_t> loop = bytes_of({0x6813, 0x3301, 0x6013, 0x3901, 0xD1FA});
  struct Expect {
    uint32_t address;
    unsigned wait_states;
    uint32_t cycles;
    uint32_t entry_stall;
  };
  const Expect cases[] = {
      // Zero wait states: 2 + 1 + 2 + 1 + 1 (not taken).
      {0x1000, 0, 7, 0},
      // One wait state, word aligned: each fetch word holds 3 or more cycles of work (ldr+adds,
      // str+subs), which cover the next fetch of 2 cycles.
      {0x1000, 1, 7, 1},
      // Starting at the second half of a word: the first word holds only ldr (2 cycles, enough),
      // the next adds+str, then subs+bne (1 + 1): covered as well.
      {0x1002, 1, 7, 1},
      // Two wait states: a fetch takes 3 cycles. Aligned: the words hold 3 (ldr, adds) and
      // 3 (str, subs) cycles: no stalls.
      {0x1000, 2, 7, 2},
      // Unaligned with two wait states: the first word holds only ldr (2): 1 stall cycle.
      {0x1002, 2, 8, 2},
  };
  for (const Expect& e : cases) {
    const emu::BlockCost b = emu::analyze_block(e.address, loop, emu::FetchTiming{e.wait_states});
    EXPECT_EQ(b.cycles, e.cycles) << "at " << e.address << ", " << e.wait_states << " ws";
    EXPECT_EQ(b.taken_extra, 1u);
    EXPECT_EQ(b.entry_stall, e.entry_stall);
    EXPECT_EQ(b.last_flow, Flow::cond_branch);
    EXPECT_TRUE(b.touches_memory);
  }
  const emu::BlockCost b = emu::analyze_block(0x1000, loop, emu::FetchTiming{0});
  EXPECT_EQ(b.starts, (std::vector<uint32_t>{0x1000, 0x1002, 0x1004, 0x1006, 0x1008}));
  EXPECT_EQ(b.before, (std::vector<uint32_t>{0, 2, 3, 5, 6, 7}));
  // The load's data phase in its second cycle, the store's in its second.
  EXPECT_EQ(b.transfer_at, (std::vector<uint32_t>{1, 4}));
}

TEST(ThumbCosts, ALoneBranchToItselfIsAnIdleLoopAndCallsEndBlocksAsCalls) {
  const emu::BlockCost idle = emu::analyze_block(0x200, bytes_of({0xE7FE}), emu::FetchTiming{1});
  EXPECT_TRUE(idle.self_loop);
  EXPECT_EQ(idle.cycles, 2u);
  const emu::BlockCost counting =
      emu::analyze_block(0x200, bytes_of({0x3901, 0xD1FD}), emu::FetchTiming{1});
  EXPECT_FALSE(counting.self_loop);
  // movs r0, #1 ; bl: the bl's second half comes with the next word, fetched while only the
  // movs (1 cycle) ran: one stall cycle at one wait state.
  const emu::BlockCost call =
      emu::analyze_block(0x200, bytes_of({0x2001, 0xF000, 0xF802}), emu::FetchTiming{1});
  EXPECT_EQ(call.last_flow, Flow::call);
  EXPECT_EQ(call.cycles, 1u + 1u + 3u);
  EXPECT_EQ(call.size, 6u);
}

}  // namespace
