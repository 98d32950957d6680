// The speed loop: the wheel encoders, the measured speed, and a slow proportional-integral law
// whose output SpeedOut is subtracted from both wheel commands. Subtracting it makes the loop
// work through the balance: a car that is too slow gets its wheels pulled back, leans forward,
// and the balance law then drives it forward faster.
//
// Speeds are in encoder pulses per speed period (SPEED_PERIOD_CYCLES control cycles, 55 ms), the
// mean of both wheels, positive forward.
#pragma once

#include "common.h"

constexpr int SPEED_PERIOD_CYCLES = 11;  // control cycles from one SpeedControl to the next

extern float Speed_Kp;            // wheel-command units per pulse of speed error
extern float Speed_Ki;            // wheel-command units per pulse of error, added every period
extern int speedMax;              // limit of SpeedOut and of its integral part, wheel-command units
extern float ExpectSpeed;         // target speed
extern int16 speed_adjust;        // added to the target (a trim the driver sets in the menu)
extern int16 g_real_speed;        // speed measured over the last period
extern float SpeedOut;            // output, wheel-command units; moves in steps between periods
extern int Flag_SpeedControl;     // control cycles since the last SpeedControl (the control cycle
                                  // counts it)
extern int16 wheel_pulses_right;  // signed pulses of the last control cycle
extern int16 wheel_pulses_left;

// Starts both pulse counters on their encoder's clock pin and the direction pins as inputs.
void Encoder_init();
// Every control cycle: the pulses since the last call, signed by the direction pins, added to
// the period's sum.
void Speed_calulate();
// Every speed period: the measured speed from the period's sum, then the law. The new output is
// not applied at once: SpeedControlOut moves SpeedOut toward it.
void SpeedControl();
// Every control cycle after the mixing: one more of SPEED_PERIOD_CYCLES equal steps from the
// previous output to the new one, so that the wheels see no jump every 55 ms.
void SpeedControlOut();
