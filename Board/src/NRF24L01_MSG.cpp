#include "NRF24L01_MSG.h"

#include "NRF24L01.h"
#include "VAR.h"

const uint32 nrf_com_size[COM_MAX] = {0, 256, 8, 0};
uint32 nrf_com_totalsize[COM_MAX];
uint32 rxbuflen;

static_assert(NRF_MSG_RX_MAX == ((256 + NRF_MSG_FRAME_BYTES + 31) & ~31u),
              "the largest message is two line-sensor images");

namespace {

uint8 complement(uint8 com) { return static_cast<uint8>(0xFF - com); }

// A 32-bit little-endian number at any position, byte by byte (positions 2 and 6 are unaligned).
uint32 read_le32(const uint8* p) {
  return static_cast<uint32>(p[0]) | static_cast<uint32>(p[1]) << 8 |
         static_cast<uint32>(p[2]) << 16 | static_cast<uint32>(p[3]) << 24;
}

bool head_valid(const uint8* buf) {
  const uint8 com = buf[0];
  return com < COM_MAX && buf[1] == complement(com) && com != COM_RETRAN;
}

bool tail_valid(const uint8* buf, uint8 com) {
  const uint32 size = nrf_com_size[com];
  return buf[size + 2] == complement(com) && buf[size + 3] == com;
}

// Waits until the radio holds the rest of a message whose first `got` bytes were read, and tells
// whether its last two bytes are the expected tail: complement, then command.
bool tail_ahead_matches(uint8 com, uint32 got) {
  const uint32 message = nrf_com_size[com] + NRF_MSG_FRAME_BYTES;
  // The tail already came with the first packet (only for a radio that sends short messages
  // whole): nothing to look ahead at, the tail check decides.
  if (got >= message) return true;
  uint16 tail = 0;
  while (nrf_rx_fifo_check(message - got, &tail) == 0) {
  }
  return tail == static_cast<uint16>(com << 8 | complement(com));
}

// Reads into rebuf behind the `got` bytes already there until `total` bytes are in.
void read_rest(uint8* rebuf, uint32 got, uint32 total) {
  while (got < total) got += nrf_rx(rebuf + got, total - got);
}

}  // namespace

void nrf_msg_init() {
  for (int com = COM_MAX - 1; com >= 0; --com) {
    nrf_com_totalsize[com] = (nrf_com_size[com] + NRF_MSG_FRAME_BYTES + 31) & ~31u;
  }
}

nrf_result_e nrf_msg_tx(com_e com, uint8* sendbuf) {
  ASSERT(com < COM_MAX);
  const uint32 size = nrf_com_size[com];
  sendbuf[0] = com;
  sendbuf[1] = complement(com);
  sendbuf[size + 2] = complement(com);
  sendbuf[size + 3] = com;
  while (nrf_tx(sendbuf, size + NRF_MSG_FRAME_BYTES) == 0) {
  }
  return NRF_RESULT_NULL;
}

nrf_result_e nrf_msg_rx(com_e* com, uint8* rebuf) {
  uint8 received;
  for (;;) {
    uint32 got = nrf_rx(rebuf, NRF_PACKET_BYTES);
    if (got == 0) return NRF_RESULT_RX_NO;
    // The head is judged on both of its bytes as received: a read that brought only the first
    // (the rest of a packet someone took part of) would leave a stale byte at rebuf[1].
    while (got < 2) got += nrf_rx(rebuf + got, NRF_PACKET_BYTES - got);
    if (!head_valid(rebuf)) return NRF_RESULT_RX_NOVALID;
    received = rebuf[0];
    const uint32 total = nrf_com_totalsize[received];
    if (got >= total) break;
    // A message of several packets: its tail is looked at before the rest is read, so that a
    // message cut short resynchronises on the next head instead of swallowing what follows.
    if (!tail_ahead_matches(received, got)) continue;
    read_rest(rebuf, got, total);
    break;
  }
  if (!tail_valid(rebuf, received)) return NRF_RESULT_RX_NOVALID;
  *com = static_cast<com_e>(received);
  if (received == COM_VAR) {
    last_tab = read_le32(rebuf + 2);
    if (last_tab >= VAR_MAX) return NRF_RESULT_RX_NOVALID;
    const auto index = static_cast<var_index_e>(last_tab);
    save_var(index, read_le32(rebuf + 6));
    var_display(index);
  }
  return NRF_RESULT_RX_VALID;
}
