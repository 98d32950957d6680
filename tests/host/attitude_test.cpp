// Quaternion attitude library: normalisation, product order, conversions and their limits, the
// start from the accelerometer, the gyro integration and the rate-limited accelerometer
// correction.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "attitude.h"
#include "float_math.h"

namespace {

constexpr float kPi = 3.14159274f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMaxCorrection = 8.7266468e-05f;  // 0.005 degree in radians
constexpr float kDegree = kPi / 180.0f;

::testing::AssertionResult SameBits(const QuaternionTypedef& a, const QuaternionTypedef& b) {
  const auto bits = [](const QuaternionTypedef& q) {
    return std::array<uint32_t, 4>{std::bit_cast<uint32_t>(q.W), std::bit_cast<uint32_t>(q.X),
                                   std::bit_cast<uint32_t>(q.Y), std::bit_cast<uint32_t>(q.Z)};
  };
  if (bits(a) == bits(b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "{" << a.W << ", " << a.X << ", " << a.Y << ", " << a.Z << "} differs from {" << b.W
         << ", " << b.X << ", " << b.Y << ", " << b.Z << "}";
}

// Equal values: -0 and +0 alike.
::testing::AssertionResult Equals(const QuaternionTypedef& a, const QuaternionTypedef& b) {
  if (a.W == b.W && a.X == b.X && a.Y == b.Y && a.Z == b.Z) return ::testing::AssertionSuccess();
  return SameBits(a, b);
}

// The accelerometer of a car at rest, tilted forward by `degrees` about the sensor's X axis: the
// sensor's Y axis points up when upright, and Z reads 0 there.
AttitudeDatatypedef at_rest_tilted(float degrees) {
  const float a = degrees * kDegree;
  return {0.0f, -std::cos(a), -std::sin(a)};
}

// Every global of the library back to its state at power-on.
class Attitude : public ::testing::Test {
 protected:
  void SetUp() override {
    Acc = {};
    Gyro = {};
    Quaternion = {};
    EulerAngle = {};
    AxisAngle = {};
    EulerAngleRate = {};
  }
};

TEST(QuaternionNormalize, DegenerateLengthsGiveTheIdentityOthersUnitLength) {
  const float tiny = 1e-39f;  // squares underflow to 0
  struct Case {
    QuaternionTypedef in;
    QuaternionTypedef out;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 0, 0, 0}},
      {{kNaN, 0.5f, 0.5f, 0.5f}, {1, 0, 0, 0}},
      {{0.5f, 0.5f, kNaN, 0.5f}, {1, 0, 0, 0}},
      {{tiny, tiny, 0, 0}, {1, 0, 0, 0}},
      {{0, 0, -2, 0}, {0, 0, -1, 0}},
      {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{3, 0, -4, 0}, {0.6f, 0, -0.8f, 0}},
  };
  for (const Case& c : cases) {
    QuaternionTypedef q = c.in;
    Quaternion_Normalize(&q);
    EXPECT_TRUE(SameBits(q, c.out));
  }
}

TEST(QuaternionProduct, SecondOperandOnTheLeft) {
  const QuaternionTypedef identity = {1, 0, 0, 0};
  const QuaternionTypedef q = {0.5f, -0.25f, 0.75f, 0.125f};
  QuaternionTypedef r;
  Quaternion_Multi(&r, &identity, &q);
  EXPECT_TRUE(SameBits(r, q));
  Quaternion_Multi(&r, &q, &identity);
  EXPECT_TRUE(SameBits(r, q));

  const QuaternionTypedef i = {0, 1, 0, 0};
  const QuaternionTypedef j = {0, 0, 1, 0};
  Quaternion_Multi(&r, &i, &j);  // j (x) i = -k
  EXPECT_TRUE(SameBits(r, {0, 0, 0, -1}));
  Quaternion_Multi(&r, &j, &i);  // i (x) j = k
  EXPECT_TRUE(SameBits(r, {0, 0, 0, 1}));

  QuaternionTypedef conjugate = q;
  Quaternion_Invert(&conjugate, &conjugate);
  EXPECT_TRUE(SameBits(conjugate, {0.5f, 0.25f, -0.75f, -0.125f}));
}

TEST(QuaternionEuler, PitchTermBeyondOneIsLimited) {
  // 2 (W Y - X Z) = +-1.2: a quaternion that is not of unit length.
  const float w = std::sqrt(0.6f);
  for (const float sign : {1.0f, -1.0f}) {
    const QuaternionTypedef q = {w, 0, sign * w, 0};
    EulerAngleTypedef e;
    Quaternion_ToEulerAngle(&q, &e);
    EXPECT_EQ(e.Pitch, sign * fmath::asinf(1.0f));
    EXPECT_NEAR(e.Pitch, sign * kPi / 2, 1e-7f);
  }
}

TEST(QuaternionEuler, RoundTripThroughTheQuaternion) {
  const EulerAngleTypedef angles[] = {
      {0.0f, 0.0f, 0.0f}, {0.3f, -1.2f, 0.7f},    {-1.2f, 3.0f, -2.9f},
      {1.5f, 0.1f, 0.2f}, {-0.01f, 0.02f, -3.1f}, {0.0f, -3.1f, 0.0f},
  };
  for (const EulerAngleTypedef& in : angles) {
    QuaternionTypedef q;
    Quaternion_FromEulerAngle(&q, &in);
    EulerAngleTypedef out;
    Quaternion_ToEulerAngle(&q, &out);
    EXPECT_NEAR(out.Roll, in.Roll, 2e-6f);
    EXPECT_NEAR(out.Pitch, in.Pitch, 2e-6f);
    EXPECT_NEAR(out.Yaw, in.Yaw, 2e-6f);
  }
}

TEST(QuaternionAxisAngle, IdentityAndZeroAxis) {
  const QuaternionTypedef identity = {1, 0, 0, 0};
  QuaternionTypedef a;
  Quaternion_ToAxisAngle(&identity, &a);
  EXPECT_TRUE(SameBits(a, {0, 0, 0, 0}));

  // A zero axis turns into {cos(angle / 2), 0, 0, 0}.
  QuaternionTypedef q = {1.0f, 0, 0, 0};
  Quaternion_FromAxisAngle(&q, &q);
  EXPECT_TRUE(SameBits(q, {fmath::cosf(0.5f), 0, 0, 0}));
}

TEST(QuaternionAxisAngle, RoundTripKeepsAngleAndAxis) {
  const QuaternionTypedef in = {2.0f, 0.0f, 0.6f, -0.8f};  // 2 rad about (0, 0.6, -0.8)
  QuaternionTypedef q;
  Quaternion_FromAxisAngle(&q, &in);
  QuaternionTypedef out;
  Quaternion_ToAxisAngle(&q, &out);
  EXPECT_NEAR(out.W, 2.0f, 1e-6f);
  EXPECT_NEAR(out.X, 0.0f, 1e-6f);
  EXPECT_NEAR(out.Y, 0.6f, 1e-6f);
  EXPECT_NEAR(out.Z, -0.8f, 1e-6f);
}

TEST(QuaternionAxisAngle, ScalarPartJustBeyondOneIsAZeroAngleNotNaN) {
  const QuaternionTypedef q = {std::nextafter(1.0f, 2.0f), 0, 0, 0};
  QuaternionTypedef a;
  Quaternion_ToAxisAngle(&q, &a);
  EXPECT_EQ(a.W, 0.0f);
}

TEST(QuaternionFromAcc, DownAlongReferenceIsTheIdentityUpsideDownAHalfTurn) {
  QuaternionTypedef q;
  QuaternionFromAcc(&q, 0, 0, 9.81f, -1, 0, 0);
  EXPECT_TRUE(Equals(q, {1, 0, 0, 0}));
  // Down opposite to the reference: a half turn about the north axis, not the identity that
  // 0 / 0 would leave after normalisation.
  QuaternionFromAcc(&q, 0, 0, -1, -1, 0, 0);
  EXPECT_TRUE(SameBits(q, {0, 1, 0, 0}));
  // Slightly off the half turn the quaternion stays close to it instead of becoming noise.
  QuaternionFromAcc(&q, 0, 0.001f, -1, -1, 0, 0);
  EXPECT_NEAR(q.W, 0.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(q.X), 1.0f, 1e-6f);
}

TEST_F(Attitude, InitFromAccelerometer) {
  Acc = {0, 0, 0};
  Quaternion_init();
  EXPECT_TRUE(SameBits(Quaternion, {1, 0, 0, 0}));
  EXPECT_EQ(EulerAngle.Roll, 0.0f);
  EXPECT_EQ(EulerAngle.Pitch, 0.0f);
  EXPECT_EQ(EulerAngle.Yaw, 0.0f);

  Acc = {0, -1, 0};  // upright: sensor Y reads -1 g
  EulerAngleRate = {1, 2, 3};
  Quaternion_init();
  EXPECT_TRUE(Equals(Quaternion, {1, 0, 0, 0}));
  EXPECT_TRUE(Equals(AxisAngle, {0, 0, 0, 0}));
  EXPECT_EQ(EulerAngleRate.Pitch, 0.0f);
  EXPECT_EQ(EulerAngleRate.Yaw, 0.0f);
  EXPECT_EQ(EulerAngleRate.Roll, 0.0f);

  // Forward tilt is a negative roll of the library; the start yaw is 0.
  Acc = at_rest_tilted(10.0f);
  Quaternion_init();
  EXPECT_NEAR(EulerAngle.Roll, -10.0f * kDegree, 1e-6f);
  EXPECT_NEAR(EulerAngle.Pitch, 0.0f, 1e-6f);
  EXPECT_EQ(EulerAngle.Yaw, 0.0f);
}

TEST_F(Attitude, GyroIntegratesRatesInLibraryAxes) {
  // Sensor X is library x (roll), sensor -Z is library y (pitch), sensor Y is library z (yaw).
  struct Case {
    AttitudeDatatypedef gyro;  // degrees per second
    EulerAngleTypedef after;   // after one second, degrees
  };
  const Case cases[] = {
      {{-20.0f, 0, 0}, {0, 0, -20.0f}},
      {{0, 0, 10.0f}, {-10.0f, 0, 0}},
      {{0, 30.0f, 0}, {0, 30.0f, 0}},
  };
  for (const Case& c : cases) {
    Acc = {0, -1, 0};
    Quaternion_init();
    Gyro = c.gyro;
    for (int i = 0; i < 200; ++i) Attitude_UpdateGyro();
    EXPECT_NEAR(EulerAngle.Roll, c.after.Roll * kDegree, 1e-5f);
    EXPECT_NEAR(EulerAngle.Pitch, c.after.Pitch * kDegree, 1e-5f);
    EXPECT_NEAR(EulerAngle.Yaw, c.after.Yaw * kDegree, 1e-5f);
    EXPECT_EQ(EulerAngleRate.Roll, c.gyro.Xdata * kPi / 180.0f);
    EXPECT_NEAR(EulerAngleRate.Pitch, c.after.Pitch * kDegree, 1e-4f);
    EXPECT_NEAR(EulerAngleRate.Yaw, c.after.Yaw * kDegree, 1e-6f);
  }
}

TEST_F(Attitude, PitchRateTakesTheShortWayRound) {
  struct Case {
    float last_pitch;  // the pitch the previous update left
    float rate;        // the pitch rate from there to a pitch of 0
  };
  const float quarter = 1.57079637f;
  // A pitch change over the 5 ms step, divided in double precision as the library does.
  const auto by_step = [](float d) { return static_cast<float>(double{d} / 0.005); };
  const Case cases[] = {
      {-1.0f, 200.0f},               // |d| below a quarter turn
      {-1.7f, by_step(1.7f - kPi)},  // d above: d - pi
      {1.7f, by_step(kPi - 1.7f)},   // d below: d + pi
      {-quarter, by_step(quarter)},  // exactly +pi/2
      {quarter, by_step(-quarter)},  // exactly -pi/2
  };
  for (const Case& c : cases) {
    Quaternion = {1, 0, 0, 0};
    EulerAngle = {c.last_pitch, 0, 0};
    Gyro = {0, 0, 0};
    Attitude_UpdateGyro();
    EXPECT_EQ(EulerAngle.Pitch, 0.0f);
    EXPECT_EQ(EulerAngleRate.Pitch, c.rate) << "last pitch " << c.last_pitch;
  }
}

TEST_F(Attitude, CorrectionBelowTheLimitIsTheErrorsOwnAngle) {
  // The error's angle is 2 acosf(W) of a float scalar part: an error below about 0.028 degree
  // has W = 1 and reads as angle 0, so it is "applied whole" as no turn at all; the smallest
  // angle above 0 that float can express there is far above the 0.005 degree limit.
  Acc = {0, -1, 0};
  Quaternion_init();
  Acc = at_rest_tilted(0.001f);
  Attitude_UpdateAcc();
  EXPECT_EQ(ErrAxisAngle.W, 0.0f);
  EXPECT_EQ(EulerAngle.Roll, 0.0f);

  // Just above that resolution the step is the limit.
  Acc = at_rest_tilted(0.1f);
  Attitude_UpdateAcc();
  EXPECT_GT(ErrAxisAngle.W, kMaxCorrection);
  EXPECT_NEAR(EulerAngle.Roll, -kMaxCorrection, 1e-10f);
  EXPECT_NEAR(EulerAngle.Pitch, 0.0f, 1e-10f);
}

TEST_F(Attitude, LargeCorrectionIsLimitedToFiveThousandthsOfADegreeAboutTheSameAxis) {
  // Estimate tilted 2 degrees, measurement 10: the error lies about the roll axis alone.
  Acc = at_rest_tilted(2.0f);
  Quaternion_init();
  const float roll_before = EulerAngle.Roll;
  Acc = at_rest_tilted(10.0f);
  Attitude_UpdateAcc();
  EXPECT_NEAR(ErrAxisAngle.W, 8.0f * kDegree, 1e-6f);
  EXPECT_NEAR(EulerAngle.Roll - roll_before, -kMaxCorrection, 1e-8f);  // a few ulp of the roll
  EXPECT_NEAR(EulerAngle.Pitch, 0.0f, 1e-10f);

  // Estimate pitched 5 degrees, measurement tilted 10: an oblique error axis. A small turn by e
  // about the reference axis a moves roll by e a.x / cos(pitch) and pitch by e a.y (the yaw part
  // of the turn is dropped: the yaw is never corrected).
  const float pitch = 5.0f * kDegree;
  const EulerAngleTypedef start = {pitch, 0.0f, 0.0f};
  Quaternion_FromEulerAngle(&Quaternion, &start);
  Quaternion_ToEulerAngle(&Quaternion, &EulerAngle);
  const EulerAngleTypedef before = EulerAngle;
  Attitude_UpdateAcc();
  EXPECT_GT(ErrAxisAngle.W, 10.0f * kDegree);
  EXPECT_NE(ErrAxisAngle.Y, 0.0f);
  EXPECT_NEAR(EulerAngle.Roll - before.Roll, kMaxCorrection * ErrAxisAngle.X / std::cos(pitch),
              1e-9f);
  EXPECT_NEAR(EulerAngle.Pitch - before.Pitch, kMaxCorrection * ErrAxisAngle.Y, 1e-7f);
  EXPECT_NEAR(EulerAngle.Yaw, before.Yaw, 1e-9f);
}

TEST_F(Attitude, CorrectionMovesOneDegreePerSecondAndNeverTheYaw) {
  Acc = {0, -1, 0};
  Quaternion_init();
  Gyro = {0, 5.0f, 0};  // a turn about the vertical
  Acc = at_rest_tilted(10.0f);
  for (int i = 0; i < 200; ++i) {
    Attitude_UpdateGyro();
    Attitude_UpdateAcc();
  }
  EXPECT_NEAR(EulerAngle.Roll, -1.0f * kDegree, 1e-4f);
  EXPECT_NEAR(EulerAngle.Yaw, 5.0f * kDegree, 1e-3f);
}

TEST_F(Attitude, MeasurementWithoutYAndZIsTheIdentity) {
  Acc = {0, -1, 0};
  Quaternion_init();
  Acc = {1.0f, 0.0f, 0.0f};
  Attitude_UpdateAcc();
  EXPECT_TRUE(SameBits(MeaQuaternion, {1, 0, 0, 0}));
  EXPECT_FALSE(std::isnan(EulerAngle.Roll));
}

}  // namespace
