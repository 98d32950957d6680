// Telemetry: while Switch1 is on, the foreground loop sends, after each control cycle it has not
// reported yet, one variable-data frame (zelt_sendware) holding a TelemetryRecord: the control
// cycle's inputs, estimate and outputs, for a PC program to plot as the car drives. With Switch1
// off it sends nothing and the control and menu cycles are untouched.
//
// The cycles are numbered without any work in the control cycle: after its warm-up the control
// cycle steps the speed loop's phase counter Flag_SpeedControl once a cycle (0..10), and the
// foreground counts its steps. A cycle is reported when the foreground sees the counter moved;
// a frame takes 4.4 ms on the 115,200-baud line, so at most one frame is on the way at a time
// and cycles that pass meanwhile are skipped, which the sequence numbers show.
//
// TELEMETRY_FIELDS is the record's one definition: each field once, with its C type, its name,
// its unit and what it holds. The record below, its layout checks and the host's description
// of it (the runner's --telemetry-layout, which the PC tools read) all follow from it.
#pragma once

#include <cstddef>

#include "common.h"

// X(type, name, unit, meaning)
#define TELEMETRY_FIELDS(X)                                                                 \
  X(uint16, seq, "", "control cycles counted since Switch1 went on, modulo 65536")          \
  X(uint8, in_circle, "", "bInCircle: 0 outside a roundabout, 1 or 2 inside")               \
  X(uint8, run, "", "flag_run: 0 wheels held at 0, else driven")                            \
  X(float, tilt, "deg", "SystemAttitude[0], the tilt estimate")                             \
  X(float, tilt_rate, "deg/s", "AngleSpeed, the tilt rate the balance law uses")            \
  X(float, dir_err, "", "DirErr, the steering error, -1..1")                                \
  X(float, dir_out, "command", "DirOut, the steering output")                               \
  X(float, balance_out, "command", "Balance_Out, the balance output")                       \
  X(float, speed_out, "command", "SpeedOut, the speed loop's output")                       \
  X(float, expect_speed, "pulses/period", "ExpectSpeed, the speed asked for")               \
  X(int16, motor_right, "command", "the right wheel's command, -1000..1000")                \
  X(int16, motor_left, "command", "the left wheel's command, -1000..1000")                  \
  X(uint16, wire0, "counts", "adc_value[0], outer sensor")                                  \
  X(uint16, wire1, "counts", "adc_value[1], inner sensor")                                  \
  X(uint16, wire2, "counts", "adc_value[2], inner sensor")                                  \
  X(uint16, wire3, "counts", "adc_value[3], outer sensor")                                  \
  X(int16, speed, "pulses/period", "g_real_speed, the speed measured over the last period") \
  X(uint16, reserved, "", "0")

struct TelemetryRecord {
#define KEA_TELEMETRY_MEMBER(type, name, unit, meaning) type name;
  TELEMETRY_FIELDS(KEA_TELEMETRY_MEMBER)
#undef KEA_TELEMETRY_MEMBER
};

// The layout on the wire (little-endian, the controller's order): every field at its natural
// alignment, no padding, 48 bytes. A change here is a change of the PC tools' format too.
static_assert(sizeof(TelemetryRecord) == 48);
static_assert(offsetof(TelemetryRecord, tilt) == 4 && offsetof(TelemetryRecord, motor_right) == 32);
static_assert(offsetof(TelemetryRecord, wire0) == 36 && offsetof(TelemetryRecord, speed) == 44);

// One pass of the foreground loop's telemetry: nothing while Switch1 is off; otherwise a frame
// with the newest control cycle's record when a cycle has passed since the last one sent.
void telemetry_pass();
