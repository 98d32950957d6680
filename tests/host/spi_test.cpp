// SPI driver and SPI model: set-up and routing, the bit-rate encodings, the time a byte takes,
// the flag sequences, bit order and clock mode as a device sees them, the interrupt request, and
// refused arguments. The nRF24L01 model on SPI1 (chip select PTD3) is the device on the bus.
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_spi.h"
#include "sim_radio.h"
#include "test_support.h"

namespace {

constexpr const char* kUnit = "Chip/src/KEA_spi.cpp";
constexpr uint32_t kC1 = SPI1_BASE + 0, kS = SPI1_BASE + 3, kD = SPI1_BASE + 5;
constexpr uint8_t kNop = 0xFF, kStatusIdle = 0x0E;  // STATUS with nothing received or sent

std::vector<std::string> module_writes(const std::vector<sim::Access>& log, const char* module) {
  std::vector<std::string> out;
  for (const std::string& w : test::writes(log)) {
    if (w.rfind(module, 0) == 0 || w.rfind("SIM.", 0) == 0) out.push_back(w);
  }
  return out;
}

class Spi : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
  }
  // SPI1 to the radio, chip select as a GPIO output, deselected.
  static void open_radio_bus(uint32_t max_hz = 8000000) {
    spi_init(SPI_1, PTD0, max_hz);
    gpio_init(PTD3, GPO, 1);
  }
  // One command to the radio: chip select low around the bytes.
  static std::vector<uint8_t> radio(const std::vector<uint8_t>& out) {
    std::vector<uint8_t> in(out.size());
    gpio_set(PTD3, 0);
    spi_mosi(SPI_1, out.data(), in.data(), static_cast<uint32_t>(out.size()));
    gpio_set(PTD3, 1);
    return in;
  }
  static uint8_t status() { return static_cast<uint8_t>(sim::peek(kS, 1)); }
};

// ---- Set-up -------------------------------------------------------------------------------

TEST_F(Spi, InitGatesRoutesAndEnablesMasterModeZeroOnEitherRoute) {
  struct Case {
    SPIn_e module;
    PTXn_e sck;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {SPI_0,
       PTB2,
       {"SIM.SCGC=0x43000", "SIM.PINSEL0=0x0", "SPI0.C1=0x0", "SPI0.C2=0x0", "SPI0.BR=0x20",
        "SPI0.C1=0x50"}},
      {SPI_0,
       PTE0,
       {"SIM.SCGC=0x43000", "SIM.PINSEL0=0x40", "SPI0.C1=0x0", "SPI0.C2=0x0", "SPI0.BR=0x20",
        "SPI0.C1=0x50"}},
      {SPI_1,
       PTD0,
       {"SIM.SCGC=0x83000", "SIM.PINSEL1=0x0", "SPI1.C1=0x0", "SPI1.C2=0x0", "SPI1.BR=0x20",
        "SPI1.C1=0x50"}},
      {SPI_1,
       PTG4,
       {"SIM.SCGC=0x83000", "SIM.PINSEL1=0x800", "SPI1.C1=0x0", "SPI1.C2=0x0", "SPI1.BR=0x20",
        "SPI1.C1=0x50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SPI" << int{c.module} << " SCK pin " << int{c.sck});
    SimTest::SetUp();  // without UART0, whose gate would show in SCGC
    start_clocks();
    sim::log_start();
    EXPECT_EQ(spi_init(c.module, c.sck, 8000000), 6666666u);
    EXPECT_EQ(module_writes(sim::log_take(), c.module == SPI_0 ? "SPI0." : "SPI1."), c.expected);
  }
}

// The fastest rate not above the request: bus / ((SPPR + 1) x 2^(SPR + 1)) at a 40 MHz bus.
TEST_F(Spi, BaudCodeIsTheFastestRateNotAboveTheRequest) {
  struct Row {
    uint32_t max_hz;
    uint8_t br;
    uint32_t rate_hz;
  };
  const Row rows[] = {
      {40000000, 0x00, 20000000},  // /2, the fastest there is
      {20000000, 0x00, 20000000},  // exactly reached
      {19999999, 0x10, 10000000},  // needs /3, which no encoding gives: /4
      {8000000, 0x20, 6666666},    // /6
      {5000000, 0x30, 5000000},    // /8, the first of its encodings
      {1000000, 0x42, 1000000},    // /40 = 5 x 8
      {10000, 0x78, 9765},         // /4096, the slowest
      {1000, 0x78, 9765},          // slower than that: the slowest
      {0, 0x78, 9765},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.max_hz << " Hz");
    EXPECT_EQ(spi_baud_code(r.max_hz), r.br);
    EXPECT_EQ(spi_rate_hz(r.br), r.rate_hz);
  }
  EXPECT_EQ(spi_rate_hz(0x09), 0u) << "SPR 9 is reserved";
}

// ---- Transfers ------------------------------------------------------------------------------

TEST_F(Spi, TransferExchangesEveryByteWithTheSelectedDevice) {
  open_radio_bus();
  // STATUS comes back with the command byte, then CONFIG's and RX_ADDR_P0's reset values.
  EXPECT_EQ(radio({kNop}), (std::vector<uint8_t>{kStatusIdle}));
  EXPECT_EQ(radio({0x00, kNop}), (std::vector<uint8_t>{kStatusIdle, 0x08}));
  EXPECT_EQ(radio({0x0A, 0, 0, 0, 0, 0}),
            (std::vector<uint8_t>{kStatusIdle, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7}));
  // A null out sends 0xFF (NOP); a null in drops what comes back.
  gpio_set(PTD3, 0);
  uint8_t in = 0;
  spi_mosi(SPI_1, nullptr, &in, 1);
  gpio_set(PTD3, 1);
  EXPECT_EQ(in, kStatusIdle);
  const uint8_t write_rf_ch[] = {0x25, 0x4C};
  gpio_set(PTD3, 0);
  spi_mosi(SPI_1, write_rf_ch, nullptr, 2);
  gpio_set(PTD3, 1);
  EXPECT_EQ(sim::radio_register(0x05), (std::vector<uint8_t>{0x4C}));
  // Nobody selected: MISO is not driven and reads 1s; the radio keeps its state.
  uint8_t idle[2] = {};
  const uint8_t write_rf_ch_again[] = {0x25, 0x11};
  spi_mosi(SPI_1, write_rf_ch_again, idle, 2);
  EXPECT_EQ(idle[0], 0xFF);
  EXPECT_EQ(sim::radio_register(0x05), (std::vector<uint8_t>{0x4C}));
}

TEST_F(Spi, ByteTakesEightBitPeriodsAtTheProgrammedRate) {
  struct Row {
    uint32_t max_hz;
    uint64_t byte_cycles;
  };
  for (const Row& r : {Row{8000000, 8 * 6}, Row{1000000, 8 * 40}, Row{0, 8 * 4096}}) {
    SCOPED_TRACE(testing::Message() << r.max_hz << " Hz");
    open_radio_bus(r.max_hz);
    sim::log_start();
    radio({kNop});
    const std::vector<sim::Access> log = sim::log_take();
    uint64_t sent = 0, ended = 0;
    for (const sim::Access& a : log) {
      if (a.write && a.address == kD && sent == 0) sent = a.cycle;
      if (!a.write && a.address == kS && sent != 0 && ended == 0 && (a.value & SPI_S_SPRF)) {
        ended = a.cycle;
      }
    }
    ASSERT_NE(ended, 0u);
    EXPECT_GE(ended - sent, r.byte_cycles);
    EXPECT_LE(ended - sent, r.byte_cycles + 3) << "seen at the first poll after its end";
  }
}

// The family's flag sequences, which the driver follows: SPTEF cleared by reading S and then
// writing D, SPRF by reading S and then reading D. A write of D without the read of S is lost; a
// byte that ends while SPRF is still set is lost.
TEST_F(Spi, FlagSequencesAndLostBytes) {
  open_radio_bus();
  auto& regs = *reg_block<SPI_Type>(SPI1_BASE);
  gpio_set(PTD3, 0);
  regs.D.write(kNop);  // no read of S first
  sim::run_ms(0.01);
  EXPECT_EQ(status(), SPI_S_SPTEF) << "the write was lost: nothing received";
  ASSERT_EQ(regs.S.read(), SPI_S_SPTEF);
  regs.D.write(0x00);  // R_REGISTER CONFIG
  sim::run_ms(0.01);
  EXPECT_EQ(status(), SPI_S_SPRF | SPI_S_SPTEF);
  EXPECT_EQ(regs.D.read(), kStatusIdle);
  EXPECT_EQ(status() & SPI_S_SPRF, SPI_S_SPRF) << "D read without S read first: SPRF stays";
  regs.S.read();
  regs.D.write(kNop);  // CONFIG's value comes back while SPRF is still set: it is lost
  sim::run_ms(0.01);
  regs.S.read();
  EXPECT_EQ(regs.D.read(), kStatusIdle) << "the byte before stays";
  EXPECT_EQ(status() & SPI_S_SPRF, 0);
  gpio_set(PTD3, 1);
}

// The device takes bits most significant first in mode 0: LSBFE reverses what it sees, and
// bytes clocked in another mode do not reach it.
TEST_F(Spi, BitOrderAndClockModeAsTheDeviceSeesThem) {
  open_radio_bus();
  auto& regs = *reg_block<SPI_Type>(SPI1_BASE);
  regs.C1.set_bits(SPI_C1_LSBFE);
  EXPECT_EQ(radio({kNop}), (std::vector<uint8_t>{0x70})) << "0x0E reversed";
  // W_REGISTER RF_CH (0x25) and the value 0x25, each sent reversed.
  EXPECT_EQ(radio({0xA4, 0xA4}), (std::vector<uint8_t>{0x70, 0x00}));
  EXPECT_EQ(sim::radio_register(0x05), (std::vector<uint8_t>{0x25}));
  regs.C1.write(SPI_C1_SPE | SPI_C1_MSTR | SPI_C1_CPHA);
  EXPECT_EQ(radio({0x25, 0x33}), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(sim::radio_register(0x05), (std::vector<uint8_t>{0x25}));
  EXPECT_EQ(sim::radio_state().spi_mode_errors, 2);
}

TEST_F(Spi, ReceiveFlagRaisesTheInterruptRequestWhenEnabled) {
  open_radio_bus();
  auto& regs = *reg_block<SPI_Type>(SPI1_BASE);
  EXPECT_FALSE(sim::irq_pending(11));
  regs.C1.set_bits(SPI_C1_SPTIE);
  EXPECT_TRUE(sim::irq_pending(11)) << "SPTEF with SPTIE";
  regs.C1.write(SPI_C1_SPE | SPI_C1_MSTR | SPI_C1_SPIE);
  NVIC_ClearPendingIRQ(SPI1_IRQn);
  EXPECT_FALSE(sim::irq_pending(11)) << "the request line fell with SPTIE";
  regs.S.read();
  regs.D.write(kNop);
  sim::run_ms(0.01);
  EXPECT_TRUE(sim::irq_pending(11)) << "SPRF with SPIE";
  regs.S.read();
  regs.D.read();
  NVIC_ClearPendingIRQ(SPI1_IRQn);
  EXPECT_FALSE(sim::irq_pending(11)) << "the request line fell with SPRF";
  EXPECT_EQ(sim::peek(kC1, 1), 0xD0u);
}

// The driver's waits on the module's flags have no time-out of their own: on a module that was
// switched off nothing is ever received, and the host's time limit ends the wait.
TEST_F(Spi, WaitOnAModuleSwitchedOffIsEndedByTheTimeLimit) {
  open_radio_bus();
  reg_block<SPI_Type>(SPI1_BASE)->C1.write(0);
  const double limit = sim::now_seconds() + 0.001;
  sim::set_time_limit(limit);
  uint8_t byte = kNop;
  EXPECT_THROW(spi_mosi(SPI_1, &byte, &byte, 1), sim::TimeLimit);
  EXPECT_NEAR(sim::now_seconds(), limit, 1e-6);
}

TEST_F(Spi, ArgumentsOutsideTheTablesEndInTheAssertionHook) {
  test::expect_assertion(kUnit, [] { spi_init(SPIn_MAX, PTD0, 8000000); });
  test::expect_assertion(kUnit, [] { spi_init(SPI_1, PTB2, 8000000); });
  test::expect_assertion(kUnit, [] {
    uint8_t byte = 0;
    spi_mosi(SPIn_MAX, &byte, &byte, 1);
  });
}

}  // namespace
