// Shared helpers of the car program's tests: the board as main leaves it before interrupts run,
// and the inputs and outputs of the control cycle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "include.h"
#include "sim.h"
#include "sim_car.h"
#include "sim_probe.h"
#include "test_support.h"

namespace car_test {

constexpr int kBuzzerPin = PTD4;
constexpr int kLed0Pin = PTG0;

// The steering unit on its own: clocks, the four sensor channels, the gains and roundabout
// settings at their start values, no error history.
inline void start_steering() {
  ics_init();
  for (int i = 0; i < 4; ++i) adc_init(static_cast<ADCn_Ch_e>(ADC0_SE12 + i));
  DirKp = 400.0f;
  DirKd = 200.0f;
  DirErr = DirOut = 0.0f;
  for (float& e : DirErrList) e = 0.0f;
  bInCircle = 0;
  enCircle = 1;
  cicle_value = 100;
}

// The four guide-wire readings, in 10-bit counts.
inline void set_wire(int s0, int s1, int s2, int s3) {
  const int counts[4] = {s0, s1, s2, s3};
  for (int i = 0; i < 4; ++i) sim::wire_sensor_set(i, counts[i]);
}

// The duty counts of FTM2's four motor channels: right forward, right reverse, left forward, left
// reverse.
struct MotorDuties {
  uint32_t right_fwd, right_rev, left_fwd, left_rev;
  bool operator==(const MotorDuties&) const = default;
};
inline MotorDuties motor_duties() {
  return {sim::ftm_duty_counts(2, 0), sim::ftm_duty_counts(2, 1), sim::ftm_duty_counts(2, 2),
          sim::ftm_duty_counts(2, 3)};
}
// The counts a command's duty in thousandths gives at 2000 Hz from the 40 MHz bus.
inline uint32_t duty_counts(int thousandths) {
  return static_cast<uint32_t>(thousandths) * sim::ftm_period_counts(2) / 1000;
}

// A powered chip with the board set up as main leaves it when it enables interrupts: clocks,
// PWM at duty 0, LED0, encoders, both timers running (their interrupts not enabled, so the test
// calls the handlers itself), the four sensor channels, the wire under the car.
class CarBoard : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
    for (FTM_CHn_e ch : {FTM_CH0, FTM_CH1, FTM_CH2, FTM_CH3}) {
      ftm_pwm_init(FTM2, ch, MOTOR_PWM_HZ, 0);
    }
    led_init(LED0);
    Encoder_init();
    pit_init(PIT0, static_cast<uint32>(bus_clk_khz) * 5);
    pit_init(PIT1, static_cast<uint32>(bus_clk_khz) * 100);
    for (ADCn_Ch_e ch : {ADC0_SE12, ADC0_SE13, ADC0_SE14, ADC0_SE15}) adc_init(ch);
    set_wire(500, 500, 500, 500);
  }
};

}  // namespace car_test
