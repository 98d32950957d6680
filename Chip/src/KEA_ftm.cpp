#include "KEA_ftm.h"

#include "cortex_m0plus.h"
#include "startup.h"

uint32 ftm_mod[3];

namespace {

constexpr uint32 kModuleSpacing = FTM1_BASE - FTM0_BASE;
constexpr uint32 kDutyScale = 1000;    // integer duty: thousandths
constexpr float kFDutyScale = 100.0f;  // float duty: percent
constexpr uint32 kMaxPs = 7;           // divide by 128
constexpr uint32 kCaptureMod = 0xFFFF;

// SIM routing of the channel pins and of the external clock pins.
constexpr uint32 kPinsel0Ftm0Ps0 = 1u << 8;   // FTM0 ch 0: 0 = PTA0
constexpr uint32 kPinsel0Ftm0Ps1 = 1u << 9;   // FTM0 ch 1: 0 = PTA1
constexpr uint32 kPinsel0Ftm1Ps0 = 1u << 10;  // FTM1 ch 0: 1 = PTH2
constexpr uint32 kPinsel0Ftm1Ps1 = 1u << 11;  // FTM1 ch 1: 1 = PTE7
constexpr uint32 kPinsel1Ftm2Ps4 = 1u << 8;   // FTM2 ch 4: 0 = PTB4
constexpr uint32 kPinsel1Ftm2PsF = 0x2;       // FTM2 ch 0..3: code 10 = PTF0, PTF1, PTG4, PTG5
constexpr unsigned kClkPsShift = 24;          // FTMnCLKPS at bits 24 + 2 x index
constexpr uint32 kClkPsTclk1 = 1;             // PTE0
constexpr uint32 kClkPsTclk2 = 2;             // PTE7

bool known(FTMn_e ftmn) { return ftmn == FTM0 || ftmn == FTM1 || ftmn == FTM2; }

// 0, 1, 2 for FTM0..FTM2: the distance from FTM0 in module spacings.
uint32 index_of(FTMn_e ftmn) {
  const uint32 address = static_cast<uint32>(reinterpret_cast<uintptr_t>(ftmn));
  return (address - FTM0_BASE) / kModuleSpacing;
}

bool has_channel(FTMn_e ftmn, FTM_CHn_e ch) {
  if (ftmn == FTM2) return ch <= FTM_CH5;
  return known(ftmn) && ch <= FTM_CH1;
}

FTM_Channel& channel(FTMn_e ftmn, FTM_CHn_e ch) { return ftmn->CONTROLS[ch]; }

// Clock gate of a known module (the callers check the module).
void ftm_enable_clk(FTMn_e ftmn) { SIM->SCGC.set_bits(SIM_SCGC_FTM0 << index_of(ftmn)); }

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
  // Only FTM2 has CNTIN; the small modules always count from 0.
  if (ftmn == FTM2) ftmn->CNTIN.write(0);
  c.CnV.write(cnv);
  ftmn->CNT.write(0);
  ftmn->SC.write((period.ps & FTM_SC_PS_MASK) | FTM_SC_CLKS_SYSTEM);
}

}  // namespace

void ftm_port_mux(FTMn_e ftmn, FTM_CHn_e ch) {
  if (!known(ftmn)) return;
  ftm_enable_clk(ftmn);
  if (ftmn == FTM0) {
    if (ch == FTM_CH0) SIM->PINSEL0.clear_bits(kPinsel0Ftm0Ps0);
    if (ch == FTM_CH1) SIM->PINSEL0.clear_bits(kPinsel0Ftm0Ps1);
  } else if (ftmn == FTM1) {
    if (ch == FTM_CH0) SIM->PINSEL0.set_bits(kPinsel0Ftm1Ps0);
    if (ch == FTM_CH1) SIM->PINSEL0.set_bits(kPinsel0Ftm1Ps1);
  } else if (ch <= FTM_CH3) {
    const unsigned shift = 2u * ch;  // FTM2PS0..3: two bits each
    SIM->PINSEL1.modify(3u << shift, kPinsel1Ftm2PsF << shift);
  } else if (ch == FTM_CH4) {
    // PTB4 is the NMI input out of reset: switch that off before it carries the channel.
    SIM->SOPT0.clear_bits(SIM_SOPT0_NMIE);
    SIM->PINSEL1.clear_bits(kPinsel1Ftm2Ps4);
  }
  // FTM2 ch 5 is on PTB5 by default.
}

void ftm_pwm_init(FTMn_e ftmn, FTM_CHn_e ch, uint32 freq, uint32 duty) {
  ASSERT(has_channel(ftmn, ch));
  ASSERT(freq != 0);
  ftm_port_mux(ftmn, ch);
  const Period period = period_for(freq);
  ASSERT(period.ps <= kMaxPs);
  ftm_mod[index_of(ftmn)] = period.mod;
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
  ftm_mod[index_of(ftmn)] = period.mod;
  const float counts = (static_cast<float>(period.mod + 1) * duty) / kFDutyScale;
  program_pwm(ftmn, ch, period, truncate_counts(counts) & 0xFFFFu);
}

void ftm_pwm_duty(FTMn_e ftmn, FTM_CHn_e ch, uint32 duty) {
  ASSERT(duty <= kDutyScale);
  ASSERT(known(ftmn));
  ASSERT(has_channel(ftmn, ch));
  channel(ftmn, ch).CnV.write(((ftm_mod[index_of(ftmn)] + 1) * duty) / kDutyScale);
}

void ftm_pwm_fduty(FTMn_e ftmn, FTM_CHn_e ch, float duty) {
  ASSERT(duty <= kFDutyScale);  // also refuses NaN
  ASSERT(duty >= 0.0f);
  ASSERT(known(ftmn));
  ASSERT(has_channel(ftmn, ch));
  // The fraction in double precision, rounded once to single.
  const float fraction = static_cast<float>(static_cast<double>(duty) / 100.0);
  const float counts = static_cast<float>(ftm_mod[index_of(ftmn)] + 1) * fraction;
  channel(ftmn, ch).CnV.write(truncate_counts(counts));
}

void ftm_pwm_freq(FTMn_e ftmn, uint32 freq) {
  ASSERT(freq != 0);
  const Period period = period_for(freq);
  ASSERT(period.ps <= kMaxPs);
  ASSERT(known(ftmn));
  ftm_mod[index_of(ftmn)] = period.mod;
  ftmn->SC.write((period.ps & FTM_SC_PS_MASK) | FTM_SC_CLKS_SYSTEM);
  if (ftmn == FTM2) ftmn->CNTIN.write(0);  // FTM0 and FTM1 have no CNTIN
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
  ftm_enable_clk(ftmn);
  const unsigned shift = kClkPsShift + 2u * index_of(ftmn);
  SIM->PINSEL0.clear_bits(3u << shift);  // TCLK0, PTA5
  if (ptxn == PTE0) SIM->PINSEL0.set_bits(kClkPsTclk1 << shift);
  if (ptxn == PTE7) SIM->PINSEL0.set_bits(kClkPsTclk2 << shift);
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
  NVIC_EnableIRQ(static_cast<IRQn_Type>(FTM0_IRQn + static_cast<int>(index_of(ftmn))));
}

void ftm_disable_irq(FTMn_e ftmn) {
  ASSERT(known(ftmn));
  NVIC_DisableIRQ(static_cast<IRQn_Type>(FTM0_IRQn + static_cast<int>(index_of(ftmn))));
}

void ftm_clear_overflag(FTMn_e ftmn) {
  (void)ftmn->SC.read();
  ftmn->SC.clear_bits(FTM_SC_TOF);
}
