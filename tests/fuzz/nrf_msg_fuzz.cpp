// libFuzzer target of the radio message layer's reception (Board/src/NRF24L01_MSG.cpp) over a
// fake radio driver that plays a packet stream taken from the input. Built with clang++ outside
// the host build (make fuzz); NRF_MSG_RX_MAX-byte receive buffer on the heap, so that
// AddressSanitizer catches any access outside it.
//
// Input: the first byte chooses whether a message is sent first (bit 0; the command in the bits
// above it). Then every call of the fake driver takes a control byte, and packet bytes after it:
// - nrf_rx(buf, len): bit 7 set: a packet arrives first (the next 32 input bytes, short at the
//   end of the input). Bit 6 set: it returns every byte waiting, up to len; otherwise at most
//   the count in bits 5..0. Never more than len, as the driver's contract says.
// - nrf_rx_fifo_check(n, val): bit 7 set: a packet arrives first. Then it answers from what is
//   waiting, without taking anything.
// - nrf_tx(buf, len): bit 0 set: accepted.
// When a control byte is needed and the input has none left, the call ends by an exception
// that the harness catches: the layer's waits have no time-out of their own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "VAR.h"

namespace {

struct Exhausted {};

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  uint8_t control() {
    if (at >= size) throw Exhausted{};
    return data[at++];
  }
};

Input input;
std::deque<uint8_t> waiting;  // received, not yet taken by nrf_rx

void maybe_arrive(uint8_t control) {
  if ((control & 0x80) == 0) return;
  for (uint32 i = 0; i < NRF_PACKET_BYTES && input.at < input.size; ++i) {
    waiting.push_back(input.data[input.at++]);
  }
}

// What the layer handed to the parameter-variable module, checked after each call.
bool saved = false;
var_index_e saved_index = CAR_CTRL;
uint32 saved_value = 0;
int displayed = -1;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "nrf_msg_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

// ---- Fakes of the units the layer calls -------------------------------------------------------

uint32 last_tab;

void save_var(var_index_e index, uint32 value) {
  if (index >= VAR_MAX) fail("save_var with an index out of range");
  saved = true;
  saved_index = index;
  saved_value = value;
}

void var_display(var_index_e index) { displayed = index; }

void assert_failed(const char* file, int line) {
  std::fprintf(stderr, "assertion failed in %s at line %d\n", file, line);
  std::abort();
}

uint8 nrf_tx(uint8* buf, uint32 len) {
  (void)buf;
  (void)len;
  return static_cast<uint8>(input.control() & 1u);
}

uint32 nrf_rx(uint8* buf, uint32 len) {
  const uint8_t control = input.control();
  maybe_arrive(control);
  uint32 n = static_cast<uint32>(waiting.size());
  if ((control & 0x40) == 0 && n > (control & 0x3Fu)) n = control & 0x3Fu;
  if (n > len) n = len;
  for (uint32 i = 0; i < n; ++i) {
    buf[i] = waiting.front();
    waiting.pop_front();
  }
  return n;
}

uint8 nrf_rx_fifo_check(uint32 n, uint16* val) {
  maybe_arrive(input.control());
  if (waiting.size() < n) return 0;
  const uint8 first = n >= 2 ? waiting[n - 2] : 0;
  const uint8 second = n >= 1 ? waiting[n - 1] : 0;
  *val = static_cast<uint16>(first | second << 8);
  return 1;
}

// ---- Harness ----------------------------------------------------------------------------------

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  input = Input{data, size, 1};
  waiting.clear();
  nrf_msg_init();
  try {
    if (data[0] & 1u) {
      const auto com = static_cast<com_e>((data[0] >> 1) % COM_MAX);
      const uint32 bytes = nrf_com_size[com] + NRF_MSG_FRAME_BYTES;
      const std::unique_ptr<uint8[]> sendbuf(new uint8[bytes]());
      nrf_msg_tx(com, sendbuf.get());
      if (sendbuf[0] != com || sendbuf[bytes - 1] != com) fail("frame bytes of nrf_msg_tx");
    }
  } catch (const Exhausted&) {
    return 0;
  }
  const std::unique_ptr<uint8[]> rebuf(new uint8[NRF_MSG_RX_MAX]);
  for (int call = 0; call < 64; ++call) {
    com_e com = COM_MAX;
    saved = false;
    displayed = -1;
    last_tab = 0xFFFFFFFFu;
    nrf_result_e result;
    try {
      result = nrf_msg_rx(&com, rebuf.get());
    } catch (const Exhausted&) {
      return 0;
    }
    if (result == NRF_RESULT_RX_NO) continue;
    if (result != NRF_RESULT_RX_VALID && result != NRF_RESULT_RX_NOVALID) fail("result code");
    if (result == NRF_RESULT_RX_NOVALID) {
      if (saved || displayed >= 0) fail("a rejected message changed a variable");
      continue;
    }
    // A valid message: its head and tail in the buffer, the command returned.
    if (com >= COM_MAX || com == COM_RETRAN) fail("command of a valid message");
    const uint32 payload = nrf_com_size[com];
    const uint8 c = static_cast<uint8>(com);
    if (rebuf[0] != c || rebuf[1] != static_cast<uint8>(0xFF - c)) fail("head of a valid message");
    if (rebuf[payload + 2] != static_cast<uint8>(0xFF - c) || rebuf[payload + 3] != c) {
      fail("tail of a valid message");
    }
    if (com == COM_VAR) {
      const uint32 index = rebuf[2] | rebuf[3] << 8 | rebuf[4] << 16 | uint32{rebuf[5]} << 24;
      const uint32 value = rebuf[6] | rebuf[7] << 8 | rebuf[8] << 16 | uint32{rebuf[9]} << 24;
      if (last_tab != index || !saved || saved_index != index || saved_value != value ||
          displayed != static_cast<int>(index)) {
        fail("variable of a valid COM_VAR message");
      }
    }
  }
  return 0;
}
