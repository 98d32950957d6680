// Quaternion attitude library: the car's attitude as a unit quaternion, integrated from the gyro
// every 5 ms and turned by a small rate-limited step toward the attitude the accelerometer
// measures. Angles in radians, rates in radians per second, except the input Gyro (degrees per
// second). The library works in body axes x = sensor X, y = minus sensor Z, z = sensor Y.
#pragma once

// A rotation as a unit quaternion with scalar part W. The same type holds an axis-angle pair:
// then W is the angle in radians and X, Y, Z the unit axis.
struct QuaternionTypedef {
  float W;
  float X;
  float Y;
  float Z;
};

// Roll about x, pitch about y, yaw about z, composed yaw-pitch-roll (z-y-x). Also the three rates.
struct EulerAngleTypedef {
  float Pitch;
  float Yaw;
  float Roll;
};

// One vector in the sensor's axes.
struct AttitudeDatatypedef {
  float Xdata;
  float Ydata;
  float Zdata;
};

extern AttitudeDatatypedef Acc;           // accelerometer, sensor axes; only its direction is used
extern AttitudeDatatypedef Gyro;          // angular rates, sensor axes, degrees per second
extern QuaternionTypedef Quaternion;      // the attitude estimate
extern EulerAngleTypedef EulerAngle;      // the estimate as Euler angles
extern QuaternionTypedef AxisAngle;       // the estimate as axis-angle
extern EulerAngleTypedef EulerAngleRate;  // rates from the last gyro update
// Attitude measured from the accelerometer in the last Attitude_UpdateAcc.
extern QuaternionTypedef MeaQuaternion;
extern EulerAngleTypedef MeaEulerAngle;
extern QuaternionTypedef MeaAxisAngle;
// Rotation from the yaw-free estimate to the measurement in the last Attitude_UpdateAcc.
extern QuaternionTypedef ErrQuaternion;
extern EulerAngleTypedef ErrEulerAngle;
extern QuaternionTypedef ErrAxisAngle;
// Down, north and east axes built by the last QuaternionFromAcc.
extern float XD, YD, ZD, XN, YN, ZN, XE, YE, ZE;

// Divides by the length; a length that is not a number or below the smallest normal float gives
// the identity.
void Quaternion_Normalize(QuaternionTypedef* Qu);
// p becomes the conjugate of q; p may be q.
void Quaternion_Invert(QuaternionTypedef* p, const QuaternionTypedef* q);
// result = q (x) p, the second operand on the left. result must be neither p nor q.
void Quaternion_Multi(QuaternionTypedef* result, const QuaternionTypedef* p,
                      const QuaternionTypedef* q);
void Quaternion_ToEulerAngle(const QuaternionTypedef* q, EulerAngleTypedef* e);
// Not normalised again.
void Quaternion_FromEulerAngle(QuaternionTypedef* q, const EulerAngleTypedef* e);
// a must not be q.
void Quaternion_ToAxisAngle(const QuaternionTypedef* q, QuaternionTypedef* a);
// q may be a.
void Quaternion_FromAxisAngle(QuaternionTypedef* q, const QuaternionTypedef* a);
// The small rotation of body rates (rad/s) over dt seconds.
void Quaternion_FromGyro(QuaternionTypedef* q, float wx, float wy, float wz, float dt);
// One first-order integration step of dq/dt = 1/2 q (x) (0, x, y, z), then normalised.
void Quaternion_UpdateFromGyro(QuaternionTypedef* q, float x, float y, float z, float dt);
// The attitude whose down axis is (ax, ay, az) and whose north lies toward -(mx, my, mz).
void QuaternionFromAcc(QuaternionTypedef* Qu, float ax, float ay, float az, float mx, float my,
                       float mz);

// Starts the estimate from the accelerometer reading in Acc (yaw 0).
void Quaternion_init();
// Integrates Gyro over the fixed 5 ms step.
void Attitude_UpdateGyro();
// Turns roll and pitch at most 0.005 degree toward the accelerometer; run right after the gyro
// update.
void Attitude_UpdateAcc();
