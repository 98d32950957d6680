// Tilt estimation and upright control: one inertial-sensor reading per 5 ms becomes the car's
// forward tilt and tilt rate (the attitude library's tilt blended with the accelerometer's), and a
// proportional-derivative law on them becomes the balance output added to both wheel commands.
#pragma once

extern float Balance_Kp;                   // wheel-command units per degree of tilt
extern float Balance_Kd;                   // wheel-command units per degree per second of tilt rate
extern float Balance_Out;                  // the balance output, wheel-command units
extern float g_upstandControl_PWMTemp[5];  // the last five balance outputs, newest at 0
extern float AccZAngle;                    // tilt from the accelerometer alone, degrees
extern float QZAngle;       // tilt from the attitude library alone, before the blend, degrees
extern int IsAttitudeinit;  // 1 once the attitude library has been started

// 0: forward tilt (after the blend), 1: yaw, 2: the library's pitch; degrees.
extern float SystemAttitude[3];
// 0: tilt rate, 1: yaw rate; degrees per second.
extern float SystemAttitudeRate[2];
extern float g_AngleOfCar;  // tilt the balance law uses, offset included, degrees
extern float AngleSpeed;    // tilt rate the balance law uses, degrees per second
extern float angle_offset;  // degrees added to the tilt: the balance point, set in the menu

// Kept for the menu's layout; nothing computes them.
extern float Balance_Inside_Kp, Balance_Inside_Kd, Balance_Inside_Out, Balance_Inside_Err,
    Balance_Inside_LastErr, Balance_Err, Balance_LastErr, AngleSpeed_Old;

// One sensor reading and attitude step; every 5 ms.
void GetAngle();
// One step of the balance law; every 5 ms, after GetAngle.
void BalanceControl();
