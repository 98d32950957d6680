// PC assistant frames: marker bytes around the raw payload, exactly as they leave UART0.
#include <cstring>
#include <functional>
#include <string>

#include "KEA_uart.h"
#include "PC_Assistant.h"
#include "test_support.h"

namespace {

// Sends payloads through the three zelt_send functions and compares what leaves UART0 with a
// two-byte head, the unchanged payload and the head's bytes in reverse. SetUp starts the clocks
// before it opens the port. After a send, 1 ms of virtual time must pass before the captured bytes
// are taken.
class PcFrame : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    uart_init(UART0, 115200);
  }
};

TEST_F(PcFrame, MarkersWrapThePayloadUnchanged) {
  using Sender = void (*)(void*, uint32_t);
  struct Case {
    const char* what;
    Sender send;
    std::string payload;
    std::string expected;
  };
  const uint16_t word = 0x1234;
  std::string word_bytes(sizeof word, '\0');
  std::memcpy(word_bytes.data(), &word, sizeof word);  // in memory order
  // The payload made of marker bytes shows that nothing is escaped: FE 01 goes out as 01 FE, FE
  // 01, FE 01.
  const Case cases[] = {
      {"ccd", zelt_sendccd, "\x10\x20\x30", "\x02\xFD\x10\x20\x30\xFD\x02"},
      {"ware, one 16-bit value", zelt_sendware, word_bytes, "\x03\xFC\x34\x12\xFC\x03"},
      {"image", zelt_sendimg, "\xAA", "\x01\xFE\xAA\xFE\x01"},
      {"image of marker bytes", zelt_sendimg, "\xFE\x01", "\x01\xFE\xFE\x01\xFE\x01"},
      {"empty ccd", zelt_sendccd, "", "\x02\xFD\xFD\x02"},
  };
  for (const Case& c : cases) {
    std::string payload = c.payload;
    c.send(payload.data(), static_cast<uint32_t>(payload.size()));
    sim::run_ms(1);  // the last byte's stop bit goes out
    EXPECT_EQ(sim::uart_take(0), c.expected) << c.what;
  }
}

TEST_F(PcFrame, EmptyPayloadNeedsNoMemory) {
  zelt_sendware(nullptr, 0);
  sim::run_ms(1);
  EXPECT_EQ(sim::uart_take(0), "\x03\xFC\xFC\x03");
}

}  // namespace
