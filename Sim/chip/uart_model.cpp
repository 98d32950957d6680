// UART: a transmit data buffer in front of a shift register, and a receiver fed from a queue of
// bytes that arrive one frame time after another. A frame lasts 16 x SBR bus cycles per bit.
#include <algorithm>

#include "models.h"

namespace sim {

namespace {

enum UartReg { BDH, BDL, C1, C2, S1, S2, C3, D };
constexpr uint32_t kTie = 0x80, kTcie = 0x40, kRie = 0x20, kTe = 0x08, kRe = 0x04;
constexpr uint32_t kTdre = 0x80, kTc = 0x40, kRdrf = 0x20, kOr = 0x08;

constexpr RegisterDef kUartRegs[] = {
    {"BDH", 0, 1, 0x00, 0xFF, "LIN break and RX edge interrupts not modelled"},
    {"BDL", 1, 1, 0x04, 0xFF},
    {"C1", 2, 1, 0x00, 0xFF, "loop mode, wake-up and parity not modelled; M and PE set the frame"},
    {"C2", 3, 1, 0x00, 0xFF, "RWU, SBK and the idle interrupt not modelled"},
    {"S1", 4, 1, 0xC0, 0x00, "IDLE, NF, FE and PF never set"},
    {"S2", 5, 1, 0x00, 0xDE, "stored only"},
    {"C3", 6, 1, 0x00, 0x7F, "stored only"},
    {"D", 7, 1, 0x00, 0x00},
};

}  // namespace

UartModel::UartModel(Chip& chip, int index)
    : Peripheral(kUartFacts[index], 8, kUartRegs), chip_(chip), irq_(kUartFacts[index].irq) {}

void UartModel::on_reset() {
  tx_buffer_full_ = false;
  shifting_ = false;
  shift_left_ = 0;
  sent_.clear();
  line_.clear();
  rx_left_ = 0;
  rdrf_ = false;
  overrun_ = false;
  rx_data_ = 0;
}

uint64_t UartModel::frame_cycles() const {
  // The divisor is 13 bits: the low five of BDH above BDL. The reset values give SBR 4, and with 1
  // start, 8 data and 1 stop bit a frame lasts 16 x 4 x 10 = 640 bus cycles.
  const uint32_t sbr = ((value(BDH) & 0x1F) << 8) | value(BDL);
  if (sbr == 0) return 0;  // bit-rate generator off
  const uint32_t data_bits = (value(C1) & 0x10) ? 9 : 8;
  const uint32_t stop_bits = (value(BDH) & 0x20) ? 2 : 1;
  return 16ull * sbr * (1 + data_bits + stop_bits);
}

uint8_t UartModel::status() const {
  uint8_t s = 0;
  if (!tx_buffer_full_) s |= kTdre;
  // TC needs the shifter idle as well as the buffer empty, so it comes later than TDRE at the end
  // of a transmission.
  if (!tx_buffer_full_ && !shifting_) s |= kTc;
  if (rdrf_) s |= kRdrf;
  if (overrun_) s |= kOr;
  return s;
}

void UartModel::update_line() {
  const uint32_t c2 = value(C2);
  const uint8_t s = status();
  // The request follows the levels of the flags: with TIE set it stays raised for as long as the
  // buffer is empty.
  const bool request =
      ((c2 & kTie) && (s & kTdre)) || ((c2 & kTcie) && (s & kTc)) || ((c2 & kRie) && (s & kRdrf));
  chip_.interrupts().set_line(irq_, request);
}

uint32_t UartModel::on_read(int reg) {
  if (reg == S1) return status();
  if (reg == D) {
    // Reading the data register takes the byte: RDRF (and an overrun) clear.
    rdrf_ = false;
    overrun_ = false;
    update_line();
    return rx_data_;
  }
  return value(reg);
}

uint32_t UartModel::on_peek(int reg) {
  if (reg == S1) return status();
  // Leaves RDRF and the overrun flag as they are, unlike a bus read of D.
  if (reg == D) return rx_data_;
  return value(reg);
}

void UartModel::on_write(int reg, uint32_t v) {
  if (reg == D) {
    // Without the transmitter enabled nothing is sent and the flags stay (unconfirmed).
    if ((value(C2) & kTe) == 0) return;
    if (!shifting_) {
      // An idle shifter takes the byte directly, so TDRE stays set and a second byte can be
      // written at once.
      shift_ = static_cast<uint8_t>(v);
      shifting_ = true;
      shift_left_ = frame_cycles();
    } else {
      tx_buffer_ = static_cast<uint8_t>(v);  // a byte written while the buffer is full is lost
      tx_buffer_full_ = true;
    }
  } else if (reg != S1) {
    // Taken before the store, to tell RE being switched on from a write to an already enabled
    // receiver. Only the former starts a fresh frame time for waiting bytes.
    const bool was_receiving = (value(C2) & kRe) != 0;
    store(reg, v);
    if (!was_receiving && (value(C2) & kRe) && !line_.empty()) rx_left_ = frame_cycles();
  }
  update_line();
}

void UartModel::give(const std::string& bytes) {
  // Bytes added to a queue that is not empty just line up; restarting rx_left_ would delay the one
  // already arriving.
  const bool idle = line_.empty();
  for (char c : bytes) line_.push_back(static_cast<uint8_t>(c));
  if (idle && !line_.empty()) rx_left_ = frame_cycles();
}

std::string UartModel::take_sent() {
  std::string out;
  // The swap empties sent_, so each call returns only what was sent since the one before.
  out.swap(sent_);
  return out;
}

void UartModel::advance(uint64_t bus_cycles) {
  const uint64_t frame = frame_cycles();
  if (frame == 0) return;
  bool changed = false;
  // Each pass ends at most one frame. Example: frame 640, shift_left_ 100, buffer full, 800
  // cycles. The first byte ends after 100 and the buffered one after 740; the shifter is then idle
  // and the remaining 60 cycles go unused.
  for (uint64_t left = bus_cycles; shifting_ && left > 0;) {
    if (left < shift_left_) {
      shift_left_ -= left;
      break;
    }
    left -= shift_left_;
    sent_.push_back(static_cast<char>(shift_));
    if (sink_) sink_(static_cast<char>(shift_));
    changed = true;
    shifting_ = tx_buffer_full_;
    if (tx_buffer_full_) {
      shift_ = tx_buffer_;
      tx_buffer_full_ = false;
      shift_left_ = frame;
    }
  }
  const bool receiving = (value(C2) & kRe) != 0;
  // Starts again from the full bus_cycles because both directions run at the same time. With RE
  // clear the queue is left untouched and its bytes wait.
  for (uint64_t left = bus_cycles; receiving && !line_.empty() && left > 0;) {
    if (left < rx_left_) {
      rx_left_ -= left;
      break;
    }
    left -= rx_left_;
    const uint8_t byte = line_.front();
    line_.pop_front();
    if (rdrf_) {
      overrun_ = true;  // the new byte is lost
    } else {
      rx_data_ = byte;
      rdrf_ = true;
    }
    changed = true;
    // The next queued byte needs a whole frame time of its own, so a long step can deliver several
    // bytes and overrun the data register.
    rx_left_ = frame;
  }
  if (changed) update_line();
}

uint64_t UartModel::cycles_to_event() const {
  if (frame_cycles() == 0) return kNoEvent;
  uint64_t soonest = kNoEvent;
  if (shifting_) soonest = shift_left_;
  // Queued bytes count as an event only while the receiver is on, matching the condition in
  // advance().
  if ((value(C2) & kRe) && !line_.empty()) soonest = std::min(soonest, rx_left_);
  // At least 1, so that a remaining time of 0 still moves the clock forward; kNoEvent passes
  // through unchanged.
  return std::max<uint64_t>(1, soonest);
}

}  // namespace sim
