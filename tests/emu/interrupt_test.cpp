// Interrupts of the image on the emulated core: a periodic timer interrupt arrives at its period
// and costs its handler plus the entry and the return, to the cycle; it is taken at the
// instruction boundary where it is requested, also while the core is busy; a handler that does
// not clear its flag loses the timer's later ticks, and the timer's model counts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cortex_m0plus.h"
#include "emu_support.h"

namespace {

constexpr int kPit0 = 16 + PIT_CH0_IRQn;
constexpr uint32_t kPeriodBus = 40000;  // 1 ms at the 40 MHz bus clock
constexpr uint64_t kPeriodCore = 2 * kPeriodBus;

struct Recorder : emu::Observer {
  struct Entry {
    int exception;
    uint64_t taken;
    uint64_t requested;
    bool masked;
    uint64_t returned = 0;
  };
  std::vector<Entry> entries;

  void exception_entered(int exception, uint64_t taken, uint64_t requested, bool masked,
                         unsigned cycles) override {
    entries.push_back({exception, taken, requested, masked});
    (void)cycles;
  }
  void exception_returned(int exception, uint64_t at, unsigned cycles) override {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->exception == exception && it->returned == 0) {
        it->returned = at;
        break;
      }
    }
    (void)cycles;
  }
};

struct PitBoard : test::Board {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  Recorder recorder;
  PitBoard() {
    EXPECT_EQ(boot(image).kind, emu::StopKind::time_limit);
    emulator.set_observer(&recorder);
  }
  uint64_t cycles_of_call(const char* function) {
    const uint64_t start = emulator.cycles();
    EXPECT_EQ(call(image, function).kind, emu::StopKind::returned);
    return emulator.cycles() - start;
  }
  void start_pit(bool clear_flag) {
    EXPECT_EQ(call(image, "emu_probe_pit_start", {kPeriodBus, clear_flag ? 1u : 0u}).kind,
              emu::StopKind::returned);
    recorder.entries.clear();
  }
  uint32_t ticks() { return word(image.at("emu_probe_ticks").address); }
};

TEST(Interrupts, APeriodicInterruptArrivesAtItsPeriodAndCostsItsHandlerPlusEntryAndReturn) {
  PitBoard board;
  board.start_pit(true);
  // The handler's own cost, called as a function with interrupts masked (its flag write needs
  // the timer's clock on).
  board.emulator.set_reg(emu::Reg::primask, 1);
  const uint64_t handler_body = board.cycles_of_call("emu_probe_pit_clearing");
  board.emulator.set_reg(emu::Reg::primask, 0);
  board.recorder.entries.clear();
  const uint32_t ticks_before = board.ticks();
  const uint64_t start = board.emulator.cycles();
  ASSERT_EQ(board.emulator.run_until(board.emulator.seconds() + 0.020).kind,
            emu::StopKind::time_limit);
  const auto& entries = board.recorder.entries;
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(board.ticks() - ticks_before, 20u);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    EXPECT_EQ(e.exception, kPit0);
    // The first request one period after the start, the others a period apart, exactly.
    if (i > 0) {
      EXPECT_EQ(e.requested - entries[i - 1].requested, kPeriodCore) << i;
    }
    EXPECT_GT(e.requested, start);
    // Taken at the end of the idle loop's pass (B . takes 2 cycles and a wait state).
    EXPECT_LE(e.taken - e.requested, 2u) << i;
    EXPECT_FALSE(e.masked);
    EXPECT_EQ(e.returned - e.taken, 15 + handler_body + 15) << i;
  }
}

TEST(Interrupts, ABusyCoreTakesTheInterruptAtTheInstructionItIsRequestedAt) {
  PitBoard board;
  board.start_pit(true);
  // About 15 ms of 32 single-cycle instructions and the loop's own three per pass.
  const uint32_t passes = 15 * 80000 / 36;
  ASSERT_EQ(board.call(board.image, "emu_probe_spin", {passes}).kind, emu::StopKind::returned);
  const auto& entries = board.recorder.entries;
  ASSERT_GE(entries.size(), 14u);
  for (const auto& e : entries) {
    // At most the rest of the instruction running when the request came (a taken branch: 2).
    EXPECT_LE(e.taken - e.requested, 1u) << "requested at " << e.requested;
    EXPECT_FALSE(e.masked);
  }
}

TEST(Interrupts, AHandlerThatLeavesItsFlagSetLosesTheTimersLaterTicks) {
  PitBoard board;
  board.start_pit(false);
  ASSERT_EQ(board.emulator.run_until(board.emulator.seconds() + 0.0105).kind,
            emu::StopKind::time_limit);
  // Ten expiries: the first is taken; the handler then runs again and again on the request
  // that stays up, and each of the nine later expiries finds the flag still set, one period
  // after the other.
  EXPECT_EQ(board.lost_ticks(), 9u);
  for (const emu::TimerLosses& l : board.port->lost_ticks()) {
    if (std::string(l.timer) != "PIT0") continue;
    ASSERT_EQ(l.count, 9u);
    EXPECT_EQ(l.last_cycle - l.first_cycle, 8 * kPeriodBus);
  }
  EXPECT_GT(board.ticks(), 1000u) << "the handler runs back to back";
  EXPECT_EQ(board.emulator.active_exceptions(), std::vector<int>{kPit0});
}

}  // namespace
