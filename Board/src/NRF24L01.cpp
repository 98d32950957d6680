// Placeholder until the SPI driver lands: accepts and drops what is sent, receives nothing.
#include "NRF24L01.h"

void nrf_init() {}

uint8 nrf_tx(uint8*, uint32) { return 1; }

uint32 nrf_rx(uint8*, uint32) { return 0; }

uint8 nrf_rx_fifo_check(uint32, uint16*) { return 0; }
