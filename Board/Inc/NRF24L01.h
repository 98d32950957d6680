// The nRF24L01 2.4 GHz radio on SPI. The driver moves data in packets of 32 bytes (the device's
// fixed payload width); the message layer above it (NRF24L01_MSG.h) frames whole messages.
#pragma once

#include "common.h"

constexpr uint32 NRF_PACKET_BYTES = 32;
// Received bytes the driver holds before they are taken: a message of the largest kind (nine
// packets) and one packet more, as the radio's own receive FIFO holds only three packets.
constexpr uint32 NRF_RX_RING_BYTES = 10 * NRF_PACKET_BYTES;

// Powers the radio up in receive mode on the link's channel and addresses, its FIFOs flushed.
void nrf_init();

// Sends len bytes as consecutive 32-byte packets (the last one padded with zeros). Returns
// non-zero when the data was accepted, 0 when it must be offered again.
uint8 nrf_tx(uint8* buf, uint32 len);

// Copies up to len bytes of received data into buf and returns how many, 0 when nothing is
// waiting.
uint32 nrf_rx(uint8* buf, uint32 len);

// Without consuming anything: returns non-zero once at least n further received bytes are
// waiting, and stores the last two of those n bytes in *val (the first of them in the low half);
// returns 0 while fewer are waiting. n is at most NRF_RX_RING_BYTES (more could never be
// waiting); for n of 0 or 1 the missing first bytes read as 0.
uint8 nrf_rx_fifo_check(uint32 n, uint16* val);
