// PIT (two 32-bit down-counters of the bus clock) and SysTick (24-bit down-counter of the core
// clock). Both count in virtual time and raise their interrupt requests at expiry.
#include <algorithm>

#include "models.h"

namespace sim {

// ---- PIT ----------------------------------------------------------------------------------

namespace {

// Indices into kPitRegs, so the order must match the table. Channel 1's four registers repeat
// channel 0's order, which reg_of() relies on.
enum PitReg { MCR, LDVAL0, CVAL0, TCTRL0, TFLG0, LDVAL1, CVAL1, TCTRL1, TFLG1 };
constexpr int kChannelRegs = 4;
constexpr uint32_t kMdis = 1u << 1, kTen = 1u << 0, kTie = 1u << 1, kTif = 1u << 0;

constexpr RegisterDef kPitRegs[] = {
    {"MCR", 0x000, 4, 0x00000006u, 0x00000003u, "FRZ (stop in debug) has no effect here"},
    {"LDVAL0", 0x100, 4, 0, 0xFFFFFFFFu},
    {"CVAL0", 0x104, 4, 0, 0},
    {"TCTRL0", 0x108, 4, 0, 0x00000007u, "CHN (chaining) not modelled"},
    {"TFLG0", 0x10C, 4, 0, 0},
    {"LDVAL1", 0x110, 4, 0, 0xFFFFFFFFu},
    {"CVAL1", 0x114, 4, 0, 0},
    {"TCTRL1", 0x118, 4, 0, 0x00000007u, "CHN (chaining) not modelled"},
    {"TFLG1", 0x11C, 4, 0, 0},
};

// first names the channel 0 register: reg_of(1, TCTRL0) is 3 + 4 = 7, which is TCTRL1.
int reg_of(int ch, int first) { return first + ch * kChannelRegs; }

}  // namespace

PitModel::PitModel(Chip& chip) : Peripheral(kPitFacts, 0x120, kPitRegs), chip_(chip) {}

void PitModel::on_reset() {
  for (auto& c : ch_) c = Channel{};
}

bool PitModel::enabled(int ch) const {
  // MDIS stops both channels whatever their TEN bits say, and it is set in MCR's reset value 0x6,
  // so nothing counts until MCR is written.
  return (value(MCR) & kMdis) == 0 && (value(reg_of(ch, TCTRL0)) & kTen) != 0;
}

// A channel that starts loads LDVAL; the request line follows TIF and TIE.
void PitModel::update(int ch) {
  const bool run = enabled(ch);
  // Only the change from stopped to running loads the counter. A new LDVAL written to a running
  // channel therefore waits for the next expiry, while clearing and setting TEN starts a full
  // period at once.
  if (run && !ch_[ch].running) ch_[ch].cval = value(reg_of(ch, LDVAL0));
  ch_[ch].running = run;
  const bool request = (value(reg_of(ch, TFLG0)) & kTif) && (value(reg_of(ch, TCTRL0)) & kTie);
  chip_.interrupts().set_line(kPitChannelIrq[ch], request);
}

uint32_t PitModel::on_read(int reg) {
  if (reg == CVAL0 || reg == CVAL1) return ch_[reg == CVAL0 ? 0 : 1].cval;
  return value(reg);
}

void PitModel::on_write(int reg, uint32_t v) {
  if (reg == TFLG0 || reg == TFLG1) {
    value(reg) &= ~(v & kTif);  // write 1 to clear
  } else {
    store(reg, v);
  }
  // MCR acts on both channels, so both are brought up to date after any write; for a channel whose
  // state did not change this has no effect on its count.
  update(0);
  update(1);
}

void PitModel::on_poke(int reg, uint32_t v) {
  // The current count is held in ch_, not in the register values, and poking it neither starts the
  // channel nor touches TIF.
  if (reg == CVAL0 || reg == CVAL1) {
    ch_[reg == CVAL0 ? 0 : 1].cval = v;
    return;
  }
  value(reg) = v;
  update(0);
  update(1);
}

void PitModel::advance(uint64_t bus_cycles) {
  for (int ch = 0; ch < 2; ++ch) {
    Channel& c = ch_[ch];
    if (!c.running) continue;
    // The counter steps LDVAL .. 0; the cycle after 0 sets TIF and reloads: LDVAL + 1 cycles.
    if (bus_cycles <= c.cval) {
      c.cval -= static_cast<uint32_t>(bus_cycles);
      continue;
    }
    const uint64_t first = static_cast<uint64_t>(c.cval) + 1;  // cycles to the first expiry
    const uint64_t after_expiry = bus_cycles - first;
    const uint64_t period = static_cast<uint64_t>(value(reg_of(ch, LDVAL0))) + 1;
    c.cval = static_cast<uint32_t>(period - 1 - after_expiry % period);
    // Every expiry but the first finds TIF set; the first too when it was not answered.
    const bool unanswered = (value(reg_of(ch, TFLG0)) & kTif) != 0;
    const uint64_t later = after_expiry / period;
    const uint64_t start = chip_.cycles() - bus_cycles;
    c.lost.add(later + (unanswered ? 1 : 0), start + first + (unanswered ? 0 : period),
               start + first + later * period);
    value(reg_of(ch, TFLG0)) |= kTif;
    update(ch);
  }
}

uint64_t PitModel::cycles_to_event() const {
  uint64_t soonest = kNoEvent;
  for (const Channel& c : ch_) {
    // The extra cycle is the one after 0 in which advance() sets TIF.
    if (c.running) soonest = std::min<uint64_t>(soonest, static_cast<uint64_t>(c.cval) + 1);
  }
  return soonest;
}

// ---- SysTick ------------------------------------------------------------------------------

namespace {

enum SysTickReg { CSR, RVR, CVR, CALIB };
constexpr uint32_t kEnable = 1u << 0, kTickInt = 1u << 1, kClkSource = 1u << 2;
constexpr uint32_t kCountFlag = 1u << 16;

constexpr RegisterDef kSysTickRegs[] = {
    {"CSR", 0x0, 4, 0, 0x00000007u,
     "CLKSOURCE = 0 selects a reference clock the chip does not have: the counter stops"},
    {"RVR", 0x4, 4, 0, 0x00FFFFFFu},
    {"CVR", 0x8, 4, 0, 0},
    {"CALIB", 0xC, 4, 0x80000000u, 0, "NOREF set, TENMS 0 (unconfirmed)"},
};

}  // namespace

SysTickModel::SysTickModel(Chip& chip)
    : Peripheral(kSysTickFacts, 0x10, kSysTickRegs), chip_(chip) {}

void SysTickModel::on_reset() {
  current_ = 0;
  countflag_ = false;
  lost_ = {};
}

bool SysTickModel::counting() const {
  return (value(CSR) & (kEnable | kClkSource)) == (kEnable | kClkSource);
}

unsigned SysTickModel::core_per_bus() const {
  const Clocks& c = chip_.clocks();
  // Only ratios 1 and 2 are expected, so the limit halfway between them absorbs rounding in the
  // computed frequencies.
  return c.core >= 1.5 * c.bus ? 2u : 1u;  // OUTDIV2: the bus runs at core / 1 or core / 2
}

uint32_t SysTickModel::on_read(int reg) {
  if (reg == CVR) return current_;
  if (reg == CSR) {
    const uint32_t v = value(CSR) | (countflag_ ? kCountFlag : 0);
    countflag_ = false;  // reading CSR clears COUNTFLAG
    return v;
  }
  return value(reg);
}

// Gives the same values as on_read() but leaves COUNTFLAG set, so looking at CSR does not change
// what the program reads next.
uint32_t SysTickModel::on_peek(int reg) {
  if (reg == CVR) return current_;
  if (reg == CSR) return value(CSR) | (countflag_ ? kCountFlag : 0);
  return value(reg);
}

void SysTickModel::on_write(int reg, uint32_t v) {
  if (reg == CVR) {  // any write clears the counter and COUNTFLAG
    // The written value is ignored and no interrupt is pended; the next clock reloads RVR.
    current_ = 0;
    countflag_ = false;
    return;
  }
  store(reg, v);
}

void SysTickModel::on_poke(int reg, uint32_t v) {
  if (reg == CVR) {
    // Unlike a bus write, a poke sets the count itself and leaves COUNTFLAG alone.
    current_ = v & 0x00FFFFFFu;
  } else if (reg == CSR) {
    countflag_ = (v & kCountFlag) != 0;
    value(CSR) = v & 0x7u;
  } else {
    value(reg) = v;
  }
}

void SysTickModel::reached_zero(uint64_t start, uint64_t first_core, uint64_t times,
                                uint64_t period) {
  countflag_ = true;
  if ((value(CSR) & kTickInt) == 0) return;
  Interrupts& interrupts = chip_.interrupts();
  // Every expiry but the first finds the exception pending; the first too when it still is.
  const bool unanswered = interrupts.pending(Interrupts::kSysTick);
  const unsigned ratio = core_per_bus();
  const auto bus_at = [&](uint64_t core) { return start + (core + ratio - 1) / ratio; };
  const uint64_t first_lost = first_core + (unanswered ? 0 : period);
  lost_.add(times - 1 + (unanswered ? 1 : 0), bus_at(first_lost),
            bus_at(first_core + (times - 1) * period));
  interrupts.pend(Interrupts::kSysTick);
}

void SysTickModel::advance(uint64_t bus_cycles) {
  if (!counting()) return;
  const uint64_t start = chip_.cycles() - bus_cycles;
  uint64_t core = bus_cycles * core_per_bus();
  uint64_t done = 0;  // core clocks of the advance counted so far
  const uint64_t reload = value(RVR);
  const uint64_t period = reload + 1;
  // From a non-zero value the counter steps down and reaching 0 sets COUNTFLAG; from 0 it
  // reloads RVR on the next clock without setting it.
  if (current_ != 0) {
    if (core < current_) {
      current_ -= static_cast<uint32_t>(core);
      return;
    }
    core -= current_;
    done = current_;
    current_ = 0;
    reached_zero(start, done, 1, period);
  }
  if (core == 0 || reload == 0) return;
  if (core >= period) reached_zero(start, done + period, core / period, period);
  const uint64_t into = core % period;  // clocks past the last time at 0
  current_ = into == 0 ? 0 : static_cast<uint32_t>(reload - (into - 1));
}

uint64_t SysTickModel::cycles_to_event() const {
  if (!counting()) return kNoEvent;
  const uint64_t reload = value(RVR);
  uint64_t core;
  if (current_ != 0) {
    core = current_;
  } else if (reload != 0) {
    // From 0 it takes one clock to reload and then RVR clocks to count down to 0 again.
    core = reload + 1;
  } else {
    return kNoEvent;
  }
  const unsigned ratio = core_per_bus();
  // Rounds up to whole bus cycles: 5 core clocks at ratio 2 need 3 bus cycles, as 2 would stop one
  // clock short of the event.
  return (core + ratio - 1) / ratio;
}

// ---- NVIC ---------------------------------------------------------------------------------

namespace {

// IPR1 to IPR7 have no names here; they are reached as reg - IPR0, so they must stay last in the
// table and in order.
enum NvicReg { ISER, ICER, ISPR, ICPR, IPR0 };

constexpr RegisterDef kNvicRegs[] = {
    {"ISER", 0x000, 4, 0, 0}, {"ICER", 0x080, 4, 0, 0}, {"ISPR", 0x100, 4, 0, 0},
    {"ICPR", 0x180, 4, 0, 0}, {"IPR0", 0x300, 4, 0, 0}, {"IPR1", 0x304, 4, 0, 0},
    {"IPR2", 0x308, 4, 0, 0}, {"IPR3", 0x30C, 4, 0, 0}, {"IPR4", 0x310, 4, 0, 0},
    {"IPR5", 0x314, 4, 0, 0}, {"IPR6", 0x318, 4, 0, 0}, {"IPR7", 0x31C, 4, 0, 0},
};

}  // namespace

NvicModel::NvicModel() : Peripheral(kNvicFacts, 0x320, kNvicRegs) {}

void NvicModel::on_reset() { interrupts_.reset(); }

uint32_t NvicModel::on_read(int reg) {
  Interrupts& in = interrupts_;
  switch (reg) {
    case ISER:
    case ICER:
      // The set and clear registers are two views of one mask, so both read back the same state.
      return in.enabled_;
    case ISPR:
    case ICPR:
      return in.pending_;
    default:
      return in.ipr_[reg - IPR0];
  }
}

void NvicModel::on_write(int reg, uint32_t v) {
  Interrupts& in = interrupts_;
  switch (reg) {
    case ISER:
      in.enabled_ |= v;
      break;
    case ICER:
      in.enabled_ &= ~v;
      break;
    case ISPR:
      for (int irq = 0; irq < 32; ++irq) {
        // pend() counts in exception numbers, shared with SysTick, so bit 0 of the register
        // becomes kFirstIrq.
        if ((v >> irq) & 1u) in.pend(Interrupts::kFirstIrq + irq);
      }
      break;
    case ICPR:
      for (int irq = 0; irq < 32; ++irq) {
        if ((v >> irq) & 1u) in.unpend(Interrupts::kFirstIrq + irq);
      }
      break;
    default:
      in.ipr_[reg - IPR0] = v & 0xC0C0C0C0u;  // two priority bits per interrupt
  }
}

// A poke sets the controller's state behind the register directly.
void NvicModel::on_poke(int reg, uint32_t v) {
  Interrupts& in = interrupts_;
  switch (reg) {
    case ISER:
    case ICER:
      in.enabled_ = v;
      break;
    case ISPR:
    case ICPR:
      in.pending_ = v;
      break;
    default:
      in.ipr_[reg - IPR0] = v & 0xC0C0C0C0u;
  }
}

// ---- SCB ----------------------------------------------------------------------------------

namespace {

enum ScbReg { CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR2, SHPR3, SHCSR };
constexpr uint32_t kPendStSet = 1u << 26, kPendStClr = 1u << 25;
constexpr uint32_t kSysResetReq = 1u << 2;

constexpr RegisterDef kScbRegs[] = {
    {"CPUID", 0x00, 4, 0x410CC601u, 0},
    {"ICSR", 0x04, 4, 0, 0, "only the SysTick pending bits are modelled"},
    {"VTOR", 0x08, 4, 0, 0xFFFFFF80u},
    {"AIRCR", 0x0C, 4, 0xFA050000u, 0, "only SYSRESETREQ is modelled"},
    {"SCR", 0x10, 4, 0, 0x00000016u, "sleep modes not modelled"},
    {"CCR", 0x14, 4, 0x00000204u, 0},
    {"SHPR2", 0x1C, 4, 0, 0xC0000000u},
    {"SHPR3", 0x20, 4, 0, 0xC0C00000u},
    {"SHCSR", 0x24, 4, 0, 0x00008000u, "stored only"},
};

}  // namespace

ScbModel::ScbModel(Chip& chip) : Peripheral(kScbFacts, 0x28, kScbRegs), chip_(chip) {}

uint32_t ScbModel::on_read(int reg) {
  Interrupts& in = chip_.interrupts();
  switch (reg) {
    case ICSR:
      // VTOR, SHPR2, SHPR3 and the SysTick pending state live in the Interrupts object; on_write()
      // does not keep them in this model's own register values, so they must be read from there.
      return in.systick_pending_ ? kPendStSet : 0;
    case VTOR:
      return in.vtor_;
    case SHPR2:
      return in.shpr2_;
    case SHPR3:
      return in.shpr3_;
    default:
      return value(reg);
  }
}

void ScbModel::on_write(int reg, uint32_t v) {
  Interrupts& in = chip_.interrupts();
  switch (reg) {
    case ICSR:
      if (v & kPendStSet) in.pend(Interrupts::kSysTick);
      // Tested after the set bit, so a write with both bits set ends with SysTick not pending.
      if (v & kPendStClr) in.unpend(Interrupts::kSysTick);
      break;
    case VTOR:
      // The mask from the table drops the low seven bits: 0x12B4 is kept as 0x1280.
      in.vtor_ = v & def(reg).writable;
      break;
    case AIRCR:
      // A write whose upper half is not the key 0x05FA does nothing. Nothing is stored in any
      // case, so AIRCR reads back its table value.
      if ((v >> 16) == 0x05FAu && (v & kSysResetReq)) chip_.request_reset("software reset request");
      break;
    case SHPR2:
      in.shpr2_ = v & def(reg).writable;
      break;
    case SHPR3:
      in.shpr3_ = v & def(reg).writable;
      break;
    default:
      store(reg, v);
  }
}

void ScbModel::on_poke(int reg, uint32_t v) {
  if (reg == ICSR) {
    // Sets the pending state outright: a poke with PENDSTSET clear removes it, without needing
    // PENDSTCLR.
    chip_.interrupts().systick_pending_ = (v & kPendStSet) != 0;
  } else if (reg == VTOR || reg == SHPR2 || reg == SHPR3) {
    on_write(reg, v);  // plain stores without side effects
  } else {
    value(reg) = v;
  }
}

}  // namespace sim
