// The nRF24L01 radio on the simulated board and the peer at the other end of its link. The car
// board has the radio on SPI1 (SCK PTD0, MOSI PTD1, MISO PTD2, which SPI1 reaches with
// SIM_PINSEL1.SPI1PS clear), chip select on PTD3, CE on PTE6 and its IRQ output on PTE4. It
// comes back to its power-on state (registers at reset values, FIFOs and the air empty, the
// peer acknowledging) at every sim::reset(). The peer is always on the radio's channel, address
// and bit rate. These functions reach the radio of the current simulator's board; one without a
// radio throws sim::Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr size_t kRadioPacketBytes = 32;

// ---- The peer -----------------------------------------------------------------------------
// Packets for the car: the bytes split into 32-byte packets, the last one padded with zeros.
// They wait in the air, in order, and enter the radio's receive FIFO one packet air time apart
// while the radio listens (PWR_UP, PRIM_RX, CE high, pipe 0 enabled with a 32-byte width) and
// its FIFO has room, as the peer's retransmissions would deliver them.
void radio_send(const std::vector<uint8_t>& bytes);
// Packets the peer sent that the radio has not received yet.
size_t radio_air_packets();
// The packets the car's radio delivered to the peer since the last take, each as it was written
// to the transmit FIFO (32 bytes with the driver's padding).
std::vector<std::vector<uint8_t>> radio_take_sent();
// Whether the peer acknowledges what it receives (true after reset). Without it a transmission
// with auto-acknowledge on pipe 0 is retried as SETUP_RETR says and ends in MAX_RT; nothing
// reaches the peer.
void radio_peer_acknowledges(bool ack);
// The peer does not hear the radio's next `transmissions` transmissions (each with all its
// retries): with auto-acknowledge they end in MAX_RT, without it the packets are lost. 0 after
// reset.
void radio_peer_misses(int transmissions);

// ---- The radio ----------------------------------------------------------------------------
enum class RadioMode { power_down, standby, transmit, receive };

struct RadioState {
  RadioMode mode;
  uint8_t config, status, fifo_status;
  int tx_fifo, rx_fifo;  // packets held, 0..3
  int ce, csn, irq;      // line levels (irq as the radio drives it)
  int spi_mode_errors;   // bytes clocked in another mode than CPOL 0 / CPHA 0 (ignored)
};
RadioState radio_state();
// A register's bytes as the radio holds them (5 for the address registers, else 1).
std::vector<uint8_t> radio_register(uint8_t reg);

// What the radio did not model: a command it does not take, or a write to a register it only
// stores. Cleared at reset.
struct RadioUnmodelled {
  uint8_t command;  // the command byte
  std::string what;
};
std::vector<RadioUnmodelled> radio_unmodelled();

}  // namespace sim
