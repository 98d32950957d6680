// Guide-wire steering: four inductive sensors over the wire, a normalised lateral error from the
// two outer ones, roundabout recognition from the pattern of all four, and a proportional-
// derivative law that turns the error into the steering output DirOut (wheel-command units,
// added to the right wheel and subtracted from the left).
#pragma once

extern float DirKp;           // proportional gain, wheel-command units per unit of error
extern float DirKd;           // gain on the error's change over the last four cycles
extern float DirErr;          // error of the current cycle, -1 .. +1
extern float DirErrList[10];  // the last five errors in 0 .. 4, oldest first; 5 .. 9 unused
extern float DirOut;          // steering output
extern int bInCircle;         // roundabout state: 0 outside, 1 or 2 inside (mirror images)
extern int enCircle;          // 0 switches the roundabout logic off
extern int cicle_value;       // counts added to an outer reading inside a roundabout
extern float DirErrLast;      // kept for the menu's layout; nothing computes it

// Samples the four sensors into adc_value, then returns the error of the four values at
// ADC_value (the caller passes adc_value), in -1 .. +1.
float Get_ADC_Err(int* ADC_value);
// One steering step; first in every control cycle.
void Dir_Control();
