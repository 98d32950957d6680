// FlexTimer FTM0..FTM2. The counter is not stepped cycle by cycle: each advance turns the elapsed
// bus cycles into timer clock edges (the timer clock may differ from the bus clock), divides them
// by the prescaler and moves the counter by the result, wrapping from its top to its start and
// setting TOF on the way. Edges of external signals reach the model only from the pins: input
// capture hears every change of a pin's external level (sim::pin_input, sim::pin_pulses) through
// the chip's pin listener, and the external clock counts rising edges on the TCLK pin
// FTMnCLKPS selects. A channel's pin follows SIM_PINSEL0/1; PTB4 reaches FTM2 channel 4 only
// once SOPT0.NMIE is clear, and PTA5 (TCLK0) the counters only once SOPT0.RSTPE is clear.
//
// CLKS 01 counts the timer clock of SIM_CLKDIV (clock 3): which clock the chip feeds the
// FlexTimers is unconfirmed; after start-up it equals the bus clock the drivers compute with.
// Boards read a PWM output as counts: sim::ftm_duty_counts gives CnV while the channel is a
// high- or low-true edge-aligned PWM output of a running counter, and 0 otherwise (no waveform);
// sim::ftm_period_counts gives the counter's period, MOD + 1 when CNTIN is 0.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "models.h"
#include "sim_probe.h"

namespace sim {

namespace {

constexpr uint32_t kBlockSize = 0x9C;  // up to PWMLOAD

constexpr uint32_t kTof = 0x80, kToie = 0x40, kCpwms = 0x20;
constexpr uint32_t kChf = 0x80, kChie = 0x40, kMsb = 0x20, kMsa = 0x10, kElsb = 0x08, kElsa = 0x04;
constexpr uint32_t kFtmen = 0x01;
constexpr unsigned kClksSystem = 1, kClksExternal = 3;

constexpr uint32_t kSc = 0x00, kCnt = 0x04, kMod = 0x08, kCntin = 0x4C, kStatus = 0x50,
                   kMode = 0x54;
constexpr uint32_t cnsc_offset(int ch) { return 0x0C + 8u * static_cast<uint32_t>(ch); }

constexpr RegisterDef kExttrig = {
    "EXTTRIG", 0x6C, 4, 0, 0x7F, "stored only: no trigger is generated, TRIGF never sets"};

// FTM2's map. The first entries (SC to C1V) are the registers every module has. The counter and
// the flag bits are kept outside the table: CNT reads the running count, and TOF and CHF are
// cleared by a write of 0 after a read that saw them set.
constexpr RegisterDef kFtm2Regs[] = {
    {"SC", 0x00, 4, 0, 0x7F,
     "CPWMS (up-down counting) not modelled: the counter counts up; CLKS 10 (fixed-frequency "
     "clock) stops it; TOF clear rule from the FlexTimer family, unconfirmed"},
    {"CNT", 0x04, 4, 0, 0, "any write loads CNTIN and restarts the prescaler"},
    {"MOD", 0x08, 4, 0, 0xFFFF,
     "writes take effect at once (write buffering unconfirmed); with FTMEN 0, MOD 0 or 0xFFFF "
     "counts 0..0xFFFF (FlexTimer family rule, unconfirmed)"},
    {"C0SC", 0x0C, 4, 0, 0x7C,
     "input capture and edge-aligned PWM only; compare and PWM matches set no CHF"},
    {"C0V", 0x10, 4, 0, 0xFFFF, "ignores writes while capturing (FlexTimer family, unconfirmed)"},
    {"C1SC", 0x14, 4, 0, 0x7C, "as C0SC"},
    {"C1V", 0x18, 4, 0, 0xFFFF, "as C0V"},
    {"C2SC", 0x1C, 4, 0, 0x7C, "as C0SC"},
    {"C2V", 0x20, 4, 0, 0xFFFF, "as C0V"},
    {"C3SC", 0x24, 4, 0, 0x7C, "as C0SC"},
    {"C3V", 0x28, 4, 0, 0xFFFF, "as C0V"},
    {"C4SC", 0x2C, 4, 0, 0x7C, "as C0SC"},
    {"C4V", 0x30, 4, 0, 0xFFFF, "as C0V"},
    {"C5SC", 0x34, 4, 0, 0x7C, "as C0SC"},
    {"C5V", 0x38, 4, 0, 0xFFFF, "as C0V"},
    {"CNTIN", 0x4C, 4, 0, 0xFFFF},
    {"STATUS", 0x50, 4, 0, 0, "CH0F..CH5F mirror the channels' CHF and clear like them"},
    {"MODE", 0x54, 4, 0x04, 0xFF,
     "FTMEN only selects the MOD rule; write protection, INIT, PWMSYNC, CAPTEST and fault "
     "control not modelled"},
    {"SYNC", 0x58, 4, 0, 0xFF, "stored only: no synchronisation, writes take effect at once"},
    {"OUTINIT", 0x5C, 4, 0, 0xFF, "stored only"},
    {"OUTMASK", 0x60, 4, 0, 0xFF, "stored only: outputs are never masked"},
    {"COMBINE", 0x64, 4, 0, 0x7F7F7F7Fu, "stored only: channels always work independently"},
    {"DEADTIME", 0x68, 4, 0, 0xFF, "stored only"},
    kExttrig,
    {"POL", 0x70, 4, 0, 0xFF, "stored only: the duty boards read ignores polarity"},
    {"FMS", 0x74, 4, 0, 0x40, "no fault is ever detected"},
    {"FILTER", 0x78, 4, 0, 0xFFFF, "input filters not modelled: edges are seen at once"},
    {"FLTCTRL", 0x7C, 4, 0, 0xFFF, "stored only"},
    {"CONF", 0x84, 4, 0, 0x6DF, "stored only"},
    {"FLTPOL", 0x88, 4, 0, 0xF, "stored only"},
    {"SYNCONF", 0x8C, 4, 0, 0x1F1FB5, "stored only"},
    {"INVCTRL", 0x90, 4, 0, 0xF, "stored only"},
    {"SWOCTRL", 0x94, 4, 0, 0xFFFF, "stored only"},
    {"PWMLOAD", 0x98, 4, 0, 0x2FF, "stored only"},
};
constexpr size_t kCommonRegs = 7;  // SC, CNT, MOD and the channel 0 and 1 pairs
static_assert(kFtm2Regs[kCommonRegs - 1].offset == 0x18);

// FTM1 has only the common registers; FTM0 also has EXTTRIG. Everything else is a bus fault.
constexpr std::array<RegisterDef, kCommonRegs + 1> ftm0_regs() {
  std::array<RegisterDef, kCommonRegs + 1> regs{};
  for (size_t i = 0; i < kCommonRegs; ++i) regs[i] = kFtm2Regs[i];
  regs[kCommonRegs] = kExttrig;
  return regs;
}
constexpr std::array<RegisterDef, kCommonRegs + 1> kFtm0Regs = ftm0_regs();

// The register map of each module.
constexpr std::span<const RegisterDef> kRegisterMaps[3] = {
    kFtm0Regs, std::span<const RegisterDef>(kFtm2Regs).first(kCommonRegs), kFtm2Regs};

}  // namespace

FtmModel::FtmModel(Chip& chip, int index)
    : Peripheral(kFtmFacts[index].module, kBlockSize, kRegisterMaps[index]),
      chip_(chip),
      facts_(kFtmFacts[index]),
      channels_(facts_.channels) {
  sc_ = find(kSc, 4);
  cnt_ = find(kCnt, 4);
  mod_ = find(kMod, 4);
  cntin_ = find(kCntin, 4);
  status_ = find(kStatus, 4);
  mode_ = find(kMode, 4);
  for (int ch = 0; ch < 6; ++ch) {
    cnsc_[ch] = find(cnsc_offset(ch), 4);
    cnv_[ch] = find(cnsc_offset(ch) + 4, 4);
  }
}

void FtmModel::on_reset() {
  count_ = 0;
  prescale_ = 0;
  residual_ = 0;
  tof_ = false;
  chf_ = 0;
  tof_armed_ = false;
  chf_armed_ = 0;
  lost_ = {};
}

bool FtmModel::gated() const { return (chip_.sim().scgc() & clock_gate()) != 0; }

unsigned FtmModel::clock_source() const { return (value(sc_) >> 3) & 3u; }

// With FTMEN 0 a MOD of 0 or 0xFFFF lets the counter run through all 16 bits (the pulse counter
// relies on it: it keeps MOD at its reset value). Otherwise it counts CNTIN..MOD.
FtmModel::Range FtmModel::range() const {
  const uint32_t mod = value(mod_) & 0xFFFFu;
  const bool ftmen = mode_ >= 0 && (value(mode_) & kFtmen) != 0;
  if (!ftmen && (mod == 0 || mod == 0xFFFFu)) return {0, 0xFFFFu};
  const uint32_t start = cntin_ >= 0 ? value(cntin_) & 0xFFFFu : 0;
  return {start, mod};
}

bool FtmModel::capturing(int ch) const {
  const uint32_t cnsc = value(cnsc_[ch]);
  return (value(sc_) & kCpwms) == 0 && (cnsc & (kMsb | kMsa)) == 0 && (cnsc & (kElsb | kElsa));
}

bool FtmModel::pwm_output(int ch) const {
  const uint32_t cnsc = value(cnsc_[ch]);
  return (value(sc_) & kCpwms) == 0 && (cnsc & kMsb) && (cnsc & (kElsb | kElsa));
}

// The pin a channel is routed to by SIM_PINSEL0/1, or kNoPin.
int FtmModel::channel_pin(int ch) const { return chip_.sim().routed_pin(facts_.channel_pins[ch]); }

// The external clock pin FTMnCLKPS selects, or kNoPin while PTA5 (TCLK0) is the reset pin.
int FtmModel::clock_pin() const { return chip_.sim().routed_pin(facts_.clock_pin); }

int FtmModel::selected_clock_pin() const { return chip_.sim().selected_pin(facts_.clock_pin); }

// What the timer input sees: the level driven from outside, else the pull-up (or 0).
int FtmModel::input_level(int p, int external) const {
  if (external >= 0) return external;
  return chip_.port().pull_up(p) ? 1 : 0;
}

uint64_t FtmModel::counts_to_overflow() const {
  const Range r = range();
  return count_ <= r.top ? r.top - count_ + 1 : 0x10000u - count_;
}

// The first overflow comes after the counts left to it, the others one counter period apart.
void FtmModel::step(uint64_t increments, const std::function<uint64_t(uint64_t)>& at) {
  const uint64_t to_wrap = counts_to_overflow();
  if (increments < to_wrap) {
    count_ += static_cast<uint32_t>(increments);
    return;
  }
  count_ = range().start;
  const uint64_t period = counts_to_overflow();
  const uint64_t rest = increments - to_wrap;
  const uint64_t later = rest / period;  // overflows after the first
  count_ += static_cast<uint32_t>(rest % period);
  if ((value(sc_) & kToie) != 0) {
    const uint64_t lost = later + (tof_ ? 1 : 0);
    if (lost > 0) {
      lost_.add(lost, at(tof_ ? to_wrap : to_wrap + period), at(to_wrap + later * period));
    }
  }
  tof_ = true;
  update_line();
}

void FtmModel::count(uint64_t ticks, const std::function<uint64_t(uint64_t)>& at) {
  const unsigned ps = value(sc_) & 7u;
  const uint64_t before = prescale_;
  const uint64_t total = prescale_ + ticks;
  prescale_ = static_cast<uint32_t>(total & ((1u << ps) - 1u));
  // The k-th increment comes with the (k << ps) - before -th edge.
  step(total >> ps, [&](uint64_t k) { return at((k << ps) - before); });
}

void FtmModel::advance(uint64_t bus_cycles) {
  if (clock_source() != kClksSystem || !gated()) return;
  const Clocks& clocks = chip_.clocks();
  const double carried = residual_;
  residual_ += static_cast<double>(bus_cycles) * (clocks.timer / clocks.bus);
  const double ticks = std::floor(residual_);
  residual_ -= ticks;
  // Edge e of the timer clock falls (e - carried) timer periods after the start of the advance.
  const uint64_t start = chip_.cycles() - bus_cycles;
  const double bus_per_tick = clocks.bus / clocks.timer;
  count(static_cast<uint64_t>(ticks), [&](uint64_t edge) {
    return start +
           static_cast<uint64_t>(std::ceil((static_cast<double>(edge) - carried) * bus_per_tick));
  });
}

// Only an overflow that raises the interrupt line needs the host to stop on time for it.
uint64_t FtmModel::cycles_to_event() const {
  if (clock_source() != kClksSystem || !gated() || tof_ || (value(sc_) & kToie) == 0) {
    return kNoEvent;
  }
  const unsigned ps = value(sc_) & 7u;
  const double ticks = static_cast<double>((counts_to_overflow() << ps) - prescale_) - residual_;
  const Clocks& clocks = chip_.clocks();
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(ticks * clocks.bus / clocks.timer)));
}

void FtmModel::pin_changed(int p, int before) {
  if (!gated()) return;
  const int was = input_level(p, before);
  const int now = input_level(p, chip_.pins().external(p));
  if (was == now) return;
  const bool rising = now > was;
  if (rising && clock_source() == kClksExternal && p == clock_pin()) {
    count(1, [this](uint64_t) { return chip_.cycles(); });
  }
  bool captured = false;
  for (int ch = 0; ch < channels_; ++ch) {
    if (!capturing(ch) || channel_pin(ch) != p) continue;
    const uint32_t edges = value(cnsc_[ch]) & (kElsb | kElsa);  // ELSA rising, ELSB falling
    if (!(edges & (rising ? kElsa : kElsb))) continue;
    value(cnv_[ch]) = count_;
    chf_ |= 1u << ch;
    captured = true;
  }
  if (captured) update_line();
}

uint32_t FtmModel::status() const { return chf_ & ((1u << channels_) - 1u); }

void FtmModel::update_line() {
  bool request = tof_ && (value(sc_) & kToie);
  for (int ch = 0; ch < channels_; ++ch) {
    if ((chf_ >> ch) & 1u && (value(cnsc_[ch]) & kChie)) request = true;
  }
  chip_.interrupts().set_line(facts_.module.irq, request);
}

uint32_t FtmModel::on_read(int reg) {
  if (reg == sc_) tof_armed_ = tof_;
  if (reg == status_) chf_armed_ |= chf_;
  for (int ch = 0; ch < channels_; ++ch) {
    if (reg == cnsc_[ch] && (chf_ >> ch) & 1u) chf_armed_ |= 1u << ch;
  }
  return on_peek(reg);
}

uint32_t FtmModel::on_peek(int reg) {
  if (reg == sc_) return value(sc_) | (tof_ ? kTof : 0);
  if (reg == cnt_) return count_;
  if (reg == status_) return status();
  for (int ch = 0; ch < channels_; ++ch) {
    if (reg == cnsc_[ch]) return value(reg) | ((chf_ >> ch) & 1u ? kChf : 0);
  }
  return value(reg);
}

void FtmModel::on_write(int reg, uint32_t v) {
  if (reg == sc_) {
    if (tof_armed_ && (v & kTof) == 0) tof_ = false;
    tof_armed_ = false;
    store(reg, v);
  } else if (reg == cnt_) {
    count_ = range().start;
    prescale_ = 0;
  } else if (reg == status_) {
    chf_ &= ~(chf_armed_ & ~v);
    chf_armed_ = 0;
  } else {
    for (int ch = 0; ch < channels_; ++ch) {
      if (reg == cnsc_[ch]) {
        const uint32_t bit = 1u << ch;
        if ((chf_armed_ & bit) && (v & kChf) == 0) chf_ &= ~bit;
        chf_armed_ &= ~bit;
      }
      if (reg == cnv_[ch] && capturing(ch)) return;  // the captured value stays
    }
    store(reg, v);
  }
  update_line();
}

void FtmModel::on_poke(int reg, uint32_t v) {
  if (reg == sc_) {
    tof_ = (v & kTof) != 0;
    value(reg) = v & 0x7Fu;
  } else if (reg == cnt_) {
    count_ = v & 0xFFFFu;
  } else if (reg == status_) {
    chf_ = v & ((1u << channels_) - 1u);
  } else {
    value(reg) = v;
    for (int ch = 0; ch < channels_; ++ch) {
      if (reg != cnsc_[ch]) continue;
      chf_ = (chf_ & ~(1u << ch)) | ((v & kChf) ? 1u << ch : 0);
      value(reg) = v & 0x7Fu;
    }
  }
  update_line();
}

uint32_t FtmModel::pwm_duty_counts(int ch) const {
  const bool running = gated() && clock_source() != 0;
  return running && pwm_output(ch) ? value(cnv_[ch]) : 0;
}

uint32_t FtmModel::period_counts() const {
  const Range r = range();
  return r.top >= r.start ? r.top - r.start + 1 : 0x10000u - r.start;
}

}  // namespace sim
