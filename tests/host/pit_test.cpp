// The periodic interrupt timer driver on the PIT and NVIC models: how a channel is programmed,
// when its interrupts arrive, how the two channels share one priority level, the busy-wait
// and the stopwatch.
#include <functional>
#include <string>
#include <vector>

#include "KEA_pit.h"
#include "KEA_uart.h"
#include "kea128_regs.h"
#include "test_support.h"

namespace {

constexpr uint64_t kBusPerMs = 40000;        // bus cycles per millisecond at 40 MHz
constexpr uint32_t kControlCnt = 40000 * 5;  // the system's 5 ms control cycle
constexpr uint32_t kUiCnt = 40000 * 100;     // and its 100 ms user-interface cycle
constexpr uint64_t kEntrySlack = 12;         // exception entry (8 bus cycles) and a little more
constexpr int kPit0Exception = 16 + PIT_CH0_IRQn;
constexpr int kPit1Exception = 16 + PIT_CH1_IRQn;

uint32_t address_of(const Reg<uint32_t>& reg) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&reg));
}
uint32_t cval(PITn_e n) { return address_of(PIT->CHANNEL[n].CVAL); }
uint32_t tctrl(PITn_e n) { return address_of(PIT->CHANNEL[n].TCTRL); }
uint32_t tflg(PITn_e n) { return address_of(PIT->CHANNEL[n].TFLG); }
uint32_t scgc() { return address_of(SIM->SCGC); }

bool is_pit(const sim::Access& a) { return a.address >= PIT_BASE && a.address < PIT_BASE + 0x120; }

// Bus cycle of the last write of `value` to `address` in the log.
uint64_t write_cycle(const std::vector<sim::Access>& log, uint32_t address, uint32_t value) {
  uint64_t cycle = 0;
  bool found = false;
  for (const auto& a : test::accesses_to(log, address)) {
    if (a.write && a.value == value) {
      cycle = a.cycle;
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no write of " << value << " to " << sim::register_name(address, 4);
  return cycle;
}

// One run of a test handler.
struct HandlerRun {
  int channel;
  uint64_t entry;           // bus cycle at entry
  uint64_t exit;            // bus cycle just before the flag is cleared
  std::vector<int> active;  // handlers running at entry, outermost first
};
std::vector<HandlerRun> runs;
uint32_t busy_core_cycles[2];  // how long each channel's handler keeps the core

// Handler of channel N: records its run, optionally keeps the core busy, and clears the flag
// as its last action.
template <int N>
void pit_handler() {
  const size_t i = runs.size();
  runs.push_back({N, sim::now_cycles(), 0, sim::active_exceptions()});
  if (busy_core_cycles[N] != 0) cpu_delay_cycles(busy_core_cycles[N]);
  runs[i].exit = sim::now_cycles();
  PIT->CHANNEL[N].TFLG.write(PIT_TFLG_TIF);
}

std::vector<int> channels_in_order() {
  std::vector<int> out;
  for (const HandlerRun& r : runs) out.push_back(r.channel);
  return out;
}

class PitTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    runs.clear();
    busy_core_cycles[0] = busy_core_cycles[1] = 0;
    vectors_.irq(PIT_CH0_IRQn, pit_handler<0>).irq(PIT_CH1_IRQn, pit_handler<1>).activate();
  }

 private:
  test::VectorTable vectors_;
};

TEST_F(PitTest, InitGatesLoadsStopsAndStartsWithInterruptLast) {
  // Another module's gate is on and must stay on.
  sim::poke(scgc(), 4, sim::peek(scgc(), 4) | SIM_SCGC_UART0);
  const uint32_t gates = sim::peek(scgc(), 4) | SIM_SCGC_PIT;
  char gate_write[32];
  std::snprintf(gate_write, sizeof gate_write, "SIM.SCGC=0x%X", gates);

  sim::log_start();
  pit_init(PIT0, kControlCnt);
  EXPECT_EQ(test::writes(sim::log_take()),
            (std::vector<std::string>{gate_write, "PIT.MCR=0x0", "PIT.LDVAL0=0x30D3F",
                                      "PIT.TFLG0=0x1", "PIT.TCTRL0=0x0", "PIT.TCTRL0=0x3"}));

  // Channel 1 taken over from a running stopwatch whose flag is up.
  pit_time_start(PIT1);
  sim::poke(tflg(PIT1), 4, PIT_TFLG_TIF);
  sim::log_start();
  pit_init(PIT1, kUiCnt);
  EXPECT_EQ(test::writes(sim::log_take()),
            (std::vector<std::string>{gate_write, "PIT.MCR=0x0", "PIT.LDVAL1=0x3D08FF",
                                      "PIT.TFLG1=0x1", "PIT.TCTRL1=0x0", "PIT.TCTRL1=0x3"}));
  EXPECT_EQ(sim::peek(tflg(PIT1), 4), 0u);
  EXPECT_EQ(sim::peek(tctrl(PIT1), 4), PIT_TCTRL_TIE | PIT_TCTRL_TEN);
  EXPECT_EQ(sim::peek(tctrl(PIT0), 4), PIT_TCTRL_TIE | PIT_TCTRL_TEN) << "channel 0 untouched";
}

// Every other start stops the channel and clears its flag before loading it, and writes TCTRL
// whole as the last step; each one takes over a channel that gives periodic interrupts.
TEST_F(PitTest, OtherOperationsStopClearAndLoadBeforeRestarting) {
  struct Case {
    const char* name;
    std::function<void()> op;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases = {
      {"pit_delay",
       [] { pit_delay(PIT1, 3); },
       {"SIM.SCGC=0x3002", "PIT.MCR=0x4", "PIT.TCTRL1=0x2", "PIT.LDVAL1=0x2", "PIT.TFLG1=0x1",
        "PIT.TCTRL1=0x2", "PIT.TCTRL1=0x1", "PIT.TFLG1=0x1"}},
      {"pit_time_start",
       [] { pit_time_start(PIT1); },
       {"SIM.SCGC=0x3002", "PIT.MCR=0x4", "PIT.TCTRL1=0x2", "PIT.LDVAL1=0xFFFFFFFF",
        "PIT.TFLG1=0x1", "PIT.TCTRL1=0x2", "PIT.TCTRL1=0x1"}},
      {"pit_close", [] { pit_close(PIT1); }, {"PIT.TFLG1=0x1", "PIT.TCTRL1=0x2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pit_init(PIT1, kUiCnt);
    sim::log_start();
    c.op();
    EXPECT_EQ(test::writes(sim::log_take()), c.writes);
  }
  // The module bits MDIS and FRZ are cleared by read-modify-write: reserved bit 2 kept.
  EXPECT_EQ(sim::peek(address_of(PIT->MCR), 4) & (PIT_MCR_MDIS | PIT_MCR_FRZ), 0u);
}

struct PeriodCase {
  const char* name;
  PITn_e channel;
  uint32_t cnt;
  double span_ms;
  size_t expected_runs;
};

class PitPeriodTest : public PitTest, public ::testing::WithParamInterface<PeriodCase> {};

// The n-th interrupt falls due n * cnt bus cycles after the channel started, and its handler is
// entered within the exception entry time of that.
TEST_P(PitPeriodTest, InterruptsFallDueEveryCntBusCycles) {
  const PeriodCase& c = GetParam();
  sim::log_start();
  pit_init(c.channel, c.cnt);
  const uint64_t start = write_cycle(sim::log_take(), tctrl(c.channel), 3);
  sim::log_stop();
  NVIC_EnableIRQ(c.channel == PIT0 ? PIT_CH0_IRQn : PIT_CH1_IRQn);

  sim::run_ms(c.span_ms);

  ASSERT_EQ(runs.size(), c.expected_runs);
  for (size_t k = 0; k < runs.size(); ++k) {
    const uint64_t due = start + (k + 1) * c.cnt;
    EXPECT_EQ(runs[k].channel, c.channel);
    EXPECT_GE(runs[k].entry, due) << "run " << k;
    EXPECT_LE(runs[k].entry, due + kEntrySlack) << "run " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Pit, PitPeriodTest,
                         ::testing::Values(PeriodCase{"Control5ms", PIT0, kControlCnt, 102.5, 20},
                                           PeriodCase{"Ui100ms", PIT1, kUiCnt, 1050, 10}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The system's two cycles: the 100 ms handler keeps the core for 7 ms, so the 5 ms channel
// falls due while it runs. Returns the bus cycle at which channel 0 started.
uint64_t run_both_cycles_with_slow_ui_handler() {
  busy_core_cycles[1] = 80000 * 7;
  sim::log_start();
  pit_init(PIT0, kControlCnt);
  const uint64_t start = write_cycle(sim::log_take(), tctrl(PIT0), 3);
  sim::log_stop();
  pit_init(PIT1, kUiCnt);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  NVIC_EnableIRQ(PIT_CH1_IRQn);
  sim::run_ms(112);
  return start;
}

const HandlerRun* first_run_of(int channel) {
  for (const HandlerRun& r : runs) {
    if (r.channel == channel) return &r;
  }
  return nullptr;
}

TEST_F(PitTest, ChannelsOfEqualPriorityNeverNest) {
  const uint64_t start = run_both_cycles_with_slow_ui_handler();

  const HandlerRun* ui = first_run_of(1);
  ASSERT_NE(ui, nullptr);
  uint64_t due = start;
  const HandlerRun* waited = nullptr;
  for (const HandlerRun& r : runs) {
    EXPECT_EQ(r.active.size(), 1u) << "channel " << r.channel << " entered at " << r.entry;
    if (r.channel != 0) continue;
    EXPECT_FALSE(r.entry > ui->entry && r.entry < ui->exit) << "control cycle inside the UI cycle";
    // Every control cycle is served, once, before the next one falls due.
    due += kControlCnt;
    EXPECT_GE(r.entry, due);
    EXPECT_LT(r.entry, due + kControlCnt);
    if (due > ui->entry && due < ui->exit) waited = &r;
  }
  EXPECT_GE(due, ui->exit) << "the run went past the UI cycle";
  // The control cycle that fell due during the UI cycle runs as soon as that handler returns.
  ASSERT_NE(waited, nullptr);
  EXPECT_LE(waited->entry - ui->exit, 3 * kEntrySlack);
}

TEST_F(PitTest, MoreUrgentChannelPreemptsTheOther) {
  NVIC_SetPriority(PIT_CH1_IRQn, 1);
  EXPECT_EQ(sim::peek(address_of(NVIC->IPR[5]), 4), 0x40000000u) << "IRQ 23 is byte 3 of IPR5";

  run_both_cycles_with_slow_ui_handler();

  const HandlerRun* ui = first_run_of(1);
  ASSERT_NE(ui, nullptr);
  const HandlerRun* nested = nullptr;
  for (const HandlerRun& r : runs) {
    if (r.channel == 0 && r.entry > ui->entry && r.entry < ui->exit) nested = &r;
  }
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->active, (std::vector<int>{kPit1Exception, kPit0Exception}));
}

TEST_F(PitTest, ChannelZeroIsServedFirstWhenBothAreDue) {
  pit_init(PIT1, kUiCnt);
  pit_init(PIT0, kUiCnt);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  NVIC_EnableIRQ(PIT_CH1_IRQn);

  // Both expire in the same bus cycle.
  sim::poke(cval(PIT0), 4, 1000);
  sim::poke(cval(PIT1), 4, 1000);
  sim::run_ms(1);
  ASSERT_EQ(channels_in_order(), (std::vector<int>{0, 1}));
  EXPECT_GT(runs[1].entry, runs[0].exit);

  // Channel 1 falls due first while interrupts are masked; both wait, channel 0 goes first.
  runs.clear();
  __disable_irq();
  sim::poke(cval(PIT1), 4, 100);
  sim::poke(cval(PIT0), 4, 2000);
  sim::run_ms(1);
  EXPECT_TRUE(sim::irq_pending(PIT_CH0_IRQn) && sim::irq_pending(PIT_CH1_IRQn));
  EXPECT_TRUE(runs.empty());
  __enable_irq();
  EXPECT_EQ(channels_in_order(), (std::vector<int>{0, 1}));
  for (const HandlerRun& r : runs) EXPECT_EQ(r.active.size(), 1u);
}

// pit_delay returns once cnt bus cycles have passed since the channel started, and leaves it
// counting without interrupts, even when it had been giving periodic interrupts.
TEST_F(PitTest, DelayWaitsCntCyclesAndLeavesTheChannelRunning) {
  struct Case {
    PITn_e channel;
    IRQn_Type irq;
    uint32_t cnt;
  };
  for (const Case& c : {Case{PIT0, PIT_CH0_IRQn, 1}, Case{PIT1, PIT_CH1_IRQn, 40000}}) {
    SCOPED_TRACE(c.cnt);
    pit_init(c.channel, kControlCnt);
    NVIC_EnableIRQ(c.irq);
    runs.clear();

    sim::log_start();
    pit_delay(c.channel, c.cnt);
    const auto log = sim::log_take();
    sim::log_stop();
    const uint64_t start = write_cycle(log, tctrl(c.channel), PIT_TCTRL_TEN);
    uint64_t seen = 0;
    for (const auto& a : test::accesses_to(log, tflg(c.channel))) {
      if (!a.write && a.cycle > start && (a.value & PIT_TFLG_TIF) != 0) {
        seen = a.cycle;
        break;
      }
    }
    ASSERT_NE(seen, 0u) << "the flag was never seen";
    EXPECT_GE(seen - start, c.cnt);
    EXPECT_LE(seen - start, c.cnt + 3) << "one flag poll is 3 bus cycles";

    // Two more periods: the channel keeps reloading, with its interrupt off.
    sim::run_ms(2.0 * c.cnt / kBusPerMs + 0.01);
    EXPECT_EQ(sim::peek(tctrl(c.channel), 4), PIT_TCTRL_TEN);
    EXPECT_EQ(sim::peek(tflg(c.channel), 4), PIT_TFLG_TIF) << "the channel kept reloading";
    EXPECT_TRUE(runs.empty()) << "no interrupt after the channel was taken over";
    pit_close(c.channel);
  }
}

TEST_F(PitTest, StopwatchCountsBusCyclesSinceStart) {
  sim::log_start();
  pit_time_start(PIT1);
  sim::run_ms(2.5);
  const uint32_t elapsed = pit_time_get(PIT1);
  const auto log = sim::log_take();
  sim::log_stop();

  const uint64_t start = write_cycle(log, tctrl(PIT1), PIT_TCTRL_TEN);
  const auto cval_reads = test::accesses_to(log, cval(PIT1));
  ASSERT_EQ(cval_reads.size(), 1u);
  EXPECT_EQ(elapsed, cval_reads[0].cycle - start);
  EXPECT_NEAR(elapsed, 2.5 * kBusPerMs, 10);
  EXPECT_EQ(sim::peek(tctrl(PIT1), 4), PIT_TCTRL_TEN) << "the stopwatch keeps running";

  // Read at the very start of the count.
  sim::poke(cval(PIT1), 4, 0xFFFFFFFFu);
  EXPECT_EQ(pit_time_get(PIT1), 0u);
}

TEST_F(PitTest, StopwatchMarksOverflowAndStops) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  const std::vector<Case> cases = {
      {"count ran past its range",
       [] {
         sim::poke(cval(PIT0), 4, 5);
         sim::run_ms(0.01);
       }},
      {"flag up, count mid-range",
       [] {
         sim::poke(cval(PIT0), 4, 0x80000000u);
         sim::poke(tflg(PIT0), 4, PIT_TFLG_TIF);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pit_time_start(PIT0);
    c.setup();
    EXPECT_EQ(pit_time_get(PIT0), PIT_TIME_OVERFLOW);
    EXPECT_EQ(sim::peek(tctrl(PIT0), 4) & PIT_TCTRL_TEN, 0u) << "stopped";
    EXPECT_EQ(sim::peek(tflg(PIT0), 4), 0u) << "flag cleared";
    const uint32_t frozen = sim::peek(cval(PIT0), 4);
    sim::run_ms(1);
    EXPECT_EQ(sim::peek(cval(PIT0), 4), frozen);
  }
}

// A stopwatch stopped at the last count of its range reads one less than the overflow mark.
TEST_F(PitTest, StopwatchFullRangeCountIsCappedBelowTheOverflowMark) {
  pit_time_start(PIT0);
  pit_close(PIT0);
  sim::poke(cval(PIT0), 4, 0);
  EXPECT_EQ(pit_time_get(PIT0), PIT_TIME_OVERFLOW - 1);
  sim::poke(cval(PIT0), 4, 1);
  EXPECT_EQ(pit_time_get(PIT0), PIT_TIME_OVERFLOW - 1);
}

TEST_F(PitTest, CloseEndsPeriodicInterrupts) {
  pit_init(PIT0, kControlCnt);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  sim::run_ms(11);
  ASSERT_EQ(runs.size(), 2u);

  // Closed with its flag up while interrupts are masked. With the flag down the request line
  // drops, so once the latched pending state is cleared nothing comes back, and the stopped
  // channel raises no new request.
  __disable_irq();
  sim::run_ms(5);
  ASSERT_TRUE(sim::irq_pending(PIT_CH0_IRQn));
  pit_close(PIT0);
  EXPECT_EQ(sim::peek(tflg(PIT0), 4), 0u);
  EXPECT_EQ(sim::peek(tctrl(PIT0), 4) & PIT_TCTRL_TEN, 0u);
  NVIC_ClearPendingIRQ(PIT_CH0_IRQn);
  __enable_irq();
  sim::run_ms(20);
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(PitTest, ZeroCountIsReportedBeforeTouchingTheTimer) {
  uart_init(UART0, 115200);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"pit_init", [] { pit_init(PIT0, 0); }},
      {"pit_delay", [] { pit_delay(PIT1, 0); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    sim::log_start();
    test::expect_assertion("Chip/src/KEA_pit.cpp", call);
    const auto log = sim::log_take();
    sim::log_stop();
    for (const auto& a : log) EXPECT_FALSE(is_pit(a)) << sim::register_name(a.address, a.width);
  }
}

TEST_F(PitTest, ChannelBeyondTheTwoIsRefusedBeforeTouchingTheTimer) {
  uart_init(UART0, 115200);
  sim::log_start();
  test::expect_assertion("Chip/src/KEA_pit.cpp", [] { pit_init(PIT_MAX, 100); });
  for (const auto& a : sim::log_take()) {
    EXPECT_FALSE(is_pit(a)) << sim::register_name(a.address, a.width);
  }
}

}  // namespace
