// FlexTimer: edge-aligned PWM, input capture (FTM2) and counting of pulses on an external clock
// pin. FTM0 and FTM1 have channels 0 and 1, FTM2 channels 0 to 5. All arithmetic uses the counter
// clock bus_clk_khz x 1000 Hz.
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"
#include "kea128_regs.h"

// A module is its register block: FTM0, FTM1 or FTM2.
using FTMn_e = FTM_Type*;

enum FTM_CHn_e : uint8 {
  FTM_CH0,
  FTM_CH1,
  FTM_CH2,
  FTM_CH3,
  FTM_CH4,
  FTM_CH5,
  FTM_CH6,
  FTM_CH7,
  FTM_CH_MAX,
};

// The SC.PS code: the counter clock is divided by 2^code.
enum FTM_PS_e : uint8 {
  FTM_PS_1,
  FTM_PS_2,
  FTM_PS_4,
  FTM_PS_8,
  FTM_PS_16,
  FTM_PS_32,
  FTM_PS_64,
  FTM_PS_128,
  FTM_PS_MAX,
};

// Edge that input capture latches the counter on.
enum FTM_Input_cfg : uint8 {
  FTM_Rising,
  FTM_Falling,
  FTM_Rising_or_Falling,
};

// SC fields.
constexpr uint32 FTM_SC_PS_MASK = 0x07;
constexpr uint32 FTM_SC_CLKS_MASK = 0x18;
constexpr uint32 FTM_SC_CLKS_SYSTEM = 0x08;    // CLKS = 01: the timer clock
constexpr uint32 FTM_SC_CLKS_EXTERNAL = 0x18;  // CLKS = 11: the external clock pin
constexpr uint32 FTM_SC_TOIE = 1u << 6;
constexpr uint32 FTM_SC_TOF = 1u << 7;
// CnSC fields.
constexpr uint32 FTM_CnSC_ELSA = 1u << 2;
constexpr uint32 FTM_CnSC_ELSB = 1u << 3;
constexpr uint32 FTM_CnSC_MSA = 1u << 4;
constexpr uint32 FTM_CnSC_MSB = 1u << 5;
constexpr uint32 FTM_CnSC_CHIE = 1u << 6;
constexpr uint32 FTM_CnSC_CHF = 1u << 7;
// MODE fields (FTM2 only).
constexpr uint32 FTM_MODE_FTMEN = 1u << 0;
constexpr uint32 FTM_MODE_WPDIS = 1u << 2;

// The MOD each module's PWM was last set up with (0 until then); the duty functions scale by it.
extern uint32 ftm_mod[3];

// PWM on one channel at freq Hz (at least 1) with duty in thousandths. Reprograms the period of
// the whole module; its other channels keep their CnV.
void ftm_pwm_init(FTMn_e ftmn, FTM_CHn_e ch, uint32 freq, uint32 duty);
// The same with the duty in percent.
void ftm_pwm_finit(FTMn_e ftmn, FTM_CHn_e ch, uint32 freq, float duty);
// New duty, 0..1000, of a channel whose module's PWM is set up.
void ftm_pwm_duty(FTMn_e ftmn, FTM_CHn_e ch, uint32 duty);
// New duty, 0.0..100.0 percent.
void ftm_pwm_fduty(FTMn_e ftmn, FTM_CHn_e ch, float duty);
// New period for the whole module. The channels keep their CnV, so their duties must be set
// again.
void ftm_pwm_freq(FTMn_e ftmn, uint32 freq);

// Input capture on an FTM2 channel with counter prescaler ps; the channel interrupt is enabled in
// the channel (the NVIC line is ftm_enable_irq's).
void ftm_input_init(FTMn_e ftmn, FTM_CHn_e ch, FTM_Input_cfg cfg, FTM_PS_e ps);
// The counter value captured at the channel's last edge.
uint16 ftm_input_get(FTMn_e ftmn, FTM_CHn_e ch);
// Restarts the counter from CNTIN.
void ftm_input_clean(FTMn_e ftmn);
void ftm_clean(FTMn_e ftmn);
// Template of an FTM2 handler: clears every channel flag.
void ftm2_Input_test_handler();

// Clock gate and external clock pin: PTA5 (TCLK0, taken from the RESET function), PTE0 (TCLK1)
// or PTE7 (TCLK2). Any other pin has no clock input: the assertion hook.
void ftm_pulse_mux(FTMn_e ftmn, PTXn_e ptxn);
// Counts rising edges on the clock pin, divided by the prescaler ps, from 0.
void ftm_pulse_init(FTMn_e ftmn, FTM_PS_e ps, PTXn_e ptxn);
// Pulses counted since the last clear (divided by the prescaler).
uint16 ftm_pulse_get(FTMn_e ftmn);

// Routes a channel's pin and gates the module's clock on; a handle that is none of the three
// modules is left alone.
void ftm_port_mux(FTMn_e ftmn, FTM_CHn_e ch);
// The module's NVIC line (FTM0_IRQn + index).
void ftm_enable_irq(FTMn_e ftmn);
void ftm_disable_irq(FTMn_e ftmn);
// Clears the overflow flag: SC is read while TOF is set, then TOF written 0.
void ftm_clear_overflag(FTMn_e ftmn);
