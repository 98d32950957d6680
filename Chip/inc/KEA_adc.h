// ADC0: software-started, blocking single conversions on one input, and their mean. No
// interrupts, FIFO, continuous mode or hardware compare.
#pragma once

#include "common.h"
#include "kea128_regs.h"

// Input channels: the ADCH codes of the converter.
enum ADCn_Ch_e : int8 {
  ADC0_SE0 = 0,
  ADC0_SE1,
  ADC0_SE2,
  ADC0_SE3,
  ADC0_SE4,
  ADC0_SE5,
  ADC0_SE6,
  ADC0_SE7,
  ADC0_SE8,
  ADC0_SE9,
  ADC0_SE10,
  ADC0_SE11,
  ADC0_SE12,
  ADC0_SE13,
  ADC0_SE14,
  ADC0_SE15,
  Temp_Sensor = 22,
  Bandgap = 23,
  VREFH = 29,
  VREFL = 30,
  Module0_Dis = 31,  // switches the converter off
  ADCn_Ch_MAX = 32,  // bound, not a channel
};

// The chip has ADC0 only; the module argument is accepted and ignored.
enum ADCn_e : uint8 {
  ADC0,
  ADC1,
  ADCn_MAX,
};

// Result width; the value is the converter's MODE code. Results are right-aligned.
enum ADC_nbit : uint8 {
  ADC_8bit = 0,   // 0..255
  ADC_10bit = 1,  // 0..1023
  ADC_12bit = 2,  // 0..4095
};

// Clock gate on, the channel's pin given to the converter (digital I/O off), software trigger.
void adc_init(ADCn_Ch_e adcn_ch);
// One conversion; waits for it without a time-out.
uint16 adc_once(ADCn_Ch_e adcn_ch, ADC_nbit bit);
// Switches the converter off.
void adc_stop(ADCn_e adcn);
// The truncated mean of N conversions in a row (0 for N = 0).
uint16 ad_ave(ADCn_Ch_e adcn_ch, ADC_nbit bit, uint8 N);
