// The program entry will open the four guide-wire sensor channels before the first control
// cycle; the inertial sensor's driver starts its bus by itself at its first reading.
#include "control_setup.h"

#include "KEA_adc.h"

extern "C" void control_setup() {
  adc_init(ADC0_SE12);
  adc_init(ADC0_SE13);
  adc_init(ADC0_SE14);
  adc_init(ADC0_SE15);
}
