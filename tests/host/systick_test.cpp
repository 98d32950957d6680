// The SysTick driver on the SysTick, NVIC and SCB models: busy-waits in core cycles and
// milliseconds, and the periodic SysTick exception at the lowest priority.
#include <functional>
#include <string>
#include <vector>

#include "KEA_pit.h"
#include "KEA_systick.h"
#include "KEA_uart.h"
#include "kea128_regs.h"
#include "models.h"
#include "simulator.h"
#include "test_support.h"

namespace {

constexpr int kSysTickException = 15;
constexpr uint64_t kBusPerMs = 40000;  // 40 MHz bus, core at twice that
constexpr uint64_t kEntrySlack = 12;   // exception entry (8 bus cycles) and a little more

uint32_t address_of(const Reg<uint32_t>& reg) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&reg));
}
const uint32_t kCsr = address_of(SysTick->CSR);
const uint32_t kRvr = address_of(SysTick->RVR);
const uint32_t kShpr3 = address_of(SCB->SHPR3);

bool is_systick(const sim::Access& a) {
  return (a.address >= SysTick_BASE && a.address < SysTick_BASE + 0x10) || a.address == kShpr3;
}

// Bus cycles from the write that starts the counter (CSR = 5) to the first CSR read that shows
// COUNTFLAG.
uint64_t wait_cycles(const std::vector<sim::Access>& log) {
  uint64_t start = 0;
  for (const auto& a : test::accesses_to(log, kCsr)) {
    if (a.write && a.value == 5) start = a.cycle;
    if (!a.write && (a.value & SysTick_CSR_COUNTFLAG) != 0) return a.cycle - start;
  }
  ADD_FAILURE() << "COUNTFLAG was never read as set";
  return 0;
}

// Runs of the test handlers: which exception, when, and what was running at entry.
struct HandlerRun {
  int exception;
  uint64_t entry;
  uint64_t exit;
  std::vector<int> active;
};
std::vector<HandlerRun> runs;
uint32_t pit_busy_core_cycles;

void record_run(int exception, uint32_t busy_core_cycles) {
  const size_t i = runs.size();
  runs.push_back({exception, sim::now_cycles(), 0, sim::active_exceptions()});
  if (busy_core_cycles != 0) cpu_delay_cycles(busy_core_cycles);
  runs[i].exit = sim::now_cycles();
}
void systick_handler() { record_run(kSysTickException, 0); }
void pit0_handler() {
  record_run(16 + PIT_CH0_IRQn, pit_busy_core_cycles);
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
}

class SysTickTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    runs.clear();
    pit_busy_core_cycles = 0;
    vectors_.exception(kSysTickException, systick_handler)
        .irq(PIT_CH0_IRQn, pit0_handler)
        .activate();
  }

 private:
  test::VectorTable vectors_;
};

TEST_F(SysTickTest, DelayOfZeroTouchesNothing) {
  const uint64_t before = sim::now_cycles();
  sim::log_start();
  systick_delay(0);
  EXPECT_TRUE(sim::log_take().empty());
  EXPECT_EQ(sim::now_cycles(), before);
}

// The counter reloads with `time` itself, so the flag rises time + 1 core cycles after start.
TEST_F(SysTickTest, DelayWaitsTimeCoreCyclesAndLeavesTheCounterRunning) {
  sim::log_start();
  systick_delay(1000);
  const auto log = sim::log_take();
  sim::log_stop();
  EXPECT_EQ(test::writes(log), (std::vector<std::string>{"SysTick.CSR=0x0", "SysTick.RVR=0x3E8",
                                                         "SysTick.CVR=0x0", "SysTick.CSR=0x5"}));
  const uint64_t core_cycles = 2 * wait_cycles(log);
  EXPECT_GE(core_cycles, 1001u);
  EXPECT_LE(core_cycles, 1001u + 2) << "one flag poll is 1 bus cycle";

  // The longest delay, timed from outside: the log would hold millions of polls.
  const uint64_t before = sim::now_cycles();
  systick_delay(0xFFFFFF);
  const uint64_t core_elapsed = 2 * (sim::now_cycles() - before);
  EXPECT_GE(core_elapsed, 0x1000000u);
  EXPECT_LE(core_elapsed, 0x1000000u + 12) << "four register writes and one poll";

  const uint32_t current = sim::peek(address_of(SysTick->CVR), 4);
  sim::run_ms(0.01);
  EXPECT_EQ(sim::peek(kCsr, 4) & 0x7u, SysTick_CSR_CLKSOURCE | SysTick_CSR_ENABLE);
  EXPECT_NE(sim::peek(address_of(SysTick->CVR), 4), current) << "still counting";
}

TEST_F(SysTickTest, DelayMsReloadsOneMillisecondOfCoreCyclesPerStep) {
  for (uint32_t ms : {0u, 1u, 3u}) {
    SCOPED_TRACE(ms);
    const uint64_t before = sim::now_cycles();
    sim::log_start();
    systick_delay_ms(ms);
    const auto log = sim::log_take();
    sim::log_stop();
    const uint64_t elapsed = sim::now_cycles() - before;

    std::vector<uint32_t> reloads;
    for (const auto& a : test::accesses_to(log, kRvr)) {
      if (a.write) reloads.push_back(a.value);
    }
    EXPECT_EQ(reloads, std::vector<uint32_t>(ms, 80000u));
    EXPECT_GE(elapsed, ms * kBusPerMs);
    EXPECT_LE(elapsed, ms * (kBusPerMs + 10));
  }
}

TEST_F(SysTickTest, TimingDeliversPeriodicExceptionsAtTheLowestPriority) {
  // PendSV's priority byte shares the register and must be kept.
  NVIC_SetPriority(PendSV_IRQn, 1);
  sim::log_start();
  systick_timing(79999);  // every 80 000 core cycles: 1 ms
  const auto log = sim::log_take();
  sim::log_stop();
  EXPECT_EQ(test::writes(log),
            (std::vector<std::string>{"SysTick.RVR=0x1387F", "SCB.SHPR3=0xC0400000",
                                      "SysTick.CVR=0x0", "SysTick.CSR=0x7"}));
  uint64_t due = 0;
  for (const auto& a : test::accesses_to(log, kCsr)) due = a.cycle;

  sim::run_ms(10.5);
  ASSERT_EQ(runs.size(), 10u);
  EXPECT_EQ(sim::exceptions_taken(kSysTickException), 10u);
  for (const HandlerRun& r : runs) {
    due += kBusPerMs;
    EXPECT_EQ(r.active, std::vector<int>{kSysTickException});
    EXPECT_GE(r.entry, due);
    EXPECT_LE(r.entry, due + kEntrySlack);
  }
}

// With SysTick at level 3, an interrupt at level 2 is never preempted by it: ticks that fall due
// while that handler runs wait until it returns.
TEST_F(SysTickTest, TickWaitsForAMoreUrgentHandler) {
  NVIC_SetPriority(PIT_CH0_IRQn, 2);
  pit_busy_core_cycles = 80000 * 3;
  systick_timing(79999);
  pit_init(PIT0, 40000 * 5);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  sim::run_ms(12);

  const HandlerRun* pit = nullptr;
  for (const HandlerRun& r : runs) {
    if (r.exception != kSysTickException && pit == nullptr) pit = &r;
  }
  ASSERT_NE(pit, nullptr);
  bool waited = false;
  for (const HandlerRun& r : runs) {
    if (r.exception != kSysTickException) continue;
    EXPECT_EQ(r.active, std::vector<int>{kSysTickException}) << "tick at " << r.entry;
    if (r.entry >= pit->exit && r.entry - pit->exit <= 3 * kEntrySlack) waited = true;
  }
  EXPECT_TRUE(waited) << "no tick ran right after the PIT handler returned";
}

// An expiry that finds the SysTick exception still pending loses that tick, counted by the model;
// without TICKINT there is no exception to wait for and nothing is lost.
TEST_F(SysTickTest, ExpiriesWhileTheExceptionIsStillPendingAreLostTicks) {
  struct Case {
    const char* what;
    bool masked;  // PRIMASK keeps the exception pending
    bool tickint;
    uint64_t lost;  // of ten expiries
  };
  const Case cases[] = {
      {"answered", false, true, 0},
      {"masked", true, true, 9},
      {"no exception", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.masked) __disable_irq();
    systick_timing(79999);  // 1 ms
    if (!c.tickint) SysTick->CSR.clear_bits(SysTick_CSR_TICKINT);
    sim::run_ms(10.5);
    __enable_irq();
    sim::Chip& chip = sim::Simulator::current().chip();
    chip.sync();
    const sim::TickLosses& l = chip.systick().tick_losses();
    EXPECT_EQ(l.count, c.lost);
    if (c.lost > 0) {
      EXPECT_EQ(l.last_cycle - l.first_cycle, (c.lost - 1) * kBusPerMs);
    }
  }
}

TEST_F(SysTickTest, DelayEndsPeriodicTicks) {
  systick_timing(79999);
  sim::run_ms(2.5);
  ASSERT_EQ(runs.size(), 2u);
  systick_delay(1000);
  sim::run_ms(5);
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(SysTickTest, ReloadBeyond24BitsIsReportedBeforeTouchingTheTimer) {
  uart_init(UART0, 115200);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"systick_delay", [] { systick_delay(0x1000000); }},
      {"systick_timing", [] { systick_timing(0x1000000); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    sim::log_start();
    test::expect_assertion("Chip/src/KEA_systick.cpp", call);
    const auto log = sim::log_take();
    sim::log_stop();
    for (const auto& a : log) {
      EXPECT_FALSE(is_systick(a)) << sim::register_name(a.address, a.width);
    }
  }
}

}  // namespace
