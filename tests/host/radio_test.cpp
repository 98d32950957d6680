// The nRF24L01 model on SPI1 and the radio driver on it: command decoding, registers, FIFOs,
// the IRQ line, transmission and reception in virtual time with the peer at the other end;
// then the driver: its set-up, packets sent and refused, and the ring of received bytes behind
// nrf_rx and nrf_rx_fifo_check.
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_spi.h"
#include "NRF24L01.h"
#include "PORT_cfg.h"
#include "sim_radio.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Register addresses; ORed with kW they become the write command, so 0x20 | 0x05 = 0x25 writes
// register 0x05.
constexpr uint8_t kConfig = 0x00, kEnAa = 0x01, kEnRxAddr = 0x02, kSetupRetr = 0x04;
constexpr uint8_t kStatus = 0x07, kFifoStatus = 0x17, kRxPwP0 = 0x11;
constexpr uint8_t kW = 0x20;  // W_REGISTER
// Flags in STATUS, cleared by writing them back as 1. The same bit positions in CONFIG keep a flag
// from pulling the IRQ line low, which is why 0x20 serves there as MASK_TX_DS.
constexpr uint8_t kRxDr = 0x40, kTxDs = 0x20, kMaxRt = 0x10;
constexpr uint8_t kPwrUp = 0x02, kPrimRx = 0x01;

// One full packet counting up from first, modulo 256. Starts that are 32 apart give neighbouring
// packets no byte in common.
Bytes payload(uint8_t first) {
  Bytes p(32);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(first + i);
  return p;
}

Bytes with_command(uint8_t command, const Bytes& data) {
  Bytes out{command};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Fixture for both halves of the tests. Model tests call open_by_hand and talk to the radio
// through command; driver tests call nrf_init instead. Table-driven model tests repeat
// SimTest::SetUp per case, since their expected values start from the reset state.
class Radio : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
  }
  // The bus and the radio's lines as a test drives them by hand.
  static void open_by_hand() {
    // CSN starts high, so the radio is deselected, and CE low, so nothing is sent or received
    // until a test raises CE.
    spi_init(NRF_SPI, NRF_SCK, NRF_SPI_MAX_HZ);
    gpio_init(NRF_CSN, GPO, 1);
    gpio_init(NRF_CE, GPO, 0);
    gpio_init(NRF_IRQ, GPI, 0);
  }
  static Bytes command(const Bytes& out) {
    // SPI shifts both ways at once: the reply is as long as the command, its first byte is STATUS,
    // and reading n bytes takes n filler bytes. CSN must stay low for the whole exchange, because
    // its rise ends the command.
    Bytes in(out.size());
    gpio_set(NRF_CSN, 0);
    spi_mosi(NRF_SPI, out.data(), in.data(), static_cast<uint32_t>(out.size()));
    gpio_set(NRF_CSN, 1);
    return in;
  }
  static void write(uint8_t reg, uint8_t value) {
    command({static_cast<uint8_t>(kW | reg), value});
  }
  static uint8_t status() { return command({0xFF})[0]; }
  static void run_us(double us) { sim::run_ms(us / 1000.0); }
};

// ---- Model: commands and FIFOs ------------------------------------------------------------

TEST_F(Radio, CommandsAndTheirEffect) {
  const Bytes p = with_command(0xA0, payload(0x10));
  struct Case {
    const char* name;
    std::vector<Bytes> commands;
    Bytes last_reply;
    uint8_t reg;
    Bytes reg_bytes;
    int tx_fifo;
  };
  const Case cases[] = {
      {"NOP returns STATUS", {{0xFF}}, {0x0E}, kStatus, {0x0E}, 0},
      {"R_REGISTER CONFIG", {{0x00, 0xFF}}, {0x0E, 0x08}, kConfig, {0x08}, 0},
      {"R_REGISTER FIFO_STATUS", {{0x17, 0xFF}}, {0x0E, 0x11}, kFifoStatus, {0x11}, 0},
      {"R_REGISTER of an address: five bytes",
       {{0x0B, 0, 0, 0, 0, 0}},
       {0x0E, 0xC2, 0xC2, 0xC2, 0xC2, 0xC2},
       0x0B,
       {0xC2, 0xC2, 0xC2, 0xC2, 0xC2},
       0},
      {"R_REGISTER beyond the width reads 0", {{0x05, 0, 0}}, {0x0E, 0x02, 0x00}, 0x05, {0x02}, 0},
      {"W_REGISTER keeps the writable bits", {{0x25, 0xFF}}, {0x0E, 0x00}, 0x05, {0x7F}, 0},
      {"W_REGISTER of an address, low byte first",
       {{0x30, 1, 2, 3, 4, 5}},
       {0x0E, 0, 0, 0, 0, 0},
       0x10,
       {1, 2, 3, 4, 5},
       0},
      {"W_REGISTER of one byte of an address",
       {{0x30, 0xAA}},
       {0x0E, 0},
       0x10,
       {0xAA, 0xE7, 0xE7, 0xE7, 0xE7},
       0},
      {"W_REGISTER of FIFO_STATUS does nothing", {{0x37, 0x00}}, {0x0E, 0}, kFifoStatus, {0x11}, 0},
      {"W_TX_PAYLOAD enters the TX FIFO", {p}, Bytes(33, 0x00), kFifoStatus, {0x01}, 1},
      {"W_TX_PAYLOAD without data adds nothing", {{0xA0}}, {0x0E}, kFifoStatus, {0x11}, 0},
      {"FLUSH_TX empties the TX FIFO", {p, p, {0xE1}}, {0x0E}, kFifoStatus, {0x11}, 0},
      {"TX_FULL in STATUS with three packets", {p, p, p, {0xFF}}, {0x0F}, kFifoStatus, {0x21}, 3},
      {"a fourth packet is dropped", {p, p, p, p}, {}, kFifoStatus, {0x21}, 3},
      {"R_RX_PL_WID with nothing received", {{0x60, 0xFF}}, {0x0E, 0x00}, kStatus, {0x0E}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimTest::SetUp();
    start_clocks();
    open_by_hand();
    Bytes reply;
    for (const Bytes& b : c.commands) reply = command(b);
    if (!c.last_reply.empty()) {
      // A payload write answers STATUS, then nothing.
      Bytes expected = c.last_reply;
      // The table gives 33 zeros, for the command byte and 32 data bytes; the first becomes 0x0E,
      // the STATUS with nothing received and room to send.
      if (c.commands.back().size() == 33) expected[0] = 0x0E;
      EXPECT_EQ(reply, expected);
    }
    EXPECT_EQ(sim::radio_register(c.reg), c.reg_bytes);
    EXPECT_EQ(sim::radio_state().tx_fifo, c.tx_fifo);
    EXPECT_EQ(sim::radio_state().mode, sim::RadioMode::power_down);
  }
}

TEST_F(Radio, CommandsItDoesNotTakeAreListedAsUnmodelled) {
  open_by_hand();
  command({0xE3});
  command({0x25, 0x10});  // RF_CH: stored only
  const std::vector<sim::RadioUnmodelled> u = sim::radio_unmodelled();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].command, 0xE3);
  EXPECT_EQ(u[1].command, 0x25);
}

// ---- Model: the air -----------------------------------------------------------------------

// From CE's rise: 130 us settling and 128 us for 32 bytes at 2 Mbit/s, and per retry ARD and
// the packet again.
TEST_F(Radio, TransmissionTimesFlagsAndWhatThePeerGets) {
  struct Case {
    const char* name;
    bool peer_ack;
    uint8_t en_aa, setup_retr;
    double done_us;
    uint8_t flag;
    size_t peer_packets;
    int tx_fifo_after;
    int misses;  // transmissions the peer does not hear
  };
  // SETUP_RETR holds the delay in its high nibble and the retry count in the low one: 0x1A is 500
  // us and 10 retries, so MAX_RT comes at 258 + 10 * (500 + 128) = 6538 us. One miss covers a
  // packet with all its retries, so that row ends in MAX_RT although the peer acknowledges.
  const Case cases[] = {
      {"acknowledged", true, 0x3F, 0x03, 258, kTxDs, 1, 0, 0},
      {"not acknowledged, 3 retries of 250 us", false, 0x3F, 0x03, 258 + 3 * 378.0, kMaxRt, 0, 1,
       0},
      {"not acknowledged, 10 retries of 500 us", false, 0x3F, 0x1A, 258 + 10 * 628.0, kMaxRt, 0, 1,
       0},
      {"no auto-acknowledge: sent and lost", false, 0x00, 0x03, 258, kTxDs, 0, 0, 0},
      {"missed once", true, 0x3F, 0x03, 258 + 3 * 378.0, kMaxRt, 0, 1, 1},
      {"missed once, no auto-acknowledge: lost", true, 0x00, 0x03, 258, kTxDs, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimTest::SetUp();
    start_clocks();
    open_by_hand();
    sim::radio_peer_acknowledges(c.peer_ack);
    sim::radio_peer_misses(c.misses);
    write(kEnAa, c.en_aa);
    write(kSetupRetr, c.setup_retr);
    write(kConfig, kPwrUp);
    command(with_command(0xA0, payload(1)));
    gpio_set(NRF_CE, 1);
    EXPECT_EQ(sim::radio_state().mode, sim::RadioMode::transmit);
    run_us(c.done_us - 2);
    EXPECT_EQ(sim::radio_register(kStatus)[0] & (kTxDs | kMaxRt), 0);
    EXPECT_EQ(sim::radio_state().irq, 1);
    run_us(4);
    EXPECT_EQ(sim::radio_register(kStatus)[0] & (kTxDs | kMaxRt), c.flag);
    EXPECT_EQ(sim::radio_state().irq, 0) << "IRQ low while the flag is set";
    EXPECT_EQ(gpio_get(NRF_IRQ), 0);
    EXPECT_EQ(sim::radio_state().tx_fifo, c.tx_fifo_after);
    const std::vector<Bytes> sent = sim::radio_take_sent();
    ASSERT_EQ(sent.size(), c.peer_packets);
    if (!sent.empty()) {
      EXPECT_EQ(sent[0], payload(1));
    }
    write(kStatus, c.flag);  // write 1 to clear
    EXPECT_EQ(sim::radio_register(kStatus)[0] & (kTxDs | kMaxRt), 0);
    EXPECT_EQ(sim::radio_state().irq, 1);
  }
}

// A driver that only watches the IRQ pin sees it fall when the packet is out, without any SPI
// access in between: the radio's events are planned on the chip's clock.
TEST_F(Radio, IrqFallsOnTimeForAWatcherOfThePinAlone) {
  open_by_hand();
  write(kConfig, kPwrUp);
  command(with_command(0xA0, payload(1)));
  gpio_set(NRF_CE, 1);
  const uint64_t rise = sim::now_cycles();
  int polls = 0;
  while (gpio_get(NRF_IRQ) != 0 && polls < 100000) ++polls;
  // 40 bus cycles make 1 us, so the bounds are 10320 and 10360 cycles; the spare 1 us leaves room
  // for the pin polls.
  const double us = static_cast<double>(sim::now_cycles() - rise) / 40.0;
  EXPECT_GE(us, 258.0);
  EXPECT_LT(us, 259.0);
}

TEST_F(Radio, MaskedFlagLeavesIrqHighAndMaxRtHoldsTheFifo) {
  open_by_hand();
  write(kConfig, kPwrUp | 0x20);  // MASK_TX_DS
  command(with_command(0xA0, payload(1)));
  gpio_set(NRF_CE, 1);
  run_us(300);
  EXPECT_EQ(status() & kTxDs, kTxDs);
  EXPECT_EQ(sim::radio_state().irq, 1);
  // MAX_RT: nothing more is sent until it is cleared.
  sim::radio_peer_acknowledges(false);
  command(with_command(0xA0, payload(2)));
  run_us(2000);
  EXPECT_EQ(status() & kMaxRt, kMaxRt);
  sim::radio_peer_acknowledges(true);
  run_us(2000);
  // The peer would answer now, yet the packet stays in the FIFO while MAX_RT is set. Clearing the
  // flag sends that same packet without loading it again, which makes two packets in all at the
  // peer.
  EXPECT_EQ(sim::radio_state().tx_fifo, 1);
  write(kStatus, kMaxRt);
  run_us(300);
  EXPECT_EQ(sim::radio_state().tx_fifo, 0);
  EXPECT_EQ(sim::radio_take_sent().size(), 2u);
}

TEST_F(Radio, ReceiveFifoTakesThreePacketsAndTheRestWaitInTheAir) {
  open_by_hand();
  write(kRxPwP0, 32);
  write(kConfig, kPwrUp | kPrimRx);
  gpio_set(NRF_CE, 1);
  Bytes five;
  for (uint8_t k = 0; k < 5; ++k) {
    const Bytes p = payload(static_cast<uint8_t>(k * 32));
    five.insert(five.end(), p.begin(), p.end());
  }
  sim::radio_send(five);
  // The first packet lands between 127 and 129 us after radio_send, its 128 us of air time; no
  // settling time is added although CE rose just before.
  run_us(127);
  EXPECT_EQ(sim::radio_state().rx_fifo, 0) << "a packet takes its air time";
  run_us(2);
  EXPECT_EQ(sim::radio_state().rx_fifo, 1);
  // Bits 3 to 1 of STATUS number the pipe of the next packet and read 111 when there is none.
  // After FLUSH_RX below the value is therefore 0x4E: the flush does not clear RX_DR.
  EXPECT_EQ(status(), kRxDr) << "RX_DR, a packet of pipe 0";
  EXPECT_EQ(sim::radio_state().irq, 0);
  run_us(1000);
  EXPECT_EQ(sim::radio_state().rx_fifo, 3);
  EXPECT_EQ(sim::radio_air_packets(), 2u);
  EXPECT_EQ(sim::radio_register(kFifoStatus)[0], 0x12) << "RX_FULL, TX_EMPTY";
  EXPECT_EQ(command({0x60, 0xFF})[1], 32) << "R_RX_PL_WID";
  // Reading takes the oldest packet out and frees one of the three places, so the fourth packet
  // can land within the next 130 us.
  const Bytes read = command(with_command(0x61, Bytes(32, 0xFF)));
  EXPECT_EQ(Bytes(read.begin() + 1, read.end()), payload(0));
  run_us(130);
  EXPECT_EQ(sim::radio_state().rx_fifo, 3) << "room again: the next one arrives";
  EXPECT_EQ(sim::radio_air_packets(), 1u);
  command({0xE2});  // FLUSH_RX
  EXPECT_EQ(status(), kRxDr | 0x0E);
}

TEST_F(Radio, OnlyAListeningRadioReceives) {
  struct Case {
    const char* name;
    uint8_t config, rx_pw, en_rxaddr;
    int ce;
    int received;
  };
  // The first row meets all the conditions, and each row after it breaks exactly one. EN_RXADDR
  // 0x02 enables pipe 1 and leaves pipe 0 off. A packet not received has to remain in the air.
  const Case cases[] = {
      {"listening", kPwrUp | kPrimRx, 32, 0x01, 1, 1},
      {"CE low", kPwrUp | kPrimRx, 32, 0x01, 0, 0},
      {"transmit side", kPwrUp, 32, 0x01, 1, 0},
      {"powered down", kPrimRx, 32, 0x01, 1, 0},
      {"pipe 0 width not 32", kPwrUp | kPrimRx, 16, 0x01, 1, 0},
      {"pipe 0 disabled", kPwrUp | kPrimRx, 32, 0x02, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimTest::SetUp();
    start_clocks();
    open_by_hand();
    write(kRxPwP0, c.rx_pw);
    write(kEnRxAddr, c.en_rxaddr);
    write(kConfig, c.config);
    gpio_set(NRF_CE, static_cast<uint8_t>(c.ce));
    sim::radio_send(payload(0));
    run_us(500);
    EXPECT_EQ(sim::radio_state().rx_fifo, c.received);
    EXPECT_EQ(sim::radio_air_packets(), static_cast<size_t>(1 - c.received));
  }
}

// ---- Driver -------------------------------------------------------------------------------

TEST_F(Radio, InitConfiguresTheLinkAndListens) {
  nrf_init();
  // Low byte first, as it goes over SPI. Registers 0x0A (receive, pipe 0) and 0x10 (transmit) must
  // hold the same address, since the acknowledgement comes back to the sender on pipe 0.
  const Bytes address{0x34, 0x43, 0x10, 0x10, 0x01};
  struct Row {
    uint8_t reg;
    Bytes value;
  };
  const Row rows[] = {
      {kConfig, {0x0F}},    {kEnAa, {0x01}}, {kEnRxAddr, {0x01}}, {0x03, {0x03}},
      {kSetupRetr, {0x1A}}, {0x05, {40}},    {0x06, {0x0F}},      {kRxPwP0, {32}},
      {0x0A, address},      {0x10, address}, {kStatus, {0x0E}},
  };
  for (const Row& r : rows) EXPECT_EQ(sim::radio_register(r.reg), r.value) << int{r.reg};
  const sim::RadioState s = sim::radio_state();
  EXPECT_EQ(s.mode, sim::RadioMode::receive);
  EXPECT_EQ(s.csn, 1);
  // Baud rate register 0x20 is a prescaler of 2 + 1 = 3 and a divisor of 2, so 40 MHz / 6 = 6.67
  // MHz.
  EXPECT_EQ(sim::peek(SPI1_BASE + 2, 1), 0x20u) << "6.67 MHz";
}

TEST_F(Radio, TxSendsConsecutivePaddedPacketsAndListensAgain) {
  nrf_init();
  // Lengths around the packet size: 32 fills one packet, 33 needs (33 + 31) / 32 = 2, and 288
  // makes nine, three times the depth of the TX FIFO.
  for (const uint32_t len : {1u, 12u, 32u, 33u, 100u, 288u}) {
    SCOPED_TRACE(testing::Message() << len << " bytes");
    Bytes data(len);
    for (uint32_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    EXPECT_NE(nrf_tx(data.data(), len), 0);
    // No virtual time is run in between, so nrf_tx must have waited for the last packet. With 100
    // bytes the fourth packet holds bytes 96 to 99 and 28 zeros.
    const std::vector<Bytes> sent = sim::radio_take_sent();
    ASSERT_EQ(sent.size(), (len + 31) / 32);
    for (size_t k = 0; k < sent.size(); ++k) {
      for (size_t i = 0; i < 32; ++i) {
        const size_t at = k * 32 + i;
        ASSERT_EQ(sent[k][i], at < len ? data[at] : 0) << "packet " << k << " byte " << i;
      }
    }
    EXPECT_EQ(sim::radio_state().mode, sim::RadioMode::receive);
    EXPECT_EQ(sim::radio_state().tx_fifo, 0);
  }
}

TEST_F(Radio, TxRefusedWhenThePeerDoesNotAcknowledge) {
  nrf_init();
  sim::radio_peer_acknowledges(false);
  Bytes data(40, 0x5A);
  EXPECT_EQ(nrf_tx(data.data(), 40), 0);
  EXPECT_TRUE(sim::radio_take_sent().empty());
  // A refused send must leave nothing behind: MAX_RT left set would block the next send, and a
  // packet left in the FIFO would go out ahead of the new data.
  const sim::RadioState s = sim::radio_state();
  EXPECT_EQ(s.mode, sim::RadioMode::receive);
  EXPECT_EQ(s.tx_fifo, 0) << "the packet not acknowledged was dropped";
  EXPECT_EQ(s.status & (kTxDs | kMaxRt), 0);
  sim::radio_peer_acknowledges(true);
  EXPECT_NE(nrf_tx(data.data(), 40), 0);
  EXPECT_EQ(sim::radio_take_sent().size(), 2u);
}

TEST_F(Radio, RxTakesBytesAcrossPacketsAndKeepsTheRestOfAShortRequest) {
  nrf_init();
  uint8_t buf[64] = {};
  EXPECT_EQ(nrf_rx(buf, 32), 0u) << "nothing waiting";
  Bytes data(70);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(200 - i);
  sim::radio_send(data);
  sim::run_ms(1);
  Bytes got;
  // The requests add up to 138 bytes while 96 wait, 70 of data and 26 of zero padding, so some
  // must come back short; n counts what was copied.
  for (const uint32_t ask : {10u, 32u, 64u, 32u}) {
    const uint32_t n = nrf_rx(buf, ask);
    got.insert(got.end(), buf, buf + n);
  }
  Bytes expected = data;
  expected.resize(96, 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(nrf_rx(buf, 32), 0u);
}

// Nine packets, three times what the radio's FIFO holds: the ring takes them as they arrive,
// the look-ahead sees the last two bytes without taking anything.
TEST_F(Radio, FifoCheckLooksAheadOverAWholeMessageWithoutConsuming) {
  nrf_init();
  Bytes data(288);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
  uint16_t val = 0xFFFF;
  EXPECT_EQ(nrf_rx_fifo_check(2, &val), 0);
  EXPECT_EQ(val, 0xFFFF) << "not written while fewer are waiting";
  sim::radio_send(data);
  int polls = 0;
  // Nine packets need at least 9 * 128 = 1152 us on the air, about 12 rounds; 200 rounds, 20 ms,
  // bound the wait.
  while (nrf_rx_fifo_check(288, &val) == 0 && polls < 200) {
    sim::run_ms(0.1);
    ++polls;
  }
  ASSERT_LT(polls, 200);
  // The value is the last two bytes of the span asked for, low byte first, even when more bytes
  // are waiting behind it. That nrf_rx still gets all 288 bytes afterwards shows that the checks
  // took none.
  EXPECT_EQ(val, data[286] | data[287] << 8);
  ASSERT_EQ(nrf_rx_fifo_check(100, &val), 1);
  EXPECT_EQ(val, data[98] | data[99] << 8);
  uint8_t buf[288];
  ASSERT_EQ(nrf_rx(buf, 288), 288u);
  EXPECT_EQ(Bytes(buf, buf + 288), data);
}

TEST_F(Radio, LookAheadBeyondTheRingEndsInTheAssertionHook) {
  nrf_init();
  // More bytes than the ring holds can never be waiting, so a caller polling for them would wait
  // for ever if the check just returned 0.
  uint16_t val = 0;
  test::expect_assertion("Board/src/NRF24L01.cpp",
                         [&] { nrf_rx_fifo_check(NRF_RX_RING_BYTES + 1, &val); });
}

}  // namespace
