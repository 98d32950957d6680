// Tilt estimation and upright control on the simulated sensor: the scaling of the raw readings,
// the start of the attitude library on the first call, the tilt and tilt rate a car at rest or
// turning shows, the balance point offset, and the balance law.
#include <cmath>

#include "BMX055.h"
#include "attitude.h"
#include "balance.h"
#include "sim_imu.h"
#include "test_support.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The sensor of a car at rest, tilted forward by `degrees` (a turn about the sensor's X axis;
// the sensor's Y axis points down the car's height, so upright Y reads -1 g and Z reads 0).
void at_rest(double degrees, double tilt_rate_dps = 0) {
  const float gyro[3] = {static_cast<float>(-tilt_rate_dps), 0.0f, 0.0f};
  const float acc[3] = {0.0f, static_cast<float>(-std::cos(degrees * kDegree)),
                        static_cast<float>(-std::sin(degrees * kDegree))};
  sim::imu_set(gyro, acc);
}

class Balance : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
    BMX055_Restart();
    IsAttitudeinit = 0;
    for (float& a : SystemAttitude) a = 0.0f;
    for (float& r : SystemAttitudeRate) r = 0.0f;
    for (float& h : g_upstandControl_PWMTemp) h = 0.0f;
    g_AngleOfCar = AngleSpeed = angle_offset = Balance_Out = 0.0f;
    Balance_Kp = 75.0f;
    Balance_Kd = 3.0f;
  }
  static void run_cycles(int n) {
    for (int i = 0; i < n; ++i) {
      GetAngle();
      BalanceControl();
    }
  }
};

TEST_F(Balance, LawIsPdOnTiltAndRateWithAHistoryOfFive) {
  g_AngleOfCar = 2.0f;
  AngleSpeed = -10.0f;
  BalanceControl();
  EXPECT_EQ(Balance_Out, 120.0f);

  for (int i = 1; i <= 5; ++i) {
    g_AngleOfCar = static_cast<float>(i);
    AngleSpeed = 0.0f;
    BalanceControl();
  }
  const float newest_first[5] = {375.0f, 300.0f, 225.0f, 150.0f, 75.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_upstandControl_PWMTemp[i], newest_first[i]);
}

TEST_F(Balance, RawCountsAreScaledInPlace) {
  // With the sensor silent the driver leaves the readings as they were: the raw counts put there.
  sim::imu_nack_address(sim::kImuGyroAddress, true);
  sim::imu_nack_address(sim::kImuAccAddress, true);
  const float raw[6] = {32768.0f, -32768.0f, 1.0f, 512.0f, -1024.0f, 0.0f};
  for (int i = 0; i < 6; ++i) BMX055_data[i] = raw[i];
  GetAngle();
  EXPECT_EQ(BMX055_data[0], 1000.0f);
  EXPECT_EQ(BMX055_data[1], -1000.0f);
  EXPECT_EQ(BMX055_data[2], 0.030517578f);
  EXPECT_EQ(BMX055_data[3], 1.0f);
  EXPECT_EQ(BMX055_data[4], -2.0f);
  EXPECT_EQ(Gyro.Xdata, 1000.0f);
  EXPECT_EQ(Acc.Ydata, -2.0f);
}

TEST_F(Balance, FirstCallOnlyStartsTheAttitudeLibrary) {
  g_AngleOfCar = 7.0f;
  AngleSpeed = 3.0f;
  at_rest(10.0, 20.0);
  GetAngle();
  EXPECT_EQ(IsAttitudeinit, 1);
  EXPECT_EQ(g_AngleOfCar, 7.0f);
  EXPECT_EQ(AngleSpeed, 3.0f);
  EXPECT_NEAR(EulerAngle.Roll, -10.0 * kDegree, 1e-3);
  GetAngle();
  EXPECT_NE(g_AngleOfCar, 7.0f);
}

TEST_F(Balance, AccelerometerTiltIsLimitedToAQuarterTurn) {
  const float gyro[3] = {0, 0, 0};
  for (const float z : {-1.3f, 1.3f}) {
    const float acc[3] = {0.0f, -0.5f, z};
    sim::imu_set(gyro, acc);
    GetAngle();
    GetAngle();
    EXPECT_FLOAT_EQ(AccZAngle, z < 0 ? 90.0f : -90.0f);
  }
}

TEST_F(Balance, CarAtRestShowsItsTiltAndTheOffsetSetsTheBalancePoint) {
  struct Case {
    double tilt;
    double offset;
  };
  for (const Case c : {Case{5.0, 0.0}, Case{-1.5, 1.5}, Case{12.0, -2.0}}) {
    SCOPED_TRACE(c.tilt);
    SetUp();
    angle_offset = static_cast<float>(c.offset);
    at_rest(c.tilt);
    run_cycles(400);  // two seconds
    // One accelerometer count (1/512 g) is about 0.11 degree here.
    EXPECT_NEAR(SystemAttitude[0], c.tilt, 0.12);
    EXPECT_NEAR(AccZAngle, c.tilt, 0.12);
    EXPECT_NEAR(g_AngleOfCar, c.tilt + c.offset, 0.12);
    EXPECT_NEAR(AngleSpeed, 0.0, 1e-3);
    EXPECT_NEAR(Balance_Out, 75.0 * (c.tilt + c.offset), 75.0 * 0.12);
  }
}

TEST_F(Balance, TiltRateComesFromTheGyroAndMovesTheTilt) {
  at_rest(0.0);
  run_cycles(10);
  at_rest(0.0, 20.0);  // falling forward at 20 degrees per second, the accelerometer not yet
  const float before = SystemAttitude[0];
  run_cycles(20);                       // 0.1 s
  EXPECT_NEAR(AngleSpeed, 20.0, 0.02);  // the gyro's counts round 20 deg/s to 19.99
  EXPECT_NEAR(SystemAttitude[0] - before, 2.0, 0.05);
  EXPECT_GT(Balance_Out, 3.0f * 19.0f);
}

}  // namespace
