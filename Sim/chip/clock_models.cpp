// ICS (FLL and clock source) and OSC (crystal oscillator). The frequencies they produce drive
// the chip's clock tree; a change takes effect at once (the FLL's settling is not modelled, only
// its LOCK flag).
#include <algorithm>

#include "models.h"

namespace sim {

// ---- OSC ----------------------------------------------------------------------------------

namespace {

enum OscReg { CR };
constexpr uint32_t kOscEn = 0x80, kOscOs = 0x10, kOscInit = 0x01;

constexpr RegisterDef kOscRegs[] = {
    {"CR", 0x0, 1, 0x00, 0xB6, "HGO, RANGE (except for the FLL divider) and OSCSTEN stored only"},
};

}  // namespace

OscModel::OscModel(Chip& chip) : Peripheral(kOscFacts, 1, kOscRegs), chip_(chip) {}

// The start-up countdown is dropped too, so after a reset the crystal stays off until a write
// turns OSCEN and OSCOS on again.
void OscModel::on_reset() {
  ready_ = false;
  startup_left_ = 0;
}

bool OscModel::starting() const { return !ready_ && startup_left_ > 0; }

double OscModel::frequency() const { return ready_ ? chip_.crystal_hz : 0.0; }

uint32_t OscModel::on_read(int reg) { return value(reg) | (ready_ ? kOscInit : 0); }

void OscModel::on_write(int reg, uint32_t v) {
  // Taken before store() overwrites CR, so that only a change of the run condition acts below;
  // rewriting the same enable bits does not restart the countdown.
  const uint32_t before = value(reg);
  store(reg, v);
  const uint32_t now = value(reg);
  // A crystal oscillator (OSCOS = 1) starts a start-up time after OSCEN; an external clock
  // input (OSCOS = 0) has nothing connected on this board and never becomes ready.
  const bool run = (now & kOscEn) && (now & kOscOs) && chip_.crystal_hz > 0;
  const bool was = (before & kOscEn) && (before & kOscOs) && chip_.crystal_hz > 0;
  if (run && !was) {
    ready_ = false;
    startup_left_ = kStartupSeconds;
  } else if (!run && (ready_ || starting())) {
    ready_ = false;
    startup_left_ = 0;
    // settle() recomputes the clocks only if its own selection changes. The call after it covers
    // the case where the selection stays but the oscillator frequency behind it has dropped to 0.
    chip_.ics().settle();  // the reference may fall back
    chip_.recompute_clocks();
  }
}

void OscModel::advance(uint64_t bus_cycles) {
  if (!starting()) return;
  startup_left_ -= static_cast<double>(bus_cycles) / chip_.clocks().bus;
  // The tolerance absorbs floating-point residue from the subtraction, which would otherwise leave
  // a sliver of time and cost another event.
  if (startup_left_ <= 1e-12) {
    startup_left_ = 0;
    ready_ = true;
    chip_.ics().settle();  // the ICS follows the oscillator at once
  }
}

uint64_t OscModel::cycles_to_event() const {
  // At least one cycle, so that a remainder shorter than a bus cycle still plans an event ahead of
  // the present.
  return starting() ? std::max<uint64_t>(1, chip_.seconds_to_cycles(startup_left_)) : kNoEvent;
}

// ---- ICS ----------------------------------------------------------------------------------

namespace {

enum IcsReg { C1, C2, C3, C4, S };
constexpr uint32_t kIrefs = 1u << 2;
constexpr uint32_t kLock = 1u << 6, kIrefst = 1u << 4;

constexpr RegisterDef kIcsRegs[] = {
    {"C1", 0x0, 1, 0x04, 0xFF, "IRCLKEN, IREFSTEN stored only"},
    {"C2", 0x1, 1, 0x20, 0xF0, "LP (FLL off in bypass modes) stored only"},
    {"C3", 0x2, 1, 0x00, 0xFF, "internal reference trim stored only"},
    {"C4", 0x3, 1, 0x00, 0xA1, "clock monitor and loss-of-lock interrupt not modelled"},
    {"S", 0x4, 1, 0x10, 0x00, "LOLS not modelled"},
};

}  // namespace

IcsModel::IcsModel(Chip& chip) : Peripheral(kIcsFacts, 5, kIcsRegs), chip_(chip) {}

// RDIV 3 divides by 8 in the low range and by 32 << 3 = 256 in the high range, which turns 8 MHz
// into 31250 Hz. High-range codes 6 and 7 break the doubling, hence the explicit values.
unsigned IcsModel::reference_divider(unsigned rdiv, bool high_range) {
  if (!high_range) return 1u << rdiv;
  if (rdiv <= 5) return 32u << rdiv;
  return rdiv == 6 ? 1280u : 1536u;
}

void IcsModel::on_reset() {
  external_reference_ = false;
  clkst_ = 0;
  lock_left_ = kLockSeconds;
}

double IcsModel::output_hz() const {
  const double osc = chip_.osc().frequency();
  double source;
  if (clkst_ == 1) {
    source = kInternalReferenceHz;
  } else if (clkst_ == 2) {
    source = osc;
  } else {
    const unsigned rdiv = (value(C1) >> 3) & 7u;
    const bool high_range = (chip_.osc().peek(0, 1) & 0x04) != 0;
    const double reference =
        external_reference_ ? osc / reference_divider(rdiv, high_range) : kInternalReferenceHz;
    source = reference * kFllFactor;
  }
  // BDIV divides whichever source was chosen by a power of two: the reset value 0x20 of C2 gives
  // BDIV 1, so half the source.
  const unsigned bdiv = (value(C2) >> 5) & 7u;
  return source / static_cast<double>(1u << bdiv);
}

void IcsModel::settle() {
  const bool osc_ready = chip_.osc().ready();
  const bool want_external = (value(C1) & kIrefs) == 0;
  const bool external = want_external && osc_ready;
  const unsigned clks = (value(C1) >> 6) & 3u;
  unsigned clkst = clkst_;
  if (clks == 0 || clks == 1) clkst = clks;
  // With CLKS 2 and no ready oscillator the previous source stays in use; OscModel::advance()
  // calls settle() again once the crystal runs.
  if (clks == 2 && osc_ready) clkst = 2;
  if (external != external_reference_) lock_left_ = kLockSeconds;  // the FLL relocks
  // Compared before the members are overwritten. advance() calls this function each time, so the
  // clock tree is recomputed only on a real change.
  const bool changed = external != external_reference_ || clkst != clkst_;
  external_reference_ = external;
  clkst_ = clkst;
  if (changed) chip_.recompute_clocks();
}

uint32_t IcsModel::on_read(int reg) {
  if (reg != S) return value(reg);
  // Right after reset this gives 0x10 (FLL, internal reference, unlocked), and 0x50 once the lock
  // time has run out.
  return (clkst_ << 2) | (external_reference_ ? 0 : kIrefst) | (lock_left_ > 0 ? 0 : kLock);
}

void IcsModel::on_write(int reg, uint32_t v) {
  store(reg, v);
  settle();
  // Needed even when settle() saw no change: a new BDIV or RDIV alters the output frequency
  // without altering the selection.
  chip_.recompute_clocks();
}

void IcsModel::advance(uint64_t bus_cycles) {
  settle();
  if (lock_left_ > 0) {
    lock_left_ = std::max(0.0, lock_left_ - static_cast<double>(bus_cycles) / chip_.clocks().bus);
  }
}

uint64_t IcsModel::cycles_to_event() const {
  return lock_left_ > 0 ? std::max<uint64_t>(1, chip_.seconds_to_cycles(lock_left_)) : kNoEvent;
}

}  // namespace sim
