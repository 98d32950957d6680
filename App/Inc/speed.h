// The speed loop's gains and limit. The loop itself (measurement and control) comes with the
// car's drive train; its gains are stored with the other tuning parameters.
#pragma once

extern float Speed_Kp;  // proportional gain of the speed loop
extern float Speed_Ki;  // integral gain of the speed loop
extern int speedMax;    // speed limit of the speed loop
