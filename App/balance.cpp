// Tilt estimation and upright control. The sensor is mounted so that the car's forward tilt is a
// rotation about the sensor's X axis and the accelerometer's Z axis reads 0 upright. As in the
// attitude library, the arithmetic follows a fixed order, and the steps said to be in double
// precision round once to float.
#include "balance.h"

#include "BMX055.h"
#include "attitude.h"
#include "float_math.h"
#include "reg_access.h"

float Balance_Kp = 75.0f;
float Balance_Kd = 3.0f;
float Balance_Out = 0.0f;
float g_upstandControl_PWMTemp[5] = {};
float AccZAngle = 0.0f;
float QZAngle = 0.0f;
int IsAttitudeinit = 0;

float SystemAttitude[3] = {};
float SystemAttitudeRate[2] = {};
float g_AngleOfCar = 0.0f;
float AngleSpeed = 0.0f;
float angle_offset = 0.0f;

float Balance_Inside_Kp = 0.0f;
float Balance_Inside_Kd = 0.0f;
float Balance_Inside_Out = 0.0f;
float Balance_Inside_Err = 0.0f;
float Balance_Inside_LastErr = 0.0f;
float Balance_Err = 0.0f;
float Balance_LastErr = 0.0f;
float AngleSpeed_Old = 0.0f;

namespace {

constexpr float kPi = 3.14159274f;
// Scales of the raw readings: 1000 degrees per second over 32768 counts, 4 g over 2048 counts.
constexpr double kGyroDpsPerCount = 0.030517578;
constexpr double kAccGPerCount = 0.001953125;
// Core cycles the attitude step's arithmetic takes on the chip in software floating point, for a
// car near upright and still, as the flash image measures on the emulated core (a fast-turning
// car's accelerometer correction takes up to about 40000 more). The host build lets this much time
// pass, so that its control cycle lasts about what the car's does.
constexpr uint32_t kAttitudeStepCycles = 35000;
// The driver's start-up phase lasts 14 calls; from the fifteenth on it reads normally.
constexpr int kStartupCalls = 15;
// Share of the gap to the accelerometer's tilt closed per step, and the step in seconds.
constexpr double kBlend = 0.005;

float scaled(float raw, double scale) {
  return static_cast<float>(static_cast<double>(raw) * scale);
}

float radians_to_degrees(float radians) { return radians / kPi * 180.0f; }

}  // namespace

void GetAngle() {
  // Counts calls up to the end of the driver's start-up phase and stays there.
  static int MAGcnt = 0;
  if (MAGcnt < kStartupCalls) ++MAGcnt;
  BMX055_DataRead(&BMX055_data, MAGcnt < kStartupCalls ? 0 : 1);

  for (int i = 0; i < 3; ++i) BMX055_data[i] = scaled(BMX055_data[i], kGyroDpsPerCount);
  for (int i = 3; i < 6; ++i) BMX055_data[i] = scaled(BMX055_data[i], kAccGPerCount);
  Acc = {BMX055_data[3], BMX055_data[4], BMX055_data[5]};
  Gyro = {BMX055_data[0], BMX055_data[1], BMX055_data[2]};

  // The first call only starts the library from the first reading.
  if (IsAttitudeinit == 0) {
    Quaternion_init();
    IsAttitudeinit = 1;
    return;
  }
  Attitude_UpdateGyro();
  Attitude_UpdateAcc();

  SystemAttitude[0] = radians_to_degrees(-EulerAngle.Roll);
  SystemAttitude[2] = radians_to_degrees(EulerAngle.Pitch);
  SystemAttitude[1] = radians_to_degrees(EulerAngle.Yaw);
  SystemAttitudeRate[0] = radians_to_degrees(-EulerAngleRate.Roll);
  SystemAttitudeRate[1] = radians_to_degrees(EulerAngleRate.Yaw);

  float AccZ = -Acc.Zdata;
  if (AccZ > 1.0f) AccZ = 1.0f;
  if (AccZ < -1.0f) AccZ = -1.0f;
  AccZAngle = fmath::asinf(AccZ) * 180.0f / kPi;

  // Blend: one 5 ms step of the gyro's tilt rate (-Gyro.Xdata is the tilt rate) plus 0.5 % of the
  // gap to the accelerometer's tilt.
  QZAngle = SystemAttitude[0];
  const float correction = (AccZAngle - SystemAttitude[0]) - Gyro.Xdata;
  SystemAttitude[0] = static_cast<float>(static_cast<double>(SystemAttitude[0]) +
                                         static_cast<double>(correction) * kBlend);

  g_AngleOfCar = SystemAttitude[0] + angle_offset;
  AngleSpeed = SystemAttitudeRate[0];
  code_cost(kAttitudeStepCycles);
}

void BalanceControl() {
  const float fPWM = Balance_Kd * AngleSpeed + Balance_Kp * g_AngleOfCar;
  for (int i = 4; i > 0; --i) g_upstandControl_PWMTemp[i] = g_upstandControl_PWMTemp[i - 1];
  g_upstandControl_PWMTemp[0] = fPWM;
  Balance_Out = fPWM;
}
