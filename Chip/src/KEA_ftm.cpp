#include "KEA_ftm.h"

#include "cortex_m0plus.h"
#include "startup.h"

uint32 ftm_mod[3];

namespace {

constexpr uint32 kDutyScale = 1000;    // integer duty: thousandths
constexpr float kFDutyScale = 100.0f;  // float duty: percent
constexpr uint32 kMaxPs = 7;           // divide by 128
constexpr uint32 kCaptureMod = 0xFFFF;

// The routing of a channel's pin the drivers choose: the SIM field to set, and the SOPT0
// function that holds the pin out of reset and is switched off first.
struct ChannelRoute {
  Reg<uint32> SIM_Type::*pinsel;  // nullptr: the pin needs no routing
  uint32 mask;
  uint32 value;
  uint32 sopt0_release;
};

// The facts of each module.
struct FtmInstance {
  uint32 base;
  uint32 clock_gate;  // SIM_SCGC bit
  IRQn_Type irq;
  uint8 channels;
  bool has_cntin;        // FTM0 and FTM1 always count from 0
  unsigned clkps_shift;  // its FTMnCLKPS field in SIM_PINSEL0
  ChannelRoute routes[6];
};

constexpr FtmInstance kInstances[] = {
    {FTM0_BASE,
     SIM_SCGC_FTM0,
     FTM0_IRQn,
     2,
     false,
     24,
     {{&SIM_Type::PINSEL0, 1u << 8, 0, 0},    // PTA0 (FTM0PS0 0)
      {&SIM_Type::PINSEL0, 1u << 9, 0, 0}}},  // PTA1 (FTM0PS1 0)
    {FTM1_BASE,
     SIM_SCGC_FTM1,
     FTM1_IRQn,
     2,
     false,
     26,
     {{&SIM_Type::PINSEL0, 1u << 10, 1u << 10, 0},    // PTH2 (FTM1PS0 1)
      {&SIM_Type::PINSEL0, 1u << 11, 1u << 11, 0}}},  // PTE7 (FTM1PS1 1)
    {FTM2_BASE,
     SIM_SCGC_FTM2,
     FTM2_IRQn,
     6,
     true,
     28,
     {{&SIM_Type::PINSEL1, 3u << 0, 2u << 0, 0},         // PTF0 (FTM2PS0 10)
      {&SIM_Type::PINSEL1, 3u << 2, 2u << 2, 0},         // PTF1 (FTM2PS1 10)
      {&SIM_Type::PINSEL1, 3u << 4, 2u << 4, 0},         // PTG4 (FTM2PS2 10)
      {&SIM_Type::PINSEL1, 3u << 6, 2u << 6, 0},         // PTG5 (FTM2PS3 10)
      {&SIM_Type::PINSEL1, 1u << 8, 0, SIM_SOPT0_NMIE},  // PTB4, the NMI input out of reset
      {nullptr, 0, 0, 0}}},                              // PTB5, where it is out of reset
};

// The external clock inputs and their FTMnCLKPS codes; TCLK0 shares PTA5 with the RESET pin.
struct ClockPin {
  PTXn_e pin;
  uint32 code;
  uint32 sopt0_release;
};
constexpr ClockPin kClockPins[] = {
    {PTA5, 0, SIM_SOPT0_RSTPE},  // TCLK0
    {PTE0, 1, 0},                // TCLK1
    {PTE7, 2, 0},                // TCLK2
};

// The module's facts, or nullptr for a handle that is none of the three.
const FtmInstance* find(FTMn_e ftmn) {
  for (const FtmInstance& instance : kInstances) {
    if (reg_block<FTM_Type>(instance.base) == ftmn) return &instance;
  }
  return nullptr;
}

bool known(FTMn_e ftmn) { return find(ftmn) != nullptr; }

// The facts of a module the caller has checked.
const FtmInstance& instance(FTMn_e ftmn) { return *find(ftmn); }

uint32& mod_of(FTMn_e ftmn) { return ftm_mod[&instance(ftmn) - kInstances]; }

bool has_channel(FTMn_e ftmn, FTM_CHn_e ch) { return known(ftmn) && ch < instance(ftmn).channels; }

FTM_Channel& channel(FTMn_e ftmn, FTM_CHn_e ch) { return ftmn->CONTROLS[ch]; }

// Clock gate of a known module.
void ftm_enable_clk(FTMn_e ftmn) { SIM->SCGC.set_bits(instance(ftmn).clock_gate); }

// A pin SOPT0 gives to another function out of reset is taken from it.
void release(uint32 sopt0_bits) {
  if (sopt0_bits != 0) SIM->SOPT0.clear_bits(sopt0_bits);
}

struct Period {
  uint32 ps;   // prescaler code; 8 or more: the frequency is too low for the prescaler
  uint32 mod;  // counts of one period less one
};

// The smallest prescaler whose 16-bit MOD reaches freq, and that MOD. freq must not be 0.
Period period_for(uint32 freq) {
  const uint32 clk = static_cast<uint32>(bus_clk_khz) * 1000u;
  const uint32 m0 = (clk >> 16) / freq;
  uint32 ps = 0;
  while ((m0 >> ps) != 0) ++ps;  // the number of significant bits of m0 (at most 16)
  return {ps, (clk >> ps) / freq};
}

// Single-precision counts, truncated towards zero; the caller has excluded negatives and NaN.
// Values beyond 32 bits saturate instead of overflowing the conversion.
uint32 truncate_counts(float counts) {
  constexpr float kTwoTo32 = 4294967296.0f;
  return counts >= kTwoTo32 ? 0xFFFFFFFFu : static_cast<uint32>(counts);
}

// The register sequence of a PWM set-up: the channel to high-true edge-aligned PWM, the counter
// stopped while MOD and CnV change, then restarted from 0 on the timer clock.
void program_pwm(FTMn_e ftmn, FTM_CHn_e ch, const Period& period, uint32 cnv) {
  FTM_Channel& c = channel(ftmn, ch);
  c.CnSC.clear_bits(FTM_CnSC_ELSA);
  c.CnSC.write(FTM_CnSC_MSB | FTM_CnSC_ELSB);
  ftmn->SC.write(0);
  ftmn->MOD.write(period.mod);
  if (instance(ftmn).has_cntin) ftmn->CNTIN.write(0);
  c.CnV.write(cnv);
  ftmn->CNT.write(0);
  ftmn->SC.write((period.ps & FTM_SC_PS_MASK) | FTM_SC_CLKS_SYSTEM);
}

}  // namespace

void ftm_port_mux(FTMn_e ftmn, FTM_CHn_e ch) {
  if (!known(ftmn)) return;
  ASSERT(has_channel(ftmn, ch));
  ftm_enable_clk(ftmn);
  const ChannelRoute& route = instance(ftmn).routes[ch];
  if (route.pinsel == nullptr) return;
  release(route.sopt0_release);
  (SIM->*route.pinsel).modify(route.mask, route.value);
}

void ftm_pwm_init(FTMn_e ftmn, FTM_CHn_e ch, uint32 freq, uint32 duty) {
  ASSERT(has_channel(ftmn, ch));
  ASSERT(freq != 0);
  ftm_port_mux(ftmn, ch);
  const Period period = period_for(freq);
  ASSERT(period.ps <= kMaxPs);
  mod_of(ftmn) = period.mod;
  const uint32 cnv = (duty * (period.mod + 1)) / kDutyScale;
  program_pwm(ftmn, ch, period, cnv & 0xFFFFu);
}

void ftm_pwm_finit(FTMn_e ftmn, FTM_CHn_e ch, uint32 freq, float duty) {
  ASSERT(has_channel(ftmn, ch));
  ASSERT(freq != 0);
  ASSERT(duty >= 0.0f);  // also refuses NaN: neither converts to a count
  ftm_port_mux(ftmn, ch);
  const Period period = period_for(freq);
  ASSERT(period.ps <= kMaxPs);
  mod_of(ftmn) = period.mod;
  const float counts = (static_cast<float>(period.mod + 1) * duty) / kFDutyScale;
  program_pwm(ftmn, ch, period, truncate_counts(counts) & 0xFFFFu);
}

void ftm_pwm_duty(FTMn_e ftmn, FTM_CHn_e ch, uint32 duty) {
  ASSERT(duty <= kDutyScale);
  ASSERT(known(ftmn));
  ASSERT(has_channel(ftmn, ch));
  channel(ftmn, ch).CnV.write(((mod_of(ftmn) + 1) * duty) / kDutyScale);
}

void ftm_pwm_fduty(FTMn_e ftmn, FTM_CHn_e ch, float duty) {
  ASSERT(duty <= kFDutyScale);  // also refuses NaN
  ASSERT(duty >= 0.0f);
  ASSERT(known(ftmn));
  ASSERT(has_channel(ftmn, ch));
  // The fraction in double precision, rounded once to single.
  const float fraction = static_cast<float>(static_cast<double>(duty) / 100.0);
  const float counts = static_cast<float>(mod_of(ftmn) + 1) * fraction;
  channel(ftmn, ch).CnV.write(truncate_counts(counts));
}

void ftm_pwm_freq(FTMn_e ftmn, uint32 freq) {
  ASSERT(freq != 0);
  const Period period = period_for(freq);
  ASSERT(period.ps <= kMaxPs);
  ASSERT(known(ftmn));
  mod_of(ftmn) = period.mod;
  ftmn->SC.write((period.ps & FTM_SC_PS_MASK) | FTM_SC_CLKS_SYSTEM);
  if (instance(ftmn).has_cntin) ftmn->CNTIN.write(0);
  ftmn->MOD.write(period.mod);
  ftmn->CNT.write(0);
}

void ftm_input_init(FTMn_e ftmn, FTM_CHn_e ch, FTM_Input_cfg cfg, FTM_PS_e ps) {
  ASSERT(ftmn == FTM2);
  ASSERT(has_channel(ftmn, ch));
  ftm_port_mux(ftmn, ch);
  Reg<uint32>& cnsc = channel(ftmn, ch).CnSC;
  switch (cfg) {
    case FTM_Rising:
      cnsc.set_bits(FTM_CnSC_CHIE | FTM_CnSC_ELSA);
      cnsc.clear_bits(FTM_CnSC_ELSB | FTM_CnSC_MSA | FTM_CnSC_MSB);
      break;
    case FTM_Falling:
      cnsc.set_bits(FTM_CnSC_CHIE | FTM_CnSC_ELSB);
      cnsc.clear_bits(FTM_CnSC_ELSA | FTM_CnSC_MSA | FTM_CnSC_MSB);
      break;
    case FTM_Rising_or_Falling:
      cnsc.set_bits(FTM_CnSC_CHIE | FTM_CnSC_ELSB | FTM_CnSC_ELSA);
      cnsc.clear_bits(FTM_CnSC_MSA | FTM_CnSC_MSB);
      break;
    default:
      break;
  }
  // Counter stopped, write protection off, channels independent, free-running 16-bit count.
  ftmn->SC.write(0);
  ftmn->MODE.write(FTM_MODE_WPDIS);
  ftmn->COMBINE.write(0);
  ftmn->CNTIN.write(0);
  ftmn->STATUS.write(0);
  ftmn->MOD.write(kCaptureMod);
  ftmn->SC.write((ps & FTM_SC_PS_MASK) | FTM_SC_CLKS_SYSTEM);
  ftmn->MODE.set_bits(FTM_MODE_FTMEN);
}

uint16 ftm_input_get(FTMn_e ftmn, FTM_CHn_e ch) {
  ASSERT(has_channel(ftmn, ch));
  return static_cast<uint16>(channel(ftmn, ch).CnV.read());
}

void ftm_input_clean(FTMn_e ftmn) { ftmn->CNT.write(0); }

void ftm_clean(FTMn_e ftmn) { ftmn->CNT.write(0); }

void ftm2_Input_test_handler() {
  (void)FTM2->STATUS.read();
  FTM2->STATUS.write(0);  // clears every channel flag read as set
}

void ftm_pulse_mux(FTMn_e ftmn, PTXn_e ptxn) {
  ASSERT(known(ftmn));
  const ClockPin* clock = nullptr;
  for (const ClockPin& c : kClockPins) {
    if (c.pin == ptxn) clock = &c;
  }
  ASSERT(clock != nullptr);  // a pin without a clock input would count nothing
  ftm_enable_clk(ftmn);
  release(clock->sopt0_release);
  const unsigned shift = instance(ftmn).clkps_shift;
  SIM->PINSEL0.modify(3u << shift, clock->code << shift);
}

void ftm_pulse_init(FTMn_e ftmn, FTM_PS_e ps, PTXn_e ptxn) {
  ftm_pulse_mux(ftmn, ptxn);
  ftmn->CNT.write(0);
  ftmn->SC.clear_bits(FTM_SC_CLKS_MASK | FTM_SC_PS_MASK);
  ftmn->SC.set_bits(FTM_SC_CLKS_EXTERNAL | (ps & FTM_SC_PS_MASK));
}

uint16 ftm_pulse_get(FTMn_e ftmn) { return static_cast<uint16>(ftmn->CNT.read()); }

void ftm_enable_irq(FTMn_e ftmn) {
  ASSERT(known(ftmn));
  NVIC_EnableIRQ(instance(ftmn).irq);
}

void ftm_disable_irq(FTMn_e ftmn) {
  ASSERT(known(ftmn));
  NVIC_DisableIRQ(instance(ftmn).irq);
}

void ftm_clear_overflag(FTMn_e ftmn) {
  (void)ftmn->SC.read();
  ftmn->SC.clear_bits(FTM_SC_TOF);
}
