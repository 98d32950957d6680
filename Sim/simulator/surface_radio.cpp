// The test surface of the radio and its peer on the current simulator's board (sim_radio.h).
#include <algorithm>

#include "nrf24l01.h"
#include "sim.h"
#include "sim_radio.h"
#include "surface.h"

namespace sim {

namespace {

// Stands in for the far end of the radio link: a test sends packets to the car, takes what the car
// sent, and sets how the peer acknowledges. Changes go through on_board, and queries sync the chip
// before they ask the device.
Nrf24l01& radio() { return Simulator::current().board().get<Nrf24l01>("nRF24L01"); }

}  // namespace

void radio_send(const std::vector<uint8_t>& bytes) {
  on_board([&] {
    Nrf24l01& r = radio();
    // Cuts the bytes into whole packets, the last one filled up with zeros: with 32-byte packets,
    // 40 bytes would make two, the second holding 8 bytes and 24 zeros. Empty input sends nothing.
    for (size_t at = 0; at < bytes.size(); at += kRadioPacketBytes) {
      std::vector<uint8_t> packet(kRadioPacketBytes, 0);
      const size_t n = std::min(kRadioPacketBytes, bytes.size() - at);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, packet.begin());
      r.peer_send(packet);
    }
  });
}

size_t radio_air_packets() {
  current_chip().sync();
  return radio().air_packets();
}

std::vector<std::vector<uint8_t>> radio_take_sent() {
  current_chip().sync();
  return radio().peer_take();
}

void radio_peer_acknowledges(bool ack) {
  on_board([&] { radio().set_peer_acknowledges(ack); });
}

void radio_peer_misses(int transmissions) {
  on_board([&] { radio().set_peer_misses(transmissions); });
}

RadioState radio_state() {
  current_chip().sync();
  return radio().state();
}

std::vector<uint8_t> radio_register(uint8_t reg) {
  current_chip().sync();
  return radio().register_bytes(reg);
}

std::vector<RadioUnmodelled> radio_unmodelled() {
  current_chip().sync();
  return radio().unmodelled();
}

}  // namespace sim
