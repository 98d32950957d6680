// The host build's core: how interrupts reach their handlers, how the bus refuses accesses the
// chip would fault on, and how the host stops a firmware that never returns.
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "KEA_uart.h"
#include "test_support.h"

namespace {

using test::SimTest;
using HostCore = test::SimTest;

// Handlers record the order they ran in, with the exceptions active at that moment.
std::vector<std::string> trace;

void record(const char* name) {
  std::string entry = name;
  for (int e : sim::active_exceptions()) entry += "/" + std::to_string(e);
  trace.push_back(entry);
}

void pend(IRQn_Type irq) { NVIC->ISPR.write(1u << irq); }

// Interrupt 20 preempts from inside interrupt 21's handler; 22 only pends there.
void on_irq20() { record("irq20"); }
void on_irq21() {
  record("irq21 begin");
  pend(static_cast<IRQn_Type>(20));
  pend(PIT_CH0_IRQn);
  record("irq21 end");
}
void on_pit0() { record("pit0"); }
void on_pit1() { record("pit1"); }
void on_systick() { record("systick"); }

// Each test activates a static table: the active table must outlive the deliveries.
class InterruptDelivery : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    trace.clear();
  }
};

TEST_F(InterruptDelivery, MoreUrgentPreemptsEqualWaitsForTheReturn) {
  static test::VectorTable table;
  table.irq(20, on_irq20).irq(21, on_irq21).irq(PIT_CH0_IRQn, on_pit0).activate();
  NVIC_SetPriority(static_cast<IRQn_Type>(20), 0);
  NVIC_SetPriority(static_cast<IRQn_Type>(21), 1);
  NVIC_SetPriority(PIT_CH0_IRQn, 1);
  for (int irq : {20, 21, 22}) NVIC_EnableIRQ(static_cast<IRQn_Type>(irq));
  pend(static_cast<IRQn_Type>(21));  // PRIMASK is clear after reset: taken at once
  const std::vector<std::string> expected = {"irq21 begin/37", "irq20/37/36", "irq21 end/37",
                                             "pit0/38"};
  EXPECT_EQ(trace, expected);
}

TEST_F(InterruptDelivery, MaskedInterruptsWaitAndTheLowestNumberGoesFirst) {
  static test::VectorTable table;
  table.irq(PIT_CH0_IRQn, on_pit0).irq(PIT_CH1_IRQn, on_pit1).exception(15, on_systick).activate();
  __disable_irq();
  NVIC_EnableIRQ(PIT_CH1_IRQn);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  pend(PIT_CH1_IRQn);
  pend(PIT_CH0_IRQn);
  SCB->ICSR.write(1u << 26);  // SysTick pending, at the same reset priority 0
  sim::run_ms(1);
  EXPECT_TRUE(trace.empty());
  __enable_irq();
  const std::vector<std::string> expected = {"systick/15", "pit0/38", "pit1/39"};
  EXPECT_EQ(trace, expected);
}

TEST_F(InterruptDelivery, DisabledInterruptStaysPendingUntilEnabled) {
  static test::VectorTable table;
  table.irq(PIT_CH1_IRQn, on_pit1).activate();
  pend(PIT_CH1_IRQn);
  EXPECT_TRUE(sim::irq_pending(PIT_CH1_IRQn));
  EXPECT_TRUE(trace.empty());
  NVIC_EnableIRQ(PIT_CH1_IRQn);
  EXPECT_EQ(trace, std::vector<std::string>{"pit1/39"});
  EXPECT_FALSE(sim::irq_pending(PIT_CH1_IRQn));
}

TEST_F(InterruptDelivery, PriorityRegistersKeepTwoBitsAndTakeWordAccessesOnly) {
  NVIC_SetPriority(PIT_CH1_IRQn, 3);
  NVIC_SetPriority(PIT_CH0_IRQn, 1);
  EXPECT_EQ(sim::peek(0xE000E414u, 4), 0xC0400000u);  // IPR5: bytes of interrupts 22 and 23
  NVIC->IPR[5].write(0xFFFFFFFFu);
  EXPECT_EQ(sim::peek(0xE000E414u, 4), 0xC0C0C0C0u);
  auto* ipr5_byte = reinterpret_cast<Reg<uint8_t>*>(0xE000E416u);
  EXPECT_THROW(ipr5_byte->write(0x40), sim::BusFault);
}

// ---- The bus ------------------------------------------------------------------------------

TEST_F(HostCore, BusRefusesWhatTheChipWouldFaultOn) {
  struct Case {
    const char* what;
    std::function<void()> access;
  };
  const Case cases[] = {
      {"no module", [] { reg_block<Reg<uint32_t>>(0x40000000u)->read(); }},
      {"gated-off module", [] { UART1->S1.read(); }},
      {"wrong width", [] { reinterpret_cast<Reg<uint8_t>*>(0x400FF000u)->read(); }},
      {"store to flash", [] { reg_block<Reg<uint32_t>>(0x100u)->write(0); }},
      // The GPIO blocks through the single-cycle port fault as through the bridge.
      {"wrong width, FGPIO", [] { reinterpret_cast<Reg<uint8_t>*>(0xF8000000u)->read(); }},
      {"between two blocks, FGPIO", [] { reg_block<Reg<uint32_t>>(0xF8000020u)->read(); }},
      {"write between two blocks, FGPIO", [] { reg_block<Reg<uint32_t>>(0xF800005Cu)->write(1); }},
      {"beyond the blocks, FGPIO", [] { reg_block<Reg<uint32_t>>(0xF80000C0u)->read(); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.access(), sim::BusFault) << c.what;
}

TEST_F(HostCore, AccessesCostVirtualTime) {
  const uint64_t before = sim::now_cycles();
  for (int i = 0; i < 10; ++i) GPIOA->PDOR.read();
  EXPECT_EQ(sim::now_cycles() - before, 30u);
}

TEST_F(HostCore, ResetKeepsTheFlashAndRestartsTime) {
  const uint32_t printf_entry = sim::peek(0x1B0, 4);
  EXPECT_NE(printf_entry, 0xFFFFFFFFu);
  sim::run_ms(2);
  sim::reset();
  EXPECT_EQ(sim::now_cycles(), 0u);
  EXPECT_EQ(sim::peek(0x1B0, 4), printf_entry);
}

// ---- Stopping firmware that never returns -----------------------------------------------

TEST_F(HostCore, TimeLimitStopsABusyWait) {
  start_clocks();
  const double limit = sim::now_seconds() + 0.002;
  sim::set_time_limit(limit);
  // Nothing will ever be received: the wait has no time-out of its own.
  char c;
  EXPECT_THROW(uart_getchar(UART0, &c), sim::BusFault) << "UART0 is not clocked yet";
  uart_init(UART0, 115200);
  EXPECT_THROW(uart_getchar(UART0, &c), sim::TimeLimit);
  EXPECT_NEAR(sim::now_seconds(), limit, 1e-6);
}

TEST_F(HostCore, PassLimitStopsTheForegroundLoop) {
  sim::set_pass_limit(1000);
  const auto idle_for_ever = [] {
    for (;;) poll_point();
  };
  EXPECT_THROW(idle_for_ever(), sim::PassLimit);
  EXPECT_EQ(sim::foreground_passes(), 1000u);
}

TEST_F(HostCore, CatchHaltReturnsNormallyWithWhatUart0Sent) {
  start_clocks();
  uart_init(UART0, 115200);
  uart_putstr(UART0, reinterpret_cast<const uint8*>("before"));
  sim::run_ms(1);
  const sim::Halt halt = sim::catch_halt([] {
    uart_putstr(UART0, reinterpret_cast<const uint8*>("inside"));
    sim::run_ms(1);
  });
  EXPECT_FALSE(halt.halted);
  EXPECT_EQ(halt.uart0, "inside");
  EXPECT_EQ(sim::uart_take(0), "before");
}

TEST_F(HostCore, HaltInsideAHandlerUnwindsTheHandler) {
  start_clocks();
  uart_init(UART0, 115200);
  static test::VectorTable table;
  table.irq(PIT_CH0_IRQn, [] { gpio_set(PTA0, 1); }).activate();  // PTA0 is an input: fails
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  const sim::Halt halt = sim::catch_halt([] { pend(PIT_CH0_IRQn); });
  EXPECT_TRUE(halt.halted);
  EXPECT_EQ(test::assertion_report(halt.uart0).file, "Chip/src/KEA_gpio.cpp");
  EXPECT_TRUE(sim::active_exceptions().empty());
}

}  // namespace

namespace {

// A control-cycle-like handler that keeps the core busy for 3 ms of its 5 ms period.
int busy_ticks;
void busy_pit0() {
  ++busy_ticks;
  cpu_delay_cycles(3 * 80000);
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
}

TEST_F(HostCore, RunMsEndsOnTimeWhateverTheHandlersCost) {
  start_clocks();
  static test::VectorTable table;
  table.irq(PIT_CH0_IRQn, busy_pit0).activate();
  busy_ticks = 0;
  pit_init(PIT0, 200000);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  const double start = sim::now_seconds();
  sim::run_ms(10);
  EXPECT_EQ(busy_ticks, 2);
  // The second handler started at 10 ms and ran to its end: at most one handler past the end.
  EXPECT_LT(sim::now_seconds() - start, 0.0135);
  EXPECT_GE(sim::now_seconds() - start, 0.010);
}

}  // namespace
