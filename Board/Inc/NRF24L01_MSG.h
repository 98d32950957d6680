// Messages over the radio link. A message is the command byte and its complement, the payload,
// then the complement and the command byte again, sent as a run of whole 32-byte packets.
#pragma once

#include "common.h"

enum com_e : uint8 {
  COM_IMG = 0,
  COM_CCD = 1,     // two 128-pixel line-sensor images
  COM_VAR = 2,     // one parameter variable: index and value, 32-bit little-endian each
  COM_RETRAN = 3,  // never accepted on reception
  COM_MAX = 4,
};

enum nrf_result_e : uint8 {
  NRF_RESULT_FALSE = 0,
  NRF_RESULT_TRUE = 1,
  NRF_RESULT_QUIT = 2,
  NRF_RESULT_NULL = 3,
  NRF_RESULT_RX_NO = 4,       // nothing received
  NRF_RESULT_RX_VALID = 5,    // a valid message was received
  NRF_RESULT_RX_NOVALID = 6,  // something was received but rejected
};

// Payload bytes of each command.
extern const uint32 nrf_com_size[COM_MAX];
// Bytes a received message of each command occupies: whole packets (nrf_msg_init).
extern uint32 nrf_com_totalsize[COM_MAX];
// Bytes a message occupies before and after its payload.
constexpr uint32 NRF_MSG_FRAME_BYTES = 4;
// The largest received size: a buffer for nrf_msg_rx holds this many bytes.
constexpr uint32 NRF_MSG_RX_MAX = 288;

extern uint32 rxbuflen;

// Fills nrf_com_totalsize. Runs before nrf_msg_rx.
void nrf_msg_init();
// Frames the payload the caller put at sendbuf[2] onwards (sendbuf holds payload + 4 bytes) and
// offers it to the radio until it is accepted. Returns NRF_RESULT_NULL.
nrf_result_e nrf_msg_tx(com_e com, uint8* sendbuf);
// Receives at most one message into rebuf (NRF_MSG_RX_MAX bytes); on NRF_RESULT_RX_VALID its
// command is in *com. A COM_VAR message is applied to the parameter-variable module.
nrf_result_e nrf_msg_rx(com_e* com, uint8* rebuf);
