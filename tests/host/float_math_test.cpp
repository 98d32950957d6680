// The firmware's float math (fmath::sqrtf, sinf, cosf, atan2f, asinf, acosf): the special values
// as C Annex F gives them, a sampled sweep against long double references over every binade and
// the regions where the reductions cancel, and a few results pinned bit for bit so that any
// change of the math shows. The exhaustive sweep is `make math-sweep`.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "float_math.h"

namespace {

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t to_bits(float x) { return std::bit_cast<uint32_t>(x); }
long double wide(float x) { return static_cast<long double>(x); }

constexpr uint32_t kNan = 0xFFFFFFFFu;  // expectation: any NaN
constexpr uint32_t kPi = 0x40490FDBu;   // the floats nearest pi, pi/2, pi/4, 3pi/4
constexpr uint32_t kHalfPi = 0x3FC90FDBu;
constexpr uint32_t kQuarterPi = 0x3F490FDBu;
constexpr uint32_t kThreeQuarterPi = 0x4016CBE4u;
constexpr uint32_t kMinus = 0x80000000u;
constexpr uint32_t kInf = 0x7F800000u;
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kMinSubnormal = 0x00000001u;
constexpr uint32_t kMaxSubnormal = 0x007FFFFFu;

// Floats in order as integers, so that a difference is a distance in floats.
int64_t ordered(float x) {
  const uint32_t bits = to_bits(x);
  return (bits & kMinus) != 0 ? -int64_t(bits & 0x7FFFFFFFu) : int64_t(bits);
}

::testing::AssertionResult bits_are(float got, uint32_t want) {
  if (want == kNan ? std::isnan(got) : to_bits(got) == want) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << std::hexfloat << got << " (0x" << std::hex
                                       << to_bits(got) << "), want 0x" << want;
}

// --- Special values ---------------------------------------------------------------------------

struct OneArgCase {
  uint32_t x;
  uint32_t want;
};

void expect_table(float (*fn)(float), const char* name, const std::vector<OneArgCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_TRUE(bits_are(fn(from_bits(c.x)), c.want))
        << name << "(" << std::hexfloat << from_bits(c.x) << ")";
  }
}

TEST(FloatMathSpecial, Sqrtf) {
  expect_table(fmath::sqrtf, "sqrtf",
               {{0, 0},
                {kMinus, kMinus},
                {kInf, kInf},
                {kMinus | kInf, kNan},
                {kMinus | kOne, kNan},
                {kMinus | kMinSubnormal, kNan},
                {0x7FC00000u, kNan},
                {kOne, kOne},
                {0x40800000u, 0x40000000u},    // 4 -> 2
                {0x00000008u, 0x1B000000u},    // 2^-146 -> 2^-73
                {kMinSubnormal, 0x1A3504F3u},  // sqrt(2^-149) = 2^-74.5
                {kMaxSubnormal, 0x1FFFFFFFu},  // sqrt(2^-126 - 2^-149)
                {0x7F7FFFFFu, 0x5F7FFFFFu}});  // largest float
}

TEST(FloatMathSpecial, SinfAndCosf) {
  expect_table(fmath::sinf, "sinf",
               {{0, 0},
                {kMinus, kMinus},
                {kInf, kNan},
                {kMinus | kInf, kNan},
                {0x7FC00000u, kNan},
                {kMinSubnormal, kMinSubnormal},
                {kMinus | kMaxSubnormal, kMinus | kMaxSubnormal},
                {0x00800000u, 0x00800000u},    // smallest normal
                {0x39000000u, 0x39000000u}});  // 2^-13
  expect_table(fmath::cosf, "cosf",
               {{0, kOne},
                {kMinus, kOne},
                {kInf, kNan},
                {kMinus | kInf, kNan},
                {0x7FC00000u, kNan},
                {kMinSubnormal, kOne},
                {kMinus | 0x39000000u, kOne}});
}

TEST(FloatMathSpecial, AsinfAndAcosf) {
  expect_table(fmath::asinf, "asinf",
               {{0, 0},
                {kMinus, kMinus},
                {kOne, kHalfPi},
                {kMinus | kOne, kMinus | kHalfPi},
                {kOne + 1, kNan},
                {kMinus | (kOne + 1), kNan},
                {kInf, kNan},
                {kMinus | kInf, kNan},
                {0x7FC00000u, kNan},
                {kMinSubnormal, kMinSubnormal},
                {kMinus | kMaxSubnormal, kMinus | kMaxSubnormal}});
  expect_table(fmath::acosf, "acosf",
               {{kOne, 0},
                {kMinus | kOne, kPi},
                {0, kHalfPi},
                {kMinus, kHalfPi},
                {kMinSubnormal, kHalfPi},
                {kOne + 1, kNan},
                {kMinus | (kOne + 1), kNan},
                {kInf, kNan},
                {kMinus | kInf, kNan},
                {0x7FC00000u, kNan}});
}

// Annex F for atan2: every zero and infinity combination, NaN in either place.
TEST(FloatMathSpecial, Atan2fQuadrantTable) {
  const uint32_t y1 = 0x3F800000u;  // a finite positive y and x
  const uint32_t x2 = 0x40000000u;
  struct Case {
    uint32_t y, x, want;
  };
  const Case cases[] = {
      {0, 0, 0},
      {kMinus, 0, kMinus},
      {0, kMinus, kPi},
      {kMinus, kMinus, kMinus | kPi},
      {0, x2, 0},
      {kMinus, x2, kMinus},
      {0, kMinus | x2, kPi},
      {kMinus, kMinus | x2, kMinus | kPi},
      {y1, 0, kHalfPi},
      {y1, kMinus, kHalfPi},
      {kMinus | y1, 0, kMinus | kHalfPi},
      {kMinus | y1, kMinus, kMinus | kHalfPi},
      {y1, kInf, 0},
      {kMinus | y1, kInf, kMinus},
      {y1, kMinus | kInf, kPi},
      {kMinus | y1, kMinus | kInf, kMinus | kPi},
      {0, kInf, 0},
      {kMinus, kMinus | kInf, kMinus | kPi},
      {kInf, x2, kHalfPi},
      {kInf, kMinus | x2, kHalfPi},
      {kMinus | kInf, x2, kMinus | kHalfPi},
      {kInf, 0, kHalfPi},
      {kMinus | kInf, kMinus, kMinus | kHalfPi},
      {kInf, kInf, kQuarterPi},
      {kMinus | kInf, kInf, kMinus | kQuarterPi},
      {kInf, kMinus | kInf, kThreeQuarterPi},
      {kMinus | kInf, kMinus | kInf, kMinus | kThreeQuarterPi},
      {0x7FC00000u, x2, kNan},
      {y1, 0x7FC00000u, kNan},
      {0x7FC00000u, kInf, kNan},
      {kInf, 0x7FC00000u, kNan},
      {0, 0x7FC00000u, kNan},
      // subnormal operands keep their full relative precision
      {kMinSubnormal, kOne, kMinSubnormal},
      {kMaxSubnormal, kOne, kMaxSubnormal},
      {kOne, kMinus | kMinSubnormal, kHalfPi},
      {kMinSubnormal, kMinSubnormal, kQuarterPi},
      {kMinus | kMinSubnormal, kMinus | kMinSubnormal, kMinus | kThreeQuarterPi},
      // tiny quotients underflow to zero (or pi) with the right signs
      {kMinSubnormal, 0x7F7FFFFFu, 0},
      {kMinus | kMinSubnormal, 0x7F7FFFFFu, kMinus},
      {kMinSubnormal, kMinus | 0x7F7FFFFFu, kPi},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(bits_are(fmath::atan2f(from_bits(c.y), from_bits(c.x)), c.want))
        << "atan2f(" << std::hexfloat << from_bits(c.y) << ", " << from_bits(c.x) << ")";
  }
}

// NaNs come from bits, not from float arithmetic (whose default NaN differs between the host's
// SSE and the target's soft float): a NaN argument comes back quieted with its payload, an
// invalid operation gives the positive quiet NaN. Both builds see the same bits.
TEST(FloatMathSpecial, NanBitsAreTheSameOnBothBuilds) {
  const float signaling = from_bits(0xFF800001u);
  EXPECT_TRUE(bits_are(fmath::sinf(signaling), 0xFFC00001u));
  EXPECT_TRUE(bits_are(fmath::sqrtf(signaling), 0xFFC00001u));
  EXPECT_TRUE(bits_are(fmath::atan2f(from_bits(0x7FC12345u), signaling), 0x7FC12345u));
  EXPECT_TRUE(bits_are(fmath::atan2f(1.0f, signaling), 0xFFC00001u));
  EXPECT_TRUE(bits_are(fmath::sinf(from_bits(kInf)), 0x7FC00000u));
  EXPECT_TRUE(bits_are(fmath::cosf(from_bits(kMinus | kInf)), 0x7FC00000u));
  EXPECT_TRUE(bits_are(fmath::sqrtf(-1.0f), 0x7FC00000u));
  EXPECT_TRUE(bits_are(fmath::asinf(2.0f), 0x7FC00000u));
  EXPECT_TRUE(bits_are(fmath::acosf(-2.0f), 0x7FC00000u));
}

// --- Sampled sweep ----------------------------------------------------------------------------

// Distances in floats from the correctly rounded result (the long double value rounded to
// float; the long double functions are good to about 2^-63).
class Sweep {
 public:
  Sweep(const char* name, int bound) : name_(name), bound_(bound) {}
  ~Sweep() {
    EXPECT_GT(count_, 0u) << name_;
    EXPECT_LE(worst_, bound_) << name_ << " worst at " << std::hexfloat << worst_y_ << ", "
                              << worst_x_;
  }
  void check(float got, long double reference, float y, float x) {
    ++count_;
    const float want = static_cast<float>(reference);
    if (std::isnan(want) || std::isnan(got)) {
      EXPECT_EQ(std::isnan(want), std::isnan(got))
          << name_ << " at " << std::hexfloat << y << ", " << x;
      return;
    }
    if (want == 0 || got == 0) {
      EXPECT_EQ(to_bits(got), to_bits(want)) << name_ << " at " << std::hexfloat << y << ", " << x;
      return;
    }
    const int64_t distance = std::abs(ordered(got) - ordered(want));
    if (distance > worst_) {
      worst_ = distance;
      worst_y_ = y;
      worst_x_ = x;
    }
  }

 private:
  const char* name_;
  int64_t bound_;
  int64_t worst_ = 0;
  float worst_y_ = 0, worst_x_ = 0;
  unsigned count_ = 0;
};

// Random mantissas in every binade (subnormals as binade 0), both signs.
std::vector<float> every_binade(unsigned per_binade, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> out;
  for (uint32_t biased = 0; biased < 255; ++biased) {
    for (unsigned k = 0; k < per_binade; ++k) {
      const uint32_t sign = (k & 1u) != 0 ? kMinus : 0u;
      out.push_back(from_bits(sign | (biased << 23) | (random() & 0x7FFFFFu)));
    }
  }
  return out;
}

// `count` floats on each side of `center`.
void around(std::vector<float>& out, float center, int count) {
  float up = center;
  float down = center;
  out.push_back(center);
  for (int i = 0; i < count; ++i) {
    up = std::nextafter(up, INFINITY);
    down = std::nextafter(down, -INFINITY);
    out.push_back(up);
    out.push_back(down);
  }
}

TEST(FloatMathSweep, SqrtfIsCorrectlyRounded) {
  std::vector<float> xs = every_binade(2000, 1);
  for (float r : {1.0f, 1.5f, 2.0f, 3.0f, 1e-20f, 1e20f}) around(xs, r * r, 50);  // squares
  around(xs, 1.0f, 500);                   // the car's values
  around(xs, from_bits(0x00800000u), 50);  // the normal/subnormal border
  for (float x : xs) {
    const float want = std::sqrt(x);  // the host's sqrtss is correctly rounded
    const float got = fmath::sqrtf(x);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << std::hexfloat << x;
    } else {
      EXPECT_EQ(to_bits(got), to_bits(want)) << std::hexfloat << x;
    }
  }
}

TEST(FloatMathSweep, SinfAndCosfWithinOneFloat) {
  std::vector<float> xs = every_binade(1000, 2);
  // multiples of pi/2, where the reduction cancels: the first thousand and some far out
  for (int k = 1; k <= 1000; ++k) around(xs, static_cast<float>(k * std::acos(-1.0L) / 2), 3);
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) {
    const long double k = std::ldexp(static_cast<long double>(random() | 1u), int(random() % 90));
    around(xs, static_cast<float>(k * std::acos(-1.0L) / 2), 2);
  }
  // the float closest to a multiple of pi/2 of all: x 2/pi is within 2^-29.9 of an integer
  around(xs, std::ldexp(16367173.0f, 72), 4);
  around(xs, from_bits(0x39800000u), 20);  // 2^-12, where the reduction starts
  for (int i = 0; i < 2000; ++i) {         // the car's angles
    xs.push_back(std::uniform_real_distribution<float>(-3.1416f, 3.1416f)(random));
  }
  Sweep sin_sweep("sinf", 1);
  Sweep cos_sweep("cosf", 1);
  for (float x : xs) {
    sin_sweep.check(fmath::sinf(x), std::sin(wide(x)), 0, x);
    cos_sweep.check(fmath::cosf(x), std::cos(wide(x)), 0, x);
  }
}

TEST(FloatMathSweep, AsinfAndAcosfWithinTwoFloats) {
  std::vector<float> xs = every_binade(1000, 4);
  around(xs, 1.0f, 3000);  // near +-1, where 1 - x^2 cancels
  around(xs, -1.0f, 3000);
  around(xs, 0.5f, 500);
  for (uint32_t bits : {0x39800000u, 0x32800000u}) {  // 2^-12 and 2^-26, the shortcuts' ends
    around(xs, from_bits(bits), 20);
    around(xs, -from_bits(bits), 20);
  }
  std::mt19937 random(5);
  for (int i = 0; i < 4000; ++i) xs.push_back(std::uniform_real_distribution<float>(-1, 1)(random));
  Sweep asin_sweep("asinf", 2);
  Sweep acos_sweep("acosf", 2);
  for (float x : xs) {
    asin_sweep.check(fmath::asinf(x), std::asin(wide(x)), 0, x);
    acos_sweep.check(fmath::acosf(x), std::acos(wide(x)), 0, x);
  }
}

TEST(FloatMathSweep, Atan2fWithinTwoFloatsInEveryQuadrant) {
  Sweep sweep("atan2f", 2);
  const auto check = [&](float y, float x) {
    for (float sy : {y, -y}) {
      for (float sx : {x, -x})
        sweep.check(fmath::atan2f(sy, sx), std::atan2(wide(sy), wide(sx)), sy, sx);
    }
  };
  std::mt19937 random(6);
  const auto mantissa = [&] { return random() & 0x7FFFFFu; };
  // every pair of binades: tiny, huge and moderate ratios, subnormals on either side
  for (uint32_t ey = 0; ey < 255; ++ey) {
    for (uint32_t ex = 0; ex < 255; ++ex) {
      check(from_bits((ey << 23) | mantissa()), from_bits((ex << 23) | mantissa()));
    }
  }
  // ratios near 1 and near j/16, where the table entry changes or the reduced ratio is zero
  for (int i = 0; i < 3000; ++i) {
    const float x = std::ldexp(1.0f + float(mantissa()) * 0x1p-23f, int(random() % 60) - 30);
    const float y = x * (float(random() % 17) / 16.0f);
    const int offset = int(random() % 9) - 4;
    if (y != 0) {
      const float near = from_bits(uint32_t(int64_t(to_bits(y)) + offset));
      check(near, x);
      check(x, near);
    }
  }
  // the car's arguments
  for (int i = 0; i < 3000; ++i) {
    check(std::uniform_real_distribution<float>(-2, 2)(random),
          std::uniform_real_distribution<float>(-2, 2)(random));
  }
}

// --- Pinned results ---------------------------------------------------------------------------

// Bit patterns of a few results (each the correctly rounded value). A change of the math moves
// some of them; the host and the car must then be re-tuned together.
TEST(FloatMathPinned, ResultsKeepTheirBits) {
  EXPECT_TRUE(bits_are(fmath::sinf(1.0f), 0x3F576AA4u));
  EXPECT_TRUE(bits_are(fmath::cosf(0.5f), 0x3F60A940u));
  EXPECT_TRUE(bits_are(fmath::atan2f(1.0f, 2.0f), 0x3EED6338u));
  EXPECT_TRUE(bits_are(fmath::atan2f(-3.0f, -4.0f), 0xC01FE0BBu));
  EXPECT_TRUE(bits_are(fmath::asinf(0.3f), 0x3E9C00ADu));
  EXPECT_TRUE(bits_are(fmath::acosf(-0.7f), 0x4016280Au));
  EXPECT_TRUE(bits_are(fmath::sqrtf(2.0f), 0x3FB504F3u));
  EXPECT_TRUE(bits_are(fmath::sinf(1e38f), 0x3F7D39E2u));
  EXPECT_TRUE(bits_are(fmath::cosf(1e38f), 0x3E1655CDu));
}

}  // namespace
