// The nRF24L01 on SPI1 (pins in PORT_cfg.h): one fixed link, 5-byte address on pipe 0, static
// 32-byte payloads, auto-acknowledge with retries, 2 Mbit/s. The radio listens (PRIM_RX, CE
// high) except while nrf_tx sends; the driver learns of its flags by polling STATUS, which the
// radio shifts out with every command byte, so the IRQ line is only configured as an input.
//
// Reception goes through a ring of received bytes in RAM: the radio's RX FIFO holds only three
// packets while a message can take nine, and nrf_rx_fifo_check must look ahead without taking
// anything. Packets move from the radio into the ring whenever the ring has room for one;
// nrf_rx takes bytes out (a request shorter than a packet leaves the rest for the next call),
// nrf_rx_fifo_check only looks.
#include "NRF24L01.h"

#include "KEA_gpio.h"
#include "KEA_spi.h"
#include "PORT_cfg.h"
#include "soft_delay.h"

namespace {

// Commands.
constexpr uint8 R_REGISTER = 0x00;  // 000A_AAAA
constexpr uint8 W_REGISTER = 0x20;  // 001A_AAAA
constexpr uint8 R_RX_PAYLOAD = 0x61;
constexpr uint8 W_TX_PAYLOAD = 0xA0;
constexpr uint8 FLUSH_TX = 0xE1;
constexpr uint8 FLUSH_RX = 0xE2;
constexpr uint8 NOP = 0xFF;

// Registers.
constexpr uint8 CONFIG = 0x00;
constexpr uint8 EN_AA = 0x01;
constexpr uint8 EN_RXADDR = 0x02;
constexpr uint8 SETUP_AW = 0x03;
constexpr uint8 SETUP_RETR = 0x04;
constexpr uint8 RF_CH = 0x05;
constexpr uint8 RF_SETUP = 0x06;
constexpr uint8 STATUS = 0x07;
constexpr uint8 RX_ADDR_P0 = 0x0A;
constexpr uint8 TX_ADDR = 0x10;
constexpr uint8 RX_PW_P0 = 0x11;

// CONFIG bits.
constexpr uint8 CONFIG_EN_CRC = 1u << 3;
constexpr uint8 CONFIG_CRCO = 1u << 2;  // 2-byte CRC
constexpr uint8 CONFIG_PWR_UP = 1u << 1;
constexpr uint8 CONFIG_PRIM_RX = 1u << 0;
// STATUS bits.
constexpr uint8 STATUS_RX_DR = 1u << 6;
constexpr uint8 STATUS_TX_DS = 1u << 5;
constexpr uint8 STATUS_MAX_RT = 1u << 4;
constexpr uint8 STATUS_RX_P_NO = 7u << 1;  // 7: RX FIFO empty

// The link.
constexpr uint8 kConfig = CONFIG_EN_CRC | CONFIG_CRCO | CONFIG_PWR_UP;  // every IRQ source on
constexpr uint8 kPipe0 = 0x01;
constexpr uint8 kAddressWidth5 = 0x03;
constexpr uint8 kRetries = 0x1A;  // 500 us between tries, 10 retries
constexpr uint8 kChannel = 40;    // 2440 MHz
constexpr uint8 kRfSetup = 0x0F;  // 2 Mbit/s, 0 dBm, LNA gain
constexpr uint8 kAddress[5] = {0x34, 0x43, 0x10, 0x10, 0x01};
constexpr uint32 kPowerUpMs = 2;  // power down to standby: 1.5 ms

// Received bytes not yet taken.
constexpr uint32 kRingBytes = NRF_RX_RING_BYTES;
uint8 ring[kRingBytes];
uint32 ring_first;  // index of the oldest byte
uint32 ring_count;

uint8 ring_at(uint32 offset) { return ring[(ring_first + offset) % kRingBytes]; }

// Core cycles the driver's own code takes on the chip beyond the register accesses the host
// charges by themselves, on the flash image: a command's (the chip-select line's calls with their
// pin table, port block and bit on both sides, the two transfers' calls; a status read's time),
// each data byte's turn of the transfer loop (what var_syn's seven messages take beyond their
// commands), and a take's own work around its status read (the ring's count and indices). The
// host lets them pass, so that a message takes there what it takes on the chip.
constexpr uint32 kCommandCycles = 440;
constexpr uint32 kCommandByteCycles = 48;
constexpr uint32 kTakeCycles = 58;

// One command: the command byte, then n data bytes out of out and into in (either may be null).
// Returns STATUS as the radio shifted it out with the command byte.
uint8 command(uint8 cmd, const uint8* out, uint8* in, uint32 n) {
  uint8 status;
  gpio_set(NRF_CSN, 0);
  spi_mosi(NRF_SPI, &cmd, &status, 1);
  spi_mosi(NRF_SPI, out, in, n);
  gpio_set(NRF_CSN, 1);
  code_cost(kCommandCycles + n * kCommandByteCycles);
  return status;
}

uint8 write_register(uint8 reg, uint8 value) {
  return command(static_cast<uint8>(W_REGISTER | reg), &value, nullptr, 1);
}

uint8 read_status() { return command(NOP, nullptr, nullptr, 0); }

bool rx_waiting(uint8 status) { return (status & STATUS_RX_P_NO) != STATUS_RX_P_NO; }

// Moves packets from the radio's RX FIFO into the ring while it has room for one.
void pull_packets() {
  uint8 status = read_status();
  while (rx_waiting(status) && kRingBytes - ring_count >= NRF_PACKET_BYTES) {
    uint8 packet[NRF_PACKET_BYTES];
    command(R_RX_PAYLOAD, nullptr, packet, NRF_PACKET_BYTES);
    for (uint32 i = 0; i < NRF_PACKET_BYTES; ++i) {
      ring[(ring_first + ring_count + i) % kRingBytes] = packet[i];
    }
    ring_count += NRF_PACKET_BYTES;
    // The status shifted out here already shows the FIFO without the packet just read.
    status = write_register(STATUS, STATUS_RX_DR);
  }
}

// Receive mode: PRIM_RX, CE high.
void listen() {
  write_register(CONFIG, kConfig | CONFIG_PRIM_RX);
  gpio_set(NRF_CE, 1);
}

}  // namespace

void nrf_init() {
  spi_init(NRF_SPI, NRF_SCK, NRF_SPI_MAX_HZ);
  gpio_init(NRF_CE, GPO, 0);
  gpio_init(NRF_CSN, GPO, 1);
  gpio_init(NRF_IRQ, GPI, 0);
  write_register(CONFIG, kConfig);
  write_register(EN_AA, kPipe0);
  write_register(EN_RXADDR, kPipe0);
  write_register(SETUP_AW, kAddressWidth5);
  write_register(SETUP_RETR, kRetries);
  write_register(RF_CH, kChannel);
  write_register(RF_SETUP, kRfSetup);
  write_register(RX_PW_P0, NRF_PACKET_BYTES);
  // Pipe 0 receives on the transmit address: the peer's acknowledges come back there.
  command(W_REGISTER | RX_ADDR_P0, kAddress, nullptr, sizeof kAddress);
  command(W_REGISTER | TX_ADDR, kAddress, nullptr, sizeof kAddress);
  command(FLUSH_TX, nullptr, nullptr, 0);
  command(FLUSH_RX, nullptr, nullptr, 0);
  write_register(STATUS, STATUS_RX_DR | STATUS_TX_DS | STATUS_MAX_RT);
  ring_first = 0;
  ring_count = 0;
  soft_delay_ms(kPowerUpMs);
  listen();
}

uint8 nrf_tx(uint8* buf, uint32 len) {
  gpio_set(NRF_CE, 0);
  write_register(CONFIG, kConfig);  // transmit side, standby until CE rises
  command(FLUSH_TX, nullptr, nullptr, 0);
  write_register(STATUS, STATUS_TX_DS | STATUS_MAX_RT);
  uint8 accepted = 1;
  for (uint32 at = 0; at < len; at += NRF_PACKET_BYTES) {
    uint8 packet[NRF_PACKET_BYTES] = {};
    for (uint32 i = 0; i < NRF_PACKET_BYTES && at + i < len; ++i) packet[i] = buf[at + i];
    command(W_TX_PAYLOAD, packet, nullptr, NRF_PACKET_BYTES);
    gpio_set(NRF_CE, 1);
    // The radio ends every transmission with TX_DS or, after its last retry, MAX_RT.
    uint8 status;
    do {
      status = read_status();
    } while ((status & (STATUS_TX_DS | STATUS_MAX_RT)) == 0);
    gpio_set(NRF_CE, 0);
    write_register(STATUS, STATUS_TX_DS | STATUS_MAX_RT);
    if ((status & STATUS_MAX_RT) != 0) {
      command(FLUSH_TX, nullptr, nullptr, 0);  // the packet that was not acknowledged
      accepted = 0;
      break;
    }
  }
  listen();
  return accepted;
}

uint32 nrf_rx(uint8* buf, uint32 len) {
  pull_packets();
  const uint32 n = len < ring_count ? len : ring_count;
  for (uint32 i = 0; i < n; ++i) buf[i] = ring_at(i);
  ring_first = (ring_first + n) % kRingBytes;
  ring_count -= n;
  code_cost(kTakeCycles);
  return n;
}

uint8 nrf_rx_fifo_check(uint32 n, uint16* val) {
  ASSERT(n <= kRingBytes);  // more could never be waiting
  pull_packets();
  if (ring_count < n) return 0;
  const uint8 first = n >= 2 ? ring_at(n - 2) : 0;
  const uint8 second = n >= 1 ? ring_at(n - 1) : 0;
  *val = static_cast<uint16>(first | second << 8);
  return 1;
}
