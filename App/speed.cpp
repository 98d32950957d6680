#include "speed.h"

#include "KEA_ftm.h"
#include "KEA_gpio.h"
#include "PORT_cfg.h"

// Gains a team can start from (those the parameter record falls back to as well).
float Speed_Kp = 2.5f;
float Speed_Ki = 0.5f;
int speedMax = 600;

float ExpectSpeed = 0.0f;  // stand still
int16 speed_adjust = 0;
int16 g_real_speed = 0;
float SpeedOut = 0.0f;
int Flag_SpeedControl = 0;
int16 wheel_pulses_right = 0;
int16 wheel_pulses_left = 0;

namespace {

struct Encoder {
  uint32 ftm_base;
  PTXn_e pulse;
  PTXn_e direction;
};
constexpr Encoder kEncoders[2] = {
    {ENCODER_RIGHT_FTM_BASE, ENCODER_RIGHT_PULSE, ENCODER_RIGHT_DIR},
    {ENCODER_LEFT_FTM_BASE, ENCODER_LEFT_PULSE, ENCODER_LEFT_DIR},
};

uint16 last_count[2];  // counter values at the last Speed_calulate
int32 period_sum;      // both wheels' pulses added up over the period
float output_from;     // SpeedOut at the last SpeedControl
float output_to;       // the law's output of the last SpeedControl
int spread_step;       // steps of SpeedControlOut taken toward output_to
float integral;        // the integral part of the law

FTMn_e module(const Encoder& e) { return reinterpret_cast<FTMn_e>(e.ftm_base); }

// The counters run free through 16 bits: the difference of two readings is the count between
// them as long as a wheel makes fewer than 65536 pulses in 5 ms.
int16 pulses_since_last(int wheel) {
  const Encoder& e = kEncoders[wheel];
  const uint16 count = ftm_pulse_get(module(e));
  const auto pulses = static_cast<int16>(static_cast<uint16>(count - last_count[wheel]));
  last_count[wheel] = count;
  return gpio_get(e.direction) != 0 ? pulses : static_cast<int16>(-pulses);
}

float limit(float value, float bound) {
  if (value > bound) return bound;
  if (value < -bound) return -bound;
  return value;
}

int16 saturate_s16(int32 value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16>(value);
}

}  // namespace

void Encoder_init() {
  for (const Encoder& e : kEncoders) {
    gpio_init(e.direction, GPI, 0);
    ftm_pulse_init(module(e), FTM_PS_1, e.pulse);
  }
  last_count[0] = last_count[1] = 0;
}

void Speed_calulate() {
  wheel_pulses_right = pulses_since_last(0);
  wheel_pulses_left = pulses_since_last(1);
  period_sum += wheel_pulses_right + wheel_pulses_left;
}

void SpeedControl() {
  g_real_speed = saturate_s16(period_sum / 2);  // the mean of the two wheels
  period_sum = 0;
  const float bound = speedMax < 0 ? static_cast<float>(-speedMax) : static_cast<float>(speedMax);
  const float error = ExpectSpeed + static_cast<float>(speed_adjust) - g_real_speed;
  integral = limit(integral + Speed_Ki * error, bound);
  output_from = SpeedOut;
  output_to = limit(Speed_Kp * error + integral, bound);
  spread_step = 0;
}

void SpeedControlOut() {
  if (spread_step < SPEED_PERIOD_CYCLES) ++spread_step;
  SpeedOut = output_from + (output_to - output_from) * static_cast<float>(spread_step) /
                               static_cast<float>(SPEED_PERIOD_CYCLES);
}
