// UART driver and UART model: opening a module, the bit-rate divisor, sending and its timing on
// the wire, the receive functions and their poll budgets, the interrupt switches, and the model's
// status flags and interrupt request.
#include <cstring>
#include <string>
#include <vector>

#include "KEA_uart.h"
#include "test_support.h"

namespace {

constexpr uint32_t kPinsel1 = 0x40048010u;
constexpr uint32_t kScgc = 0x40048014u;

uint32_t base_of(UARTn_e uart) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(uart)); }
uint8_t peek8(UARTn_e uart, uint32_t offset) {
  return static_cast<uint8_t>(sim::peek(base_of(uart) + offset, 1));
}
void poke8(UARTn_e uart, uint32_t offset, uint8_t value) {
  sim::poke(base_of(uart) + offset, 1, value);
}
constexpr uint32_t kBdh = 0, kBdl = 1, kC1 = 2, kC2 = 3, kS1 = 4, kD = 7;
constexpr uint8_t kS1Or = 0x08;

// Bus cycles of one 8N1 character at 115200 baud on a 40 MHz bus: 16 x SBR 22 x 10 bits.
constexpr uint64_t kFrame115200 = 16 * 22 * 10;

class UartTest : public test::SimTest {
 protected:
  void SetUp() override { restart(); }
  // A fresh chip as the fixture makes it: reset, watchdog off, clocks up.
  void restart() {
    SimTest::SetUp();
    start_clocks();
  }
  void TearDown() override {
    for (int n = 0; n < 3; ++n) sim::uart_sink(n, nullptr);  // sinks outlive reset
  }
};

// Polls of a receive call, read back from the access log of UART0.
struct Polls {
  int empty = 0;             // status reads that found nothing
  int data = 0;              // data register reads
  int empty_after_last = 0;  // empty status reads after the last data read
};
Polls polls(const std::vector<sim::Access>& log) {
  Polls p;
  for (const auto& a : log) {
    if (a.write) continue;
    if (a.address == UART0_BASE + kS1 && (a.value & UART_S1_RDRF) == 0) {
      ++p.empty;
      ++p.empty_after_last;
    } else if (a.address == UART0_BASE + kD) {
      ++p.data;
      p.empty_after_last = 0;
    }
  }
  return p;
}

// Names parameterised cases after their row.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

// ---- uart_init --------------------------------------------------------------------------

struct InitCase {
  const char* name;
  UARTn_e uart;
  int n;
  std::vector<std::string> routing;  // writes before the module's own registers
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class UartInit : public UartTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(UartInit, RoutesGatesAndOpensTheModuleKeepingOtherBits) {
  const InitCase& c = GetParam();
  sim::poke(kPinsel1, 4, SIM_PINSEL1_UART1PS | SIM_PINSEL1_UART2PS);  // both on their other pins
  poke8(c.uart, kBdh, 0xE3);  // LBKDIE, RXEDGIE, SBNS and an old divisor
  poke8(c.uart, kC1, 0x13);   // 9 bits, parity
  poke8(c.uart, kC2, 0xE4);   // every interrupt enable and the receiver
  sim::log_start();
  uart_init(c.uart, 115200);
  const std::string m = std::string("UART") + std::to_string(c.n);
  std::vector<std::string> expected = c.routing;
  for (const char* w : {".C2=0xE0", ".C1=0x0", ".BDH=0xE0", ".BDL=0x16", ".C2=0xEC"}) {
    expected.push_back(m + w);
  }
  EXPECT_EQ(test::writes(sim::log_take()), expected);

  // The module sends on its own line.
  uart_putchar(c.uart, 'k');
  sim::run_ms(1);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(sim::uart_take(n), n == c.n ? "k" : "") << "UART" << n;
}

INSTANTIATE_TEST_SUITE_P(
    UartModules, UartInit,
    ::testing::Values(InitCase{"UART0",
                               UART0,
                               0,
                               {"PORT.PUE0=0x100008", "PORT.PUE0=0x10000C", "SIM.PINSEL0=0x80",
                                "SIM.SCGC=0x103000"}},
                      InitCase{"UART1", UART1, 1, {"SIM.PINSEL1=0x2000", "SIM.SCGC=0x203000"}},
                      InitCase{"UART2", UART2, 2, {"SIM.PINSEL1=0x1000", "SIM.SCGC=0x403000"}}),
    case_name<InitCase>);

TEST_F(UartTest, InitOfAnUnknownHandleTouchesNothing) {
  sim::log_start();
  uart_init(reinterpret_cast<UARTn_e>(static_cast<uintptr_t>(0x4006D000u)), 115200);
  uart_init(nullptr, 115200);
  EXPECT_TRUE(sim::log_take().empty());
  EXPECT_EQ(sim::peek(kScgc, 4), 0x3000u);
}

// ---- Divisor ------------------------------------------------------------------------------

TEST_F(UartTest, DivisorIsBusOver16TimesBaudRoundedAndClamped) {
  struct Row {
    int bus_khz;
    uint32_t baud;
    uint16_t sbr;
  };
  const Row rows[] = {
      {40000, 115200, 22},  // 21.7 rounds up
      {40000, 57600, 43},  {40000, 38400, 65}, {40000, 9600, 260},
      {40000, 306, 8170},  {40000, 305, 8191},  // 8197 does not fit 13 bits
      {40000, 39, 8191},   {40000, 38, 8191},   // 65789 would wrap to 253 in 16 bits
      {40000, 1, 8191},    {40000, 0, 8191},    // no division by zero
      {40000, 2500000, 1}, {20000, 9600, 130},
  };
  for (const Row& r : rows) {
    bus_clk_khz = r.bus_khz;
    EXPECT_EQ(uart_sbr(r.baud), r.sbr) << "bus " << r.bus_khz << " kHz, " << r.baud << " baud";
  }
}

TEST_F(UartTest, DivisorNeverGrowsWithTheRate) {
  // A divisor that wrapped on narrowing would show up as a jump upwards somewhere.
  uint16_t previous = uart_sbr(1);
  for (uint32_t baud = 2; baud <= 200000; ++baud) {
    const uint16_t sbr = uart_sbr(baud);
    ASSERT_LE(sbr, previous) << baud << " baud";
    previous = sbr;
  }
}

TEST_F(UartTest, InitProgramsTheDivisorIntoBdhAndBdl) {
  struct Row {
    uint32_t baud;
    uint16_t sbr;
  };
  for (const Row r : {Row{115200, 22}, Row{9600, 260}, Row{300, 8191}, Row{20, 8191}}) {
    poke8(UART2, kBdh, 0xA0);
    uart_init(UART2, r.baud);
    EXPECT_EQ(peek8(UART2, kBdh), 0xA0 | (r.sbr >> 8)) << r.baud;
    EXPECT_EQ(peek8(UART2, kBdl), r.sbr & 0xFF) << r.baud;
  }
}

// ---- Sending ------------------------------------------------------------------------------

TEST_F(UartTest, SendersPutTheirBytesOnTheWire) {
  uart_init(UART0, 115200);
  const uint8_t buff[] = {'a', 0, 0xFF, 'b'};
  uart_putbuff(UART0, buff, sizeof buff);
  uart_putbuff(UART0, buff, 0);
  uart_putstr(UART0, reinterpret_cast<const uint8_t*>("str\0hidden"));
  uart_putstr(UART0, reinterpret_cast<const uint8_t*>(""));
  uart_putchar(UART0, '\n');
  sim::run_ms(1);
  EXPECT_EQ(sim::uart_take(0), std::string("a\0\xFF"
                                           "bstr\n",
                                           8));
}

TEST_F(UartTest, BytesLeaveBackToBackOneFrameApart) {
  struct Row {
    uint32_t baud;
    uint8_t bdh_extra;  // SBNS: two stop bits
    uint8_t c1;         // M: nine data bits
    uint64_t frame;     // bus cycles per character
  };
  const Row rows[] = {
      {115200, 0x00, 0x00, kFrame115200},  // 88 us
      {9600, 0x00, 0x00, 16 * 260 * 10},  {115200, 0x20, 0x00, 16 * 22 * 11},
      {115200, 0x00, 0x10, 16 * 22 * 11}, {115200, 0x20, 0x10, 16 * 22 * 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.baud << " baud, BDH |= " << int{r.bdh_extra} << ", C1 = " << int{r.c1});
    uart_init(UART0, r.baud);  // also the second time: a new rate
    poke8(UART0, kBdh, static_cast<uint8_t>((peek8(UART0, kBdh) & 0x1F) | r.bdh_extra));
    poke8(UART0, kC1, r.c1);
    std::vector<uint64_t> stop_bits;
    sim::uart_sink(0, [&](char) { stop_bits.push_back(sim::now_cycles()); });
    sim::log_start();
    uart_putstr(UART0, reinterpret_cast<const uint8_t*>("0123456789"));
    sim::run_ms(20);
    const auto data_writes = test::accesses_to(sim::log_take(), UART0_BASE + kD);
    sim::log_stop();
    sim::uart_sink(0, nullptr);
    EXPECT_EQ(sim::uart_take(0), "0123456789");
    ASSERT_EQ(stop_bits.size(), 10u);
    ASSERT_EQ(data_writes.size(), 10u);
    EXPECT_EQ(stop_bits[0] - data_writes[0].cycle, r.frame);
    for (size_t i = 1; i < stop_bits.size(); ++i) {
      EXPECT_EQ(stop_bits[i] - stop_bits[i - 1], r.frame) << "byte " << i;
    }
  }
  EXPECT_NEAR(static_cast<double>(kFrame115200) / sim::bus_hz(), 88e-6, 0.5e-6);
}

TEST_F(UartTest, PutcharWaitsForRoomInTheTransmitBuffer) {
  uart_init(UART0, 115200);
  uart_putchar(UART0, 'a');  // straight into the shift register
  uart_putchar(UART0, 'b');  // into the buffer
  const uint64_t before = sim::now_cycles();
  uart_putchar(UART0, 'c');  // must wait until 'a' is out
  EXPECT_GE(sim::now_cycles() - before, kFrame115200 - 20);
  sim::run_ms(1);
  EXPECT_EQ(sim::uart_take(0), "abc");
}

// ---- Receiving ----------------------------------------------------------------------------

TEST_F(UartTest, GetcharWaitsForEachByte) {
  uart_init(UART0, 115200);
  const uint64_t t0 = sim::now_cycles();
  sim::uart_give(0, "xy");
  char ch = 0;
  uart_getchar(UART0, &ch);
  EXPECT_EQ(ch, 'x');
  EXPECT_NEAR(static_cast<double>(sim::now_cycles() - t0), kFrame115200, 10);
  uart_getchar(UART0, &ch);
  EXPECT_EQ(ch, 'y');
  EXPECT_NEAR(static_cast<double>(sim::now_cycles() - t0), 2 * kFrame115200, 10);
}

TEST_F(UartTest, QuerycharTakesAByteOnlyWhenOneIsThere) {
  uart_init(UART0, 115200);
  char ch = 'z';
  EXPECT_EQ(uart_querychar(UART0, &ch), 0);
  EXPECT_EQ(ch, 0);

  sim::uart_give(0, "Q");
  sim::run_ms(1);
  ch = 'z';
  EXPECT_EQ(uart_querychar(UART0, &ch), 1);
  EXPECT_EQ(ch, 'Q');
  EXPECT_EQ(uart_querychar(UART0, &ch), 0);  // taken
  EXPECT_EQ(ch, 0);
}

TEST_F(UartTest, QueryReportsAByteWithoutTakingIt) {
  uart_init(UART0, 115200);
  EXPECT_EQ(uart_query(UART0), 0);
  sim::uart_give(0, "Q");
  sim::run_ms(1);
  sim::log_start();
  EXPECT_EQ(uart_query(UART0), 1);
  EXPECT_EQ(uart_query(UART0), 1);
  EXPECT_TRUE(test::accesses_to(sim::log_take(), UART0_BASE + kD).empty());
  char ch = 0;
  EXPECT_EQ(uart_querychar(UART0, &ch), 1);
  EXPECT_EQ(ch, 'Q');
}

TEST_F(UartTest, QuerystrStopsAtMaxLenAtAZeroOrAfterTheTimeOut) {
  struct Row {
    std::string given;
    uint32_t max_len;
    uint32_t length;
    int empty_after_last;  // 10000: ended by the time-out
    char next;             // the byte that is still to come, 0: none
  };
  const Row rows[] = {
      {"abcdef", 4, 4, 0, 'e'},                    // full: terminated, the rest left
      {std::string("ab\0cd", 5), 8, 2, 0, 'c'},    // a zero ends the string
      {"xy", 8, 2, 10000, 0},                      // silence after two bytes
      {"", 8, 0, 10000, 0},                        // nothing at all
      {"abcdefghijklmnopqrst", 32, 20, 10000, 0},  // the count starts again at every byte
      {"ab", 0, 0, 0, 'a'},  // no room for a character: only the terminator, nothing taken
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.given);
    restart();
    uart_init(UART0, 115200);
    sim::uart_give(0, r.given);
    char str[40];
    std::memset(str, '#', sizeof str);
    sim::log_start();
    const uint32_t length = uart_querystr(UART0, str, r.max_len);
    const Polls p = polls(sim::log_take());
    sim::log_stop();
    EXPECT_EQ(length, r.length);
    EXPECT_EQ(std::string(str, length), r.given.substr(0, length));
    EXPECT_EQ(str[length], 0);
    EXPECT_EQ(str[length + 1], '#');
    EXPECT_EQ(p.empty_after_last, r.empty_after_last);
    if (r.next != 0) {
      char ch = 0;
      uart_getchar(UART0, &ch);
      EXPECT_EQ(ch, r.next);
    }
  }
}

TEST_F(UartTest, QuerybuffTakesZeroBytesAsDataAndStopsAtMaxLen) {
  uart_init(UART0, 115200);
  sim::uart_give(0, std::string("a\0b\0cd", 6));
  char buff[8];
  std::memset(buff, '#', sizeof buff);
  sim::log_start();
  EXPECT_EQ(uart_querybuff(UART0, buff, 5), 5u);
  EXPECT_EQ(polls(sim::log_take()).empty_after_last, 0);  // returned at once
  sim::log_stop();
  EXPECT_EQ(std::string(buff, 5), std::string("a\0b\0c", 5));
  EXPECT_EQ(buff[5], '#');  // no terminator
  char ch = 0;
  uart_getchar(UART0, &ch);
  EXPECT_EQ(ch, 'd');
}

TEST_F(UartTest, QuerybuffSpendsOneBudgetOfEmptyPollsOverTheWholeCall) {
  uart_init(UART0, 115200);
  const std::string given = "abcdefghijklmnopqrst";  // about 1200 empty polls apart
  sim::uart_give(0, given);
  char buff[32];
  sim::log_start();
  const uint32_t count = uart_querybuff(UART0, buff, sizeof buff);
  const Polls p = polls(sim::log_take());
  sim::log_stop();
  EXPECT_EQ(p.empty, 10000);
  EXPECT_EQ(p.data, static_cast<int>(count));
  EXPECT_GT(count, 0u);
  EXPECT_EQ(std::string(buff, count), given.substr(0, count));
  ASSERT_LT(count, given.size());
  char ch = 0;
  uart_getchar(UART0, &ch);
  EXPECT_EQ(ch, given[count]);  // the rest is left on the line
}

TEST_F(UartTest, QuerybuffWithNothingArrivingTimesOut) {
  uart_init(UART0, 115200);
  char buff[4];
  sim::log_start();
  EXPECT_EQ(uart_querybuff(UART0, buff, sizeof buff), 0u);
  const Polls p = polls(sim::log_take());
  EXPECT_EQ(p.empty, 10000);
  EXPECT_EQ(p.data, 0);
}

// ---- Interrupt switches -------------------------------------------------------------------

struct IrqCase {
  const char* name;
  void (*fn)(UARTn_e);
  uint8_t c2_before;  // besides TE and RE
  bool line_before;
  uint8_t c2_after;
  bool line_after;
};

void PrintTo(const IrqCase& c, std::ostream* os) { *os << c.name; }

class UartIrqSwitch : public UartTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(UartIrqSwitch, SetsOrClearsItsEnableAndTheNvicLine) {
  const IrqCase& c = GetParam();
  __disable_irq();  // the requests of the enables would be taken at once
  const UARTn_e uarts[] = {UART0, UART1, UART2};
  const int irqs[] = {UART0_IRQn, UART1_IRQn, UART2_IRQn};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    uart_init(uarts[n], 115200);
    poke8(uarts[n], kC2, static_cast<uint8_t>(0x0C | c.c2_before));
    if (c.line_before) NVIC_EnableIRQ(static_cast<IRQn_Type>(irqs[n]));
    c.fn(uarts[n]);
    EXPECT_EQ(peek8(uarts[n], kC2), 0x0C | c.c2_after);
    EXPECT_EQ(sim::irq_enabled(irqs[n]), c.line_after);
    for (int other = 0; other < 3; ++other) {
      if (other != n) {
        EXPECT_FALSE(sim::irq_enabled(irqs[other])) << "UART" << other;
      }
    }
    NVIC_DisableIRQ(static_cast<IRQn_Type>(irqs[n]));
  }
}

constexpr uint8_t kTie = UART_C2_TIE, kTcie = UART_C2_TCIE, kRie = UART_C2_RIE;

INSTANTIATE_TEST_SUITE_P(
    UartIrqRules, UartIrqSwitch,
    ::testing::Values(
        IrqCase{"RxEnable", uart_rx_irq_en, kTcie, false, kTcie | kRie, true},
        IrqCase{"TxEnable", uart_tx_irq_en, kRie, false, kRie | kTie, true},
        IrqCase{"TxcEnable", uart_txc_irq_en, 0, false, kTcie, true},
        IrqCase{"RxDisableAlone", uart_rx_irq_dis, kRie, true, 0, false},
        IrqCase{"RxDisableKeepsLineForTcie", uart_rx_irq_dis, kRie | kTcie, true, kTcie, true},
        IrqCase{"RxDisableKeepsLineForTie", uart_rx_irq_dis, kRie | kTie, true, kTie, true},
        IrqCase{"TxDisableIgnoresTcie", uart_tx_irq_dis, kTie | kTcie, true, kTcie, false},
        IrqCase{"TxDisableKeepsLineForRie", uart_tx_irq_dis, kTie | kRie, true, kRie, true},
        IrqCase{"TxcDisableIgnoresTie", uart_txc_irq_dis, kTcie | kTie, true, kTie, false},
        IrqCase{"TxcDisableKeepsLineForRie", uart_txc_irq_dis, kTcie | kRie, true, kRie, true}),
    case_name<IrqCase>);

// ---- The model's flags and interrupt request ----------------------------------------------

TEST_F(UartTest, ModelTransmitFlagsFollowBufferAndShiftRegister) {
  uart_init(UART0, 115200);
  const auto s1 = [] { return peek8(UART0, kS1) & (UART_S1_TDRE | UART_S1_TC); };
  EXPECT_EQ(s1(), UART_S1_TDRE | UART_S1_TC);
  UART0->D.write('a');
  EXPECT_EQ(s1(), UART_S1_TDRE);  // 'a' shifting, buffer free
  UART0->D.write('b');
  EXPECT_EQ(s1(), 0);  // buffer full
  sim::run_ms(0.1);    // 'a' out, 'b' shifting
  EXPECT_EQ(sim::uart_take(0), "a");
  EXPECT_EQ(s1(), UART_S1_TDRE);
  sim::run_ms(0.1);
  EXPECT_EQ(sim::uart_take(0), "b");
  EXPECT_EQ(s1(), UART_S1_TDRE | UART_S1_TC);
}

TEST_F(UartTest, ModelReceiveFlagsAndOverrun) {
  uart_init(UART0, 115200);
  sim::uart_give(0, "xy");
  EXPECT_EQ(peek8(UART0, kS1) & UART_S1_RDRF, 0);
  sim::run_ms(0.1);  // 'x' in
  EXPECT_EQ(peek8(UART0, kS1) & (UART_S1_RDRF | kS1Or), UART_S1_RDRF);
  sim::run_ms(0.1);  // 'y' arrives while 'x' is unread: lost
  EXPECT_EQ(peek8(UART0, kS1) & (UART_S1_RDRF | kS1Or), UART_S1_RDRF | kS1Or);
  EXPECT_EQ(UART0->D.read(), 'x');
  EXPECT_EQ(peek8(UART0, kS1) & (UART_S1_RDRF | kS1Or), 0);
  sim::run_ms(1);
  EXPECT_EQ(peek8(UART0, kS1) & UART_S1_RDRF, 0);
}

TEST_F(UartTest, ModelReceivesOnlyWhileTheReceiverIsOn) {
  uart_init(UART0, 115200);
  UART0->C2.clear_bits(UART_C2_RE);
  sim::uart_give(0, "r");
  sim::run_ms(1);
  EXPECT_EQ(peek8(UART0, kS1) & UART_S1_RDRF, 0);
  UART0->C2.set_bits(UART_C2_RE);
  const uint64_t on = sim::now_cycles();
  char ch = 0;
  uart_getchar(UART0, &ch);
  EXPECT_EQ(ch, 'r');
  EXPECT_NEAR(static_cast<double>(sim::now_cycles() - on), kFrame115200, 10);
}

std::string handled;
const char* to_send = nullptr;
std::string sent_before_tc;

void rx_handler() {
  (void)UART0->S1.read();
  handled.push_back(static_cast<char>(UART0->D.read()));
}
void tx_handler() {
  if (*to_send != 0) {
    UART0->D.write(static_cast<uint8_t>(*to_send++));
  } else {
    uart_tx_irq_dis(UART0);
  }
}
void tc_handler() {
  sent_before_tc += sim::uart_take(0);
  uart_txc_irq_dis(UART0);
}

TEST_F(UartTest, ModelRequestsReachTheHandler) {
  test::VectorTable table;
  table.irq(UART0_IRQn, rx_handler).activate();
  uart_init(UART0, 115200);
  handled.clear();
  uart_rx_irq_en(UART0);
  sim::uart_give(0, "hi!");
  sim::run_ms(1);
  EXPECT_EQ(handled, "hi!");
  EXPECT_EQ(sim::exceptions_taken(16 + UART0_IRQn), 3u);
  EXPECT_EQ(peek8(UART0, kS1) & kS1Or, 0);

  uart_rx_irq_dis(UART0);
  table.irq(UART0_IRQn, tx_handler).activate();
  to_send = "by interrupt";
  uart_tx_irq_en(UART0);  // the buffer is empty: requested at once
  sim::run_ms(2);
  EXPECT_EQ(sim::uart_take(0), "by interrupt");
  EXPECT_EQ(peek8(UART0, kC2) & UART_C2_TIE, 0);
  EXPECT_FALSE(sim::irq_enabled(UART0_IRQn));

  table.irq(UART0_IRQn, tc_handler).activate();
  sent_before_tc.clear();
  const uint64_t taken = sim::exceptions_taken(16 + UART0_IRQn);
  uart_putchar(UART0, 'z');
  uart_txc_irq_en(UART0);  // complete only when the stop bit is out
  sim::run_ms(1);
  EXPECT_EQ(sent_before_tc, "z");
  EXPECT_EQ(sim::exceptions_taken(16 + UART0_IRQn), taken + 1);
}

}  // namespace
