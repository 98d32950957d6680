// Globals of the program entry that other units share.
#pragma once

#include "enter.h"

// Latest averaged reading of each guide-wire sensor in counts of 10-bit conversions (0..1023);
// entry i is channel ADC0_SE12 + i. Written by the steering in every control cycle.
extern int adc_value[4];
// Descriptor of the parameter area in flash, filled by the parameter unit.
extern flash_data_t data;
