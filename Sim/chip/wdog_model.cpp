// The watchdog. It runs out of reset. Its configuration registers take writes only inside the
// window that the unlock sequence opens (128 bus cycles), and only while a reconfiguration is
// still allowed: after reset, or when the last configuration kept UPDATE set. A timeout resets
// the chip; the refresh sequence restarts the count.
#include <algorithm>
#include <cmath>

#include "models.h"

namespace sim {

namespace {

enum WdogReg { CS1, CS2, CNT, CNTH, CNTL, TOVAL, TOVALH, TOVALL, WIN, WINH, WINL };
constexpr uint8_t kEn = 0x80, kUpdate = 0x20;
constexpr uint8_t kFlg = 0x40;

// The 16-bit registers keep their high byte at the lower address, so a little-endian 16-bit bus
// value v holds the logical value with its bytes swapped.
uint16_t swap_bytes(uint32_t v) {
  return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

constexpr const char* kByteSequence = "unlock and refresh by byte writes not modelled (ignored)";

constexpr RegisterDef kWdogRegs[] = {
    {"CS1", 0, 1, 0x80, 0xFF, "interrupt before reset (INT), TST and low-power modes not modelled"},
    {"CS2", 1, 1, 0x01, 0xD3, "window mode (WIN) not modelled"},
    {"CNT", 2, 2, 0, 0},
    {"CNTH", 2, 1, 0, 0, kByteSequence},
    {"CNTL", 3, 1, 0, 0, kByteSequence},
    {"TOVAL", 4, 2, 0x0400, 0xFFFF, "reset value unconfirmed"},
    {"TOVALH", 4, 1, 0x00, 0xFF},
    {"TOVALL", 5, 1, 0x04, 0xFF},
    {"WIN", 6, 2, 0, 0xFFFF, "window mode not modelled"},
    {"WINH", 6, 1, 0, 0xFF},
    {"WINL", 7, 1, 0, 0xFF},
};

}  // namespace

WdogModel::WdogModel(Chip& chip) : Peripheral(kWdogFacts, 8, kWdogRegs), chip_(chip) {}

void WdogModel::on_reset() {
  cs1_ = 0x80;
  cs2_ = 0x01;
  toval_ = 0x0004;
  win_ = 0;
  count_ = 0;
  tick_phase_ = 0;
  update_allowed_ = true;
  unlocked_ = false;
  sequence_ = 0;
}

bool WdogModel::enabled() const { return (cs1_ & kEn) != 0; }

bool WdogModel::may_configure() const {
  return update_allowed_ && unlocked_ && chip_.cycles() - unlock_cycle_ <= kConfigWindowCycles;
}

double WdogModel::tick_hz() const {
  double hz;
  switch (cs2_ & 3u) {
    case 0:
      hz = chip_.clocks().bus;
      break;
    case 1:
      hz = 1000.0;  // low-power oscillator
      break;
    case 2:
      hz = IcsModel::kInternalReferenceHz;
      break;
    default:
      hz = chip_.osc().frequency();
  }
  return (cs2_ & 0x10) ? hz / 256.0 : hz;
}

uint32_t WdogModel::on_read(int reg) {
  switch (reg) {
    case CS1:
      return cs1_;
    case CS2:
      return cs2_;
    case CNT:
      return swap_bytes(count_ & 0xFFFF);
    case CNTH:
      return (count_ >> 8) & 0xFF;
    case CNTL:
      return count_ & 0xFF;
    case TOVAL:
      return swap_bytes(toval_);
    case TOVALH:
      return toval_ >> 8;
    case TOVALL:
      return toval_ & 0xFF;
    case WIN:
      return swap_bytes(win_);
    case WINH:
      return win_ >> 8;
    default:
      return win_ & 0xFF;
  }
}

void WdogModel::counter_word(uint16_t bus_value) {
  const uint64_t now = chip_.cycles();
  const bool close = now - sequence_cycle_ <= kSequenceGapCycles;
  if (sequence_ == 1 && close && bus_value == 0x28D9) {
    unlocked_ = true;
    unlock_cycle_ = now;
    sequence_ = 0;
  } else if (sequence_ == 2 && close && bus_value == 0x80B4) {
    count_ = 0;
    tick_phase_ = 0;
    sequence_ = 0;
  } else if (bus_value == 0x20C5) {
    sequence_ = 1;
    sequence_cycle_ = now;
  } else if (bus_value == 0x02A6) {
    sequence_ = 2;
    sequence_cycle_ = now;
  } else {
    sequence_ = 0;
  }
}

void WdogModel::on_write(int reg, uint32_t v) {
  if (reg == CNT) {
    counter_word(static_cast<uint16_t>(v));
    return;
  }
  if (reg == CNTH || reg == CNTL) return;
  if (!may_configure()) return;  // ignored, as on the chip
  switch (reg) {
    case CS1:
      cs1_ = static_cast<uint8_t>(v);
      // Writing CS1 completes the configuration; UPDATE decides whether another may follow.
      update_allowed_ = (v & kUpdate) != 0;
      unlocked_ = false;
      count_ = 0;
      tick_phase_ = 0;
      break;
    case CS2:
      cs2_ = static_cast<uint8_t>((cs2_ & kFlg & ~v) | (v & 0x93));
      break;
    case TOVAL:
      toval_ = swap_bytes(v);
      break;
    case TOVALH:
      toval_ = static_cast<uint16_t>((v << 8) | (toval_ & 0xFF));
      break;
    case TOVALL:
      toval_ = static_cast<uint16_t>((toval_ & 0xFF00) | v);
      break;
    case WIN:
      win_ = swap_bytes(v);
      break;
    case WINH:
      win_ = static_cast<uint16_t>((v << 8) | (win_ & 0xFF));
      break;
    default:
      win_ = static_cast<uint16_t>((win_ & 0xFF00) | v);
  }
}

void WdogModel::advance(uint64_t bus_cycles) {
  if (!enabled()) return;
  tick_phase_ += static_cast<double>(bus_cycles) * tick_hz() / chip_.clocks().bus;
  const double whole = std::floor(tick_phase_);
  tick_phase_ -= whole;
  count_ = static_cast<uint32_t>(std::min<double>(count_ + whole, 0xFFFFFFFFu));
  if (count_ >= toval_) chip_.request_reset("watchdog timeout");
}

uint64_t WdogModel::cycles_to_event() const {
  if (!enabled()) return kNoEvent;
  const double ticks_left = count_ >= toval_ ? 0.0 : toval_ - count_ - tick_phase_;
  const double hz = tick_hz();
  if (hz <= 0) return kNoEvent;
  return std::max<uint64_t>(1, chip_.seconds_to_cycles(ticks_left / hz));
}

}  // namespace sim
