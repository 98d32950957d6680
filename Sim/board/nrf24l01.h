// The Nordic nRF24L01 2.4 GHz radio: its SPI command set, registers and FIFOs, and the air
// between it and one peer (nrf24l01.cpp tells how). sim_radio.h is its test surface.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "board.h"
#include "models.h"
#include "sim_radio.h"

namespace sim {

// The chip's pins the radio's lines are wired to, and the SPI module and route it sits on.
struct NrfWiring {
  int spi;  // SPI module 0 or 1
  int sck;  // the route's SCK pin (kSpiFacts)
  int csn;  // chip select, active low
  int ce;   // chip enable: transmit or listen
  int irq;  // interrupt output, active low (driven by the radio)
};

class Nrf24l01 : public Device, public SpiDevice {
 public:
  Nrf24l01(Chip& chip, const NrfWiring& wiring);
  ~Nrf24l01() override;

  // Registers at their reset values, FIFOs and the air empty, the peer acknowledging.
  void power_on() override;

  // SpiDevice.
  bool selected() const override { return csn_ == 0; }
  uint8_t exchange(uint8_t mosi, int mode, uint64_t at_cycle) override;
  void advance_to(uint64_t cycle) override;
  uint64_t next_event() const override;

  // The peer's side.
  void peer_send(const std::vector<uint8_t>& packet);  // one packet of 32 bytes into the air
  std::vector<std::vector<uint8_t>> peer_take();
  void set_peer_acknowledges(bool ack) { peer_ack_ = ack; }
  void set_peer_misses(int transmissions) { peer_misses_ = transmissions > 0 ? transmissions : 0; }
  size_t air_packets() const { return air_.size(); }
  RadioState state() const;
  std::vector<uint8_t> register_bytes(uint8_t reg) const;
  const std::vector<RadioUnmodelled>& unmodelled() const { return unmodelled_; }

  static constexpr int kFifoDepth = 3;
  static constexpr int kPayloadBytes = 32;

 private:
  using Packet = std::vector<uint8_t>;
  enum class Command {
    none,
    read_register,
    write_register,
    read_payload,
    write_payload,
    payload_width,
    other,
  };

  void on_pin(int pin, int level);
  void begin_command(uint8_t byte);
  void data_byte(uint8_t mosi, uint8_t& reply);
  void end_command();
  void write_register(uint8_t reg, int index, uint8_t value);
  uint8_t status() const;
  uint8_t fifo_status() const;
  RadioMode mode() const;
  // After any change: starts or stops the transmitter and the receiver, drives IRQ, and lets
  // the chip plan the next event.
  void update();
  void drive_irq();
  uint64_t cycles(double seconds) const;
  uint64_t air_cycles() const;
  void note(uint8_t command, const char* what);

  Chip& chip_;
  NrfWiring wiring_;
  int observer_;
  uint64_t now_ = 0;  // bus cycle up to which the radio has run

  // Register file: up to 5 bytes per register, 0x00..0x1D.
  static constexpr int kRegisterCount = 0x1E;
  uint8_t regs_[kRegisterCount][5] = {};
  std::deque<Packet> tx_fifo_, rx_fifo_;
  // Lines and the command in progress.
  int csn_ = 1, ce_ = 0;
  Command command_ = Command::none;
  uint8_t command_byte_ = 0;
  int data_index_ = 0;  // data bytes of the command so far
  Packet payload_;      // being written by W_TX_PAYLOAD
  bool payload_read_ = false;
  // Timed work: the packet on the air from the radio, the peer's packet arriving.
  uint64_t tx_done_at_ = kNoEvent;
  bool tx_missed_ = false;  // the peer does not hear the running transmission
  bool tx_fails_ = false;   // it ends in MAX_RT
  uint64_t rx_due_at_ = kNoEvent;
  // The peer.
  std::deque<Packet> air_;  // sent by the peer, not yet received
  std::vector<Packet> peer_received_;
  bool peer_ack_ = true;
  int peer_misses_ = 0;  // transmissions the peer will not hear
  std::vector<RadioUnmodelled> unmodelled_;
  int spi_mode_errors_ = 0;
};

}  // namespace sim
