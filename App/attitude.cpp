// Quaternion attitude library. The arithmetic is single-precision float in software (the core has
// no FPU), in exactly the order written here: the host build must compute the same bits as the
// car, and the rate limit of the correction turns a last-bit difference into a different state.
// The few steps carried out in double precision say so and round once to float.
#include "attitude.h"

#include "float_math.h"

AttitudeDatatypedef Acc;
AttitudeDatatypedef Gyro;
QuaternionTypedef Quaternion;
EulerAngleTypedef EulerAngle;
QuaternionTypedef AxisAngle;
EulerAngleTypedef EulerAngleRate;
QuaternionTypedef MeaQuaternion;
EulerAngleTypedef MeaEulerAngle;
QuaternionTypedef MeaAxisAngle;
QuaternionTypedef ErrQuaternion;
EulerAngleTypedef ErrEulerAngle;
QuaternionTypedef ErrAxisAngle;
float XD, YD, ZD, XN, YN, ZN, XE, YE, ZE;

namespace {

constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.57079637f;
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr QuaternionTypedef kIdentity = {1.0f, 0.0f, 0.0f, 0.0f};
// The fixed step of the control cycle, for the integration and the pitch rate.
constexpr float kStep = 0.005f;
constexpr double kStepDouble = 0.005;
// The largest correction toward the accelerometer per update: 0.005 degree, in radians.
constexpr float kMaxCorrection = 8.7266468e-05f;

float degrees_to_radians(float degrees) { return degrees * kPi / 180.0f; }

// One integration increment: the bracket's halving and the product with dt in double precision,
// rounded once to float.
float increment(float dt, float bracket) {
  return static_cast<float>(static_cast<double>(dt) * (0.5 * static_cast<double>(bracket)));
}

// The pitch change of one step, taken the short way round: asin limits pitch to +-pi/2, so a
// change beyond a quarter turn is the estimate passing over the top. A change of exactly +-pi/2
// could be either way; it is kept as it is, like every change up to a quarter turn.
float unwrapped_pitch_change(float d) {
  if (d > kHalfPi) return d - kPi;
  if (d < -kHalfPi) return d + kPi;
  return d;
}

// Below this value of 1 + trace the rotation is within about 2 degrees of a half turn (the down
// vector nearly opposite to the reference: the car upside down). There W = sqrt(1 + trace) / 2
// tends to 0 and X, Y, Z become rounding noise divided by almost nothing, or 0 / 0 at the half
// turn itself, which the normalisation would turn into the identity: an upside-down car measured
// as upright.
constexpr float kNearHalfTurn = 1.0f / 1024.0f;

// Rows north, east, down of the rotation matrix, as QuaternionFromAcc left them in the globals,
// as a quaternion taken from the largest diagonal element: well conditioned near a half turn.
QuaternionTypedef quaternion_near_half_turn() {
  QuaternionTypedef q;
  if (XN >= YE && XN >= ZD) {
    q.X = 0.5f * fmath::sqrtf(((1.0f + XN) - YE) - ZD);
    q.W = (YD - ZE) / (4.0f * q.X);
    q.Y = (YN + XE) / (4.0f * q.X);
    q.Z = (ZN + XD) / (4.0f * q.X);
  } else if (YE >= ZD) {
    q.Y = 0.5f * fmath::sqrtf(((1.0f - XN) + YE) - ZD);
    q.W = (ZN - XD) / (4.0f * q.Y);
    q.X = (YN + XE) / (4.0f * q.Y);
    q.Z = (ZE + YD) / (4.0f * q.Y);
  } else {
    q.Z = 0.5f * fmath::sqrtf(((1.0f - XN) - YE) + ZD);
    q.W = (XE - YN) / (4.0f * q.Z);
    q.X = (ZN + XD) / (4.0f * q.Z);
    q.Y = (ZE + YD) / (4.0f * q.Z);
  }
  // q and -q are the same rotation; keep the sign the trace form gives, W >= 0.
  if (q.W < 0.0f) q = {-q.W, -q.X, -q.Y, -q.Z};
  return q;
}

}  // namespace

void Quaternion_Normalize(QuaternionTypedef* Qu) {
  QuaternionTypedef& q = *Qu;
  const float n = fmath::sqrtf(((q.W * q.W + q.X * q.X) + q.Y * q.Y) + q.Z * q.Z);
  if (n != n || n < kSmallestNormal) {
    q = kIdentity;
    return;
  }
  q.W = q.W / n;
  q.X = q.X / n;
  q.Y = q.Y / n;
  q.Z = q.Z / n;
}

void Quaternion_Invert(QuaternionTypedef* p, const QuaternionTypedef* q) {
  const QuaternionTypedef conjugate = {q->W, -q->X, -q->Y, -q->Z};
  *p = conjugate;
}

void Quaternion_Multi(QuaternionTypedef* result, const QuaternionTypedef* p,
                      const QuaternionTypedef* q) {
  result->W = q->W * p->W - q->X * p->X - q->Y * p->Y - q->Z * p->Z;
  result->X = q->W * p->X + q->X * p->W + q->Y * p->Z - q->Z * p->Y;
  result->Y = q->W * p->Y - q->X * p->Z + q->Y * p->W + q->Z * p->X;
  result->Z = q->W * p->Z + q->X * p->Y - q->Y * p->X + q->Z * p->W;
}

void Quaternion_ToEulerAngle(const QuaternionTypedef* q, EulerAngleTypedef* e) {
  e->Roll =
      fmath::atan2f(2.0f * (q->W * q->X + q->Y * q->Z), 1.0f - 2.0f * (q->X * q->X + q->Y * q->Y));
  float s = 2.0f * (q->W * q->Y - q->X * q->Z);
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  e->Pitch = fmath::asinf(s);
  e->Yaw =
      fmath::atan2f(2.0f * (q->W * q->Z + q->X * q->Y), 1.0f - 2.0f * (q->Y * q->Y + q->Z * q->Z));
}

void Quaternion_FromEulerAngle(QuaternionTypedef* q, const EulerAngleTypedef* e) {
  const float cr = fmath::cosf(e->Roll / 2.0f);
  const float sr = fmath::sinf(e->Roll / 2.0f);
  const float cp = fmath::cosf(e->Pitch / 2.0f);
  const float sp = fmath::sinf(e->Pitch / 2.0f);
  const float cy = fmath::cosf(e->Yaw / 2.0f);
  const float sy = fmath::sinf(e->Yaw / 2.0f);
  q->W = cr * cp * cy + sr * sp * sy;
  q->X = sr * cp * cy - cr * sp * sy;
  q->Y = cr * sp * cy + sr * cp * sy;
  q->Z = cr * cp * sy - sr * sp * cy;
}

void Quaternion_ToAxisAngle(const QuaternionTypedef* q, QuaternionTypedef* a) {
  *a = {0.0f, q->X, q->Y, q->Z};
  Quaternion_Normalize(a);
  // A scalar part that rounding has carried just past +-1 is taken as +-1: its angle is then 0 or
  // a full turn, where acosf would give not a number and poison the estimate downstream.
  float w = q->W;
  if (w > 1.0f) w = 1.0f;
  if (w < -1.0f) w = -1.0f;
  a->W = 2.0f * fmath::acosf(w);
}

void Quaternion_FromAxisAngle(QuaternionTypedef* q, const QuaternionTypedef* a) {
  const float c = fmath::cosf(a->W / 2.0f);
  const float s = fmath::sinf(a->W / 2.0f);
  *q = {0.0f, a->X, a->Y, a->Z};
  Quaternion_Normalize(q);
  q->W = c;
  q->X = q->X * s;
  q->Y = q->Y * s;
  q->Z = q->Z * s;
}

void Quaternion_FromGyro(QuaternionTypedef* q, float wx, float wy, float wz, float dt) {
  *q = {1.0f, wx * dt / 2.0f, wy * dt / 2.0f, wz * dt / 2.0f};
  Quaternion_Normalize(q);
}

void Quaternion_UpdateFromGyro(QuaternionTypedef* q, float x, float y, float z, float dt) {
  // Every increment from the old components.
  const float dW = increment(dt, -x * q->X - y * q->Y - z * q->Z);
  const float dX = increment(dt, x * q->W + z * q->Y - y * q->Z);
  const float dY = increment(dt, y * q->W - z * q->X + x * q->Z);
  const float dZ = increment(dt, z * q->W + y * q->X - x * q->Y);
  q->W = q->W + dW;
  q->X = q->X + dX;
  q->Y = q->Y + dY;
  q->Z = q->Z + dZ;
  Quaternion_Normalize(q);
}

void QuaternionFromAcc(QuaternionTypedef* Qu, float ax, float ay, float az, float mx, float my,
                       float mz) {
  // Down axis. A zero vector is not guarded: it makes everything not a number, and the final
  // normalisation then gives the identity.
  XD = ax;
  YD = ay;
  ZD = az;
  const float down = fmath::sqrtf(XD * XD + YD * YD + ZD * ZD);
  XD = XD / down;
  YD = YD / down;
  ZD = ZD / down;

  // North axis: the hint without its down component.
  XN = -mx;
  YN = -my;
  ZN = -mz;
  const float d = XN * XD + YN * YD + ZN * ZD;
  XN = XN - d * XD;
  YN = YN - d * YD;
  ZN = ZN - d * ZD;
  const float north = fmath::sqrtf(XN * XN + YN * YN + ZN * ZN);
  XN = XN / north;
  YN = YN / north;
  ZN = ZN / north;

  // East axis: down x north.
  XE = YD * ZN - ZD * YN;
  YE = ZD * XN - XD * ZN;
  ZE = XD * YN - YD * XN;
  const float east = fmath::sqrtf(XE * XE + YE * YE + ZE * ZE);
  XE = XE / east;
  YE = YE / east;
  ZE = ZE / east;

  // The matrix with rows north, east, down as a quaternion.
  const float one_plus_trace = 1.0f + (ZD + (YE + XN));
  if (one_plus_trace >= kNearHalfTurn || one_plus_trace != one_plus_trace) {
    Qu->W = 0.5f * fmath::sqrtf(one_plus_trace);
    Qu->X = (YD - ZE) / (4.0f * Qu->W);
    Qu->Y = (ZN - XD) / (4.0f * Qu->W);
    Qu->Z = (XE - YN) / (4.0f * Qu->W);
  } else {
    *Qu = quaternion_near_half_turn();
  }
  Quaternion_Normalize(Qu);
}

void Quaternion_init() {
  if (-Acc.Xdata != 0.0f || Acc.Zdata != 0.0f || -Acc.Ydata != 0.0f) {
    // The north hint (-1, 0, 0) makes the library's x axis the reference north: start yaw 0.
    QuaternionFromAcc(&Quaternion, -Acc.Xdata, Acc.Zdata, -Acc.Ydata, -1.0f, 0.0f, 0.0f);
  } else {
    Quaternion = kIdentity;
  }
  Quaternion_ToEulerAngle(&Quaternion, &EulerAngle);
  Quaternion_ToAxisAngle(&Quaternion, &AxisAngle);
  EulerAngleRate = {0.0f, 0.0f, 0.0f};
}

void Attitude_UpdateGyro() {
  const EulerAngleTypedef LastEulerAngle = EulerAngle;
  const QuaternionTypedef LastQuanternion = Quaternion;

  // Rates in library axes, radians per second.
  const float gx = degrees_to_radians(Gyro.Xdata);
  const float gy = degrees_to_radians(-Gyro.Zdata);
  const float gz = degrees_to_radians(Gyro.Ydata);

  Quaternion_UpdateFromGyro(&Quaternion, gx, gy, gz, kStep);
  Quaternion_ToEulerAngle(&Quaternion, &EulerAngle);
  Quaternion_ToAxisAngle(&Quaternion, &AxisAngle);

  // The rate vector turned into the reference frame: last (x) g1 (x) conjugate(last).
  QuaternionTypedef g1 = {0.0f, gx, gy, gz};
  QuaternionTypedef turned;
  QuaternionTypedef conjugate;
  Quaternion_Multi(&turned, &g1, &LastQuanternion);
  Quaternion_Invert(&conjugate, &LastQuanternion);
  Quaternion_Multi(&g1, &conjugate, &turned);
  EulerAngleRate.Yaw = g1.Z;

  const float d = unwrapped_pitch_change(EulerAngle.Pitch - LastEulerAngle.Pitch);
  EulerAngleRate.Pitch = static_cast<float>(static_cast<double>(d) / kStepDouble);
  EulerAngleRate.Roll = gx;
}

void Attitude_UpdateAcc() {
  // Measurement: only the rotation about the library's x axis (the first down component is 0).
  QuaternionFromAcc(&MeaQuaternion, 0.0f, Acc.Zdata, -Acc.Ydata, -1.0f, 0.0f, 0.0f);
  Quaternion_ToEulerAngle(&MeaQuaternion, &MeaEulerAngle);
  Quaternion_ToAxisAngle(&MeaQuaternion, &MeaAxisAngle);

  // The estimate without its yaw.
  EulerAngleTypedef EstEulerAngle = {EulerAngle.Pitch, 0.0f, EulerAngle.Roll};
  QuaternionTypedef EstQuaternion;
  Quaternion_FromEulerAngle(&EstQuaternion, &EstEulerAngle);

  // Error: measurement (x) conjugate(estimate).
  QuaternionTypedef DivQuaternion;
  Quaternion_Invert(&DivQuaternion, &EstQuaternion);
  Quaternion_Multi(&ErrQuaternion, &DivQuaternion, &MeaQuaternion);
  Quaternion_Normalize(&ErrQuaternion);
  Quaternion_ToEulerAngle(&ErrQuaternion, &ErrEulerAngle);
  Quaternion_ToAxisAngle(&ErrQuaternion, &ErrAxisAngle);

  // At most 0.005 degree per update about the error's own axis. The axis-angle form keeps the
  // angle in 0 .. 2 pi; an error beyond a half turn (only when the car is upside down) is limited
  // like any other, about its axis.
  QuaternionTypedef ComAxisangle = ErrAxisAngle;
  if (ComAxisangle.W > kMaxCorrection) ComAxisangle.W = kMaxCorrection;
  QuaternionTypedef Compensate;
  Quaternion_FromAxisAngle(&Compensate, &ComAxisangle);
  const QuaternionTypedef Last = EstQuaternion;
  Quaternion_Multi(&EstQuaternion, &Last, &Compensate);

  // Back to Euler angles with the gyro's yaw, and to the estimate.
  Quaternion_ToEulerAngle(&EstQuaternion, &EstEulerAngle);
  EstEulerAngle.Yaw = EulerAngle.Yaw;
  Quaternion_FromEulerAngle(&Quaternion, &EstEulerAngle);
  Quaternion_ToEulerAngle(&Quaternion, &EulerAngle);
  Quaternion_ToAxisAngle(&Quaternion, &AxisAngle);
}
