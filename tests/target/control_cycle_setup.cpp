// Start-up's steps 6 to 13 without the panel, the menu and the interrupts (see main).
#include "control_cycle_setup.h"

#include "control_setup.h"
#include "include.h"

extern "C" void control_cycle_setup() {
  const FTM_CHn_e motor_channels[] = {FTM_CH0, FTM_CH1, FTM_CH2, FTM_CH3};
  for (FTM_CHn_e ch : motor_channels) ftm_pwm_init(FTM2, ch, MOTOR_PWM_HZ, 0);
  led_init(LED0);
  Encoder_init();
  pit_init(PIT0, static_cast<uint32>(bus_clk_khz) * 5);
  pit_init(PIT1, static_cast<uint32>(bus_clk_khz) * 100);
  control_setup();
}
