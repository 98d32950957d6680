// The radio message layer on the radio driver and the radio model: sizes, the frame of a sent
// message as the peer receives it, heads, tails and variable indices of received messages, a
// nine-packet message, resynchronisation after a wrong tail, and a call with nothing waiting.
#include <cstring>
#include <vector>

#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "PanelDriver.h"
#include "VAR.h"
#include "key_support.h"
#include "radio_support.h"
#include "sim_radio.h"
#include "test_support.h"

namespace {

using radio_test::Bytes;
using radio_test::ccd_payload;
using radio_test::message;
using radio_test::var_payload;

class NrfMsg : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
    OLED_Init();  // a received variable is shown on the panel
    nrf_init();
    nrf_msg_init();
    var_init();
  }
  // Receive buffer of exactly the largest message, its start deliberately odd so that the
  // index and value of a variable lie at unaligned addresses.
  uint8_t* rebuf() { return storage_ + 1; }
  // Calls nrf_msg_rx until something other than RX_NO comes back, letting the air deliver.
  nrf_result_e receive(com_e* com) {
    for (int tries = 0; tries < 100; ++tries) {
      const nrf_result_e r = nrf_msg_rx(com, rebuf());
      if (r != NRF_RESULT_RX_NO) return r;
      sim::run_ms(0.1);
    }
    return NRF_RESULT_RX_NO;
  }

 private:
  alignas(4) uint8_t storage_[NRF_MSG_RX_MAX + 1] = {};
};

TEST_F(NrfMsg, InitGivesWholePacketSizes) {
  for (uint32_t& size : nrf_com_totalsize) size = 0;
  nrf_msg_init();
  EXPECT_EQ(nrf_com_totalsize[COM_IMG], 32u);
  EXPECT_EQ(nrf_com_totalsize[COM_CCD], 288u);
  EXPECT_EQ(nrf_com_totalsize[COM_VAR], 32u);
  EXPECT_EQ(nrf_com_totalsize[COM_RETRAN], 32u);
}

// The frame around the payload the caller placed, handed to the radio as S + 4 bytes: the peer
// receives it in whole packets, padded with zeros.
TEST_F(NrfMsg, TxFramesThePayloadAndThePeerReceivesIt) {
  struct Case {
    com_e com;
    Bytes payload;
    size_t packets;
  };
  const Case cases[] = {
      {COM_VAR, var_payload(6, 0x89ABCDEF), 1},
      {COM_IMG, {}, 1},
      {COM_RETRAN, {}, 1},
      {COM_CCD, ccd_payload(), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int{c.com});
    Bytes buf(c.payload.size() + 4, 0xAA);
    std::copy(c.payload.begin(), c.payload.end(), buf.begin() + 2);
    EXPECT_EQ(nrf_msg_tx(c.com, buf.data()), NRF_RESULT_NULL);
    EXPECT_EQ(buf, message(c.com, c.payload));
    Bytes air;
    for (const Bytes& p : sim::radio_take_sent()) air.insert(air.end(), p.begin(), p.end());
    ASSERT_EQ(air.size(), 32 * c.packets);
    Bytes expected = buf;
    expected.resize(air.size(), 0);
    EXPECT_EQ(air, expected);
  }
  const Bytes var = message(COM_VAR, var_payload(6, 0x89ABCDEF));
  EXPECT_EQ(var[0], 0x02);
  EXPECT_EQ(var[1], 0xFD);
  EXPECT_EQ(var[10], 0xFD);
  EXPECT_EQ(var[11], 0x02);
}

// A transmission the peer does not hear ends in MAX_RT after ten retries 500 us apart (6.5 ms):
// the driver refuses the message and the layer offers all of it again until it is accepted.
TEST_F(NrfMsg, TxOffersTheMessageAgainUntilTheRadioAcceptsIt) {
  struct Case {
    com_e com;
    int misses;
  };
  const double refused_us = 258 + 10 * 628.0;
  for (const Case& c : {Case{COM_VAR, 1}, Case{COM_VAR, 3}, Case{COM_CCD, 2}}) {
    SCOPED_TRACE(testing::Message() << "command " << int{c.com} << ", " << c.misses << " missed");
    SetUp();
    const Bytes payload = c.com == COM_CCD ? ccd_payload() : var_payload(2, 7);
    Bytes buf(payload.size() + 4);
    std::copy(payload.begin(), payload.end(), buf.begin() + 2);
    sim::radio_peer_misses(c.misses);
    const double before = sim::now_seconds();
    EXPECT_EQ(nrf_msg_tx(c.com, buf.data()), NRF_RESULT_NULL);
    EXPECT_GE((sim::now_seconds() - before) * 1e6, c.misses * refused_us);
    Bytes air;
    for (const Bytes& p : sim::radio_take_sent()) air.insert(air.end(), p.begin(), p.end());
    Bytes expected = message(c.com, payload);
    expected.resize(nrf_com_totalsize[c.com], 0);
    EXPECT_EQ(air, expected) << "the message once, whole";
  }
}

TEST_F(NrfMsg, TxOfACommandOutOfRangeEndsInTheAssertionHook) {
  uint8_t buf[300] = {};
  test::expect_assertion("Board/src/NRF24L01_MSG.cpp",
                         [&] { nrf_msg_tx(static_cast<com_e>(COM_MAX), buf); });
}

// Single-packet messages: which are taken, what the variable module gets, and *com written
// only when the head and tail were right.
TEST_F(NrfMsg, ReceivedHeadsTailsAndVariableIndices) {
  struct Case {
    const char* name;
    Bytes packet;
    nrf_result_e result;
    com_e com;          // COM_MAX: not written
    uint32_t last_tab;  // 0xFFFFFFFF: not written
    int var;            // the variable expected to hold value, -1: none changed
    uint32_t value;
  };
  const Case cases[] = {
      {"COM_VAR index 6", message(COM_VAR, var_payload(6, 0x89ABCDEF)), NRF_RESULT_RX_VALID,
       COM_VAR, 6, 6, 0x89ABCDEF},
      {"COM_VAR index 5", message(COM_VAR, var_payload(5, 0x01020304)), NRF_RESULT_RX_VALID,
       COM_VAR, 5, 5, 0x01020304},
      {"COM_VAR index 7", message(COM_VAR, var_payload(7, 1)), NRF_RESULT_RX_NOVALID, COM_VAR, 7,
       -1, 0},
      {"COM_VAR index 0x106: every byte counts", message(COM_VAR, var_payload(0x106, 1)),
       NRF_RESULT_RX_NOVALID, COM_VAR, 0x106, -1, 0},
      {"COM_VAR with a wrong tail",
       {0x02, 0xFD, 6, 0, 0, 0, 1, 0, 0, 0, 0xFD, 0x03},
       NRF_RESULT_RX_NOVALID,
       COM_MAX,
       0xFFFFFFFF,
       -1,
       0},
      {"COM_RETRAN head", message(COM_RETRAN, {}), NRF_RESULT_RX_NOVALID, COM_MAX, 0xFFFFFFFF, -1,
       0},
      {"wrong complement",
       {0x02, 0xFC, 6, 0, 0, 0, 1, 0, 0, 0, 0xFD, 0x02},
       NRF_RESULT_RX_NOVALID,
       COM_MAX,
       0xFFFFFFFF,
       -1,
       0},
      {"command out of range",
       {0x04, 0xFB, 0xFB, 0x04},
       NRF_RESULT_RX_NOVALID,
       COM_MAX,
       0xFFFFFFFF,
       -1,
       0},
      {"COM_IMG", message(COM_IMG, {}), NRF_RESULT_RX_VALID, COM_IMG, 0xFFFFFFFF, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int v = 0; v < VAR_MAX; ++v) save_var(static_cast<var_index_e>(v), 0x5A5A5A5A);
    last_tab = 0xFFFFFFFF;
    sim::radio_send(c.packet);
    com_e com = COM_MAX;
    EXPECT_EQ(receive(&com), c.result);
    EXPECT_EQ(com, c.com);
    EXPECT_EQ(last_tab, c.last_tab);
    for (int v = 0; v < VAR_MAX; ++v) {
      const auto index = static_cast<var_index_e>(v);
      // Each variable keeps what fits its width.
      EXPECT_EQ(var_get(index), (v == c.var ? c.value : 0x5A5A5A5Au) & var_max(index))
          << "variable " << v;
    }
  }
}

// A variable the peer sends is what the panel then lists: the whole path from the air through the
// radio, the message layer and the variable module to the glass.
TEST_F(NrfMsg, ReceivedVariableIsShownOnThePanel) {
  sim::radio_send(message(COM_VAR, var_payload(VAR3, 4321)));
  com_e com = COM_MAX;
  ASSERT_EQ(receive(&com), NRF_RESULT_RX_VALID);
  EXPECT_EQ(key_test::panel_line(VAR3).text, "3 VAR3 4321");
  EXPECT_EQ(key_test::panel_line(CAR_CTRL), (key_test::PanelLine{"0 CTRL 0", true}))
      << "the selection stays where it was";
}

TEST_F(NrfMsg, NinePacketMessageIsReceivedWhole) {
  const Bytes m = message(COM_CCD, ccd_payload());
  sim::radio_send(m);
  com_e com = COM_MAX;
  ASSERT_EQ(receive(&com), NRF_RESULT_RX_VALID);
  EXPECT_EQ(com, COM_CCD);
  Bytes expected = m;
  expected.resize(288, 0);
  EXPECT_EQ(Bytes(rebuf(), rebuf() + 288), expected);
  EXPECT_EQ(sim::radio_air_packets(), 0u);
  EXPECT_EQ(nrf_msg_rx(&com, rebuf()), NRF_RESULT_RX_NO);
}

// A line-sensor head whose body ends in a wrong tail: the look-ahead drops it, the packets after
// the head are taken one by one as heads and rejected, and the message after them is received.
TEST_F(NrfMsg, WrongTailIsDroppedAfterTheLookAheadAndTheNextMessageIsReceived) {
  Bytes bad = message(COM_CCD, Bytes(256, 0x55));
  bad[258] = 0xFE;
  bad[259] = 0x02;
  sim::radio_send(bad);
  sim::radio_send(message(COM_VAR, var_payload(4, 0xBEEF)));
  std::vector<nrf_result_e> results;
  com_e com = COM_MAX;
  for (int calls = 0; calls < 12; ++calls) {
    const nrf_result_e r = receive(&com);
    results.push_back(r);
    if (r != NRF_RESULT_RX_NOVALID) break;
  }
  std::vector<nrf_result_e> expected(8, NRF_RESULT_RX_NOVALID);
  expected.push_back(NRF_RESULT_RX_VALID);
  EXPECT_EQ(results, expected);
  EXPECT_EQ(com, COM_VAR);
  EXPECT_EQ(last_tab, 4u);
  EXPECT_EQ(var_get(VAR4), 0xBEEFu);
}

// Waiting for the rest of a message has no time-out: a head whose body never comes keeps the
// layer looking ahead until the host's time limit ends it.
TEST_F(NrfMsg, HeadWithoutItsBodyWaitsUntilTheTimeLimit) {
  sim::radio_send(message(COM_CCD, {}));  // a line-sensor head and tail in one packet
  sim::run_ms(1);
  const double limit = sim::now_seconds() + 0.01;
  sim::set_time_limit(limit);
  com_e com = COM_MAX;
  EXPECT_THROW(nrf_msg_rx(&com, rebuf()), sim::TimeLimit);
  EXPECT_EQ(com, COM_MAX);
}

TEST_F(NrfMsg, NothingWaitingReturnsAtOnce) {
  com_e com = COM_MAX;
  const uint64_t before = sim::now_cycles();
  EXPECT_EQ(nrf_msg_rx(&com, rebuf()), NRF_RESULT_RX_NO);
  EXPECT_LT(sim::now_cycles() - before, 500u) << "one status read, no wait";
  EXPECT_EQ(com, COM_MAX);
}

// The rest of a packet that someone took only part of: the first read of the layer brings a
// single byte, and the head is judged on both of its bytes as they arrive, not on what the
// buffer held before.
TEST_F(NrfMsg, HeadIsJudgedOnReceivedBytesWhenTheFirstReadBringsOne) {
  Bytes first(32, 0);
  first[31] = COM_VAR;
  sim::radio_send(first);
  sim::run_ms(1);
  uint8_t part[31];
  ASSERT_EQ(nrf_rx(part, 31), 31u);
  // Message bytes 1..31: a wrong complement where the head's second byte goes, a right tail.
  Bytes rest = message(COM_VAR, var_payload(3, 9));
  rest.erase(rest.begin());
  rest[0] = 0xFC;
  rebuf()[1] = 0xFD;      // what a message before left there
  sim::radio_send(rest);  // still in the air when the layer first reads
  com_e com = COM_MAX;
  last_tab = 0xFFFFFFFF;
  EXPECT_EQ(nrf_msg_rx(&com, rebuf()), NRF_RESULT_RX_NOVALID);
  EXPECT_EQ(com, COM_MAX);
  EXPECT_EQ(last_tab, 0xFFFFFFFFu);
}

}  // namespace
