// The telemetry frames of the foreground loop (telemetry.h).
#include "telemetry.h"

#include "KEY.h"
#include "PC_Assistant.h"
#include "balance.h"
#include "cortex_m0plus.h"
#include "main.h"
#include "motor.h"
#include "speed.h"
#include "steering.h"

namespace {

bool sending = false;  // Switch1 was on at the previous pass
int last_phase = 0;    // Flag_SpeedControl as last seen
uint16 cycles = 0;     // counted since Switch1 went on
TelemetryRecord record;

int phase() { return fresh(Flag_SpeedControl); }

// The cycles since the phase was last seen: its steps forward, modulo the period.
int steps_since(int seen, int now) {
  return (now - seen + SPEED_PERIOD_CYCLES) % SPEED_PERIOD_CYCLES;
}

// The record of the cycle that ran last, taken with interrupts masked so that every field comes
// from the same cycle: the masking holds a control cycle that falls due for a few microseconds.
void take_record() {
  record.seq = cycles;
  record.in_circle = static_cast<uint8>(bInCircle);
  record.run = static_cast<uint8>(flag_run != 0 ? 1 : 0);
  record.tilt = SystemAttitude[0];
  record.tilt_rate = AngleSpeed;
  record.dir_err = DirErr;
  record.dir_out = DirOut;
  record.balance_out = Balance_Out;
  record.speed_out = SpeedOut;
  record.expect_speed = ExpectSpeed;
  record.motor_right = static_cast<int16>(motor_command_right);
  record.motor_left = static_cast<int16>(motor_command_left);
  record.wire0 = static_cast<uint16>(adc_value[0]);
  record.wire1 = static_cast<uint16>(adc_value[1]);
  record.wire2 = static_cast<uint16>(adc_value[2]);
  record.wire3 = static_cast<uint16>(adc_value[3]);
  record.speed = g_real_speed;
  record.reserved = 0;
}

}  // namespace

// Switch1 is looked at once a control cycle, when the phase has moved: in between, a pass reads
// memory only, as the foreground loop did before telemetry, and stays an idle loop.
void telemetry_pass() {
  const int now = phase();
  if (now == last_phase) return;
  if (key_get(Switch1) != KEY_DOWN) {
    last_phase = now;
    sending = false;
    return;
  }
  __disable_irq();
  const int seen = phase();
  const int steps = steps_since(last_phase, seen);
  last_phase = seen;
  if (!sending) {
    sending = true;  // counting starts at the first cycle seen with the switch on
    cycles = 0;
  } else {
    cycles = static_cast<uint16>(cycles + steps);
  }
  take_record();
  __enable_irq();
  zelt_sendware(&record, sizeof record);
}
