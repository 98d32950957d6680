// The guide wire's field against the textbook closed forms (a long straight wire, a finite
// segment on its bisector, a ring at its centre), and the coil sensors (the world's coils through
// the board's front-end) over a straight: the centre readings, the steering error across the
// wire, and the bar's tilt.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "coil_front_end.h"
#include "coils.h"
#include "wire_field.h"

namespace {

using world::Vec3;

constexpr double kPi = std::numbers::pi;
constexpr double kMu0I = world::kMu0 * world::kWireCurrentA;

world::WireSegment segment(Vec3 from, Vec3 to) {
  const Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {from, {d.x / length, d.y / length, d.z / length}, length, 0};
}

void expect_near(Vec3 got, Vec3 want, double tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// A wire 2 km long seen from 1 m of its middle is infinite to 1e-6: mu0 I / (2 pi rho) round the
// current by the right-hand rule.
TEST(WireField, LongStraightWireCirclesTheCurrent) {
  struct Case {
    const char* what;
    Vec3 from, to, point;
    Vec3 direction;  // of the field
    double rho;
  };
  const Case cases[] = {
      {"above a wire along +x: field to -y",
       {-1000, 0, 0},
       {1000, 0, 0},
       {0, 0, 0.05},
       {0, -1, 0},
       0.05},
      {"left of a wire along +x: field up",
       {-1000, 0, 0},
       {1000, 0, 0},
       {3, 0.2, 0},
       {0, 0, 1},
       0.2},
      {"right of a wire along +y: field down",
       {0, -1000, 0},
       {0, 1000, 0},
       {0.1, 0, 0},
       {0, 0, -1},
       0.1},
      {"above a wire along -x: field to +y",
       {1000, 0, 0},
       {-1000, 0, 0},
       {0, 0, 0.08},
       {0, 1, 0},
       0.08},
      // u = (1, 1, 0) / sqrt 2, rho_hat = (-1, 1, 1) / sqrt 3: u x rho_hat = (1, -1, 2) / sqrt 6.
      {"diagonal wire, point above and aside",
       {-700, -700, 0},
       {700, 700, 0},
       {-0.03, 0.03, 0.03},
       {1 / std::sqrt(6.0), -1 / std::sqrt(6.0), 2 / std::sqrt(6.0)},
       0.03 * std::sqrt(3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double magnitude = kMu0I / (2 * kPi * c.rho);
    const Vec3 want{magnitude * c.direction.x, magnitude * c.direction.y,
                    magnitude * c.direction.z};
    expect_near(world::segment_field(segment(c.from, c.to), c.point), want, magnitude * 1e-5);
  }
}

// On the bisector of a segment of length 2l at distance rho: mu0 I l / (2 pi rho sqrt(l^2 +
// rho^2)); and a point beyond the segment's end sees the two end angles' difference only.
TEST(WireField, FiniteSegmentMatchesTheClosedForm) {
  struct Case {
    double half_length, rho, x;  // segment from -l to +l along x, point at (x, 0, rho)
    double want_y;
  };
  const auto beyond = [](double l, double rho, double x) {
    const double c1 = (x + l) / std::hypot(x + l, rho);
    const double c2 = (x - l) / std::hypot(x - l, rho);
    return -kMu0I / (4 * kPi * rho) * (c1 - c2);
  };
  const Case cases[] = {
      {0.1, 0.1, 0.0, -kMu0I * 0.1 / (2 * kPi * 0.1 * std::hypot(0.1, 0.1))},
      {0.5, 0.02, 0.0, -kMu0I * 0.5 / (2 * kPi * 0.02 * std::hypot(0.5, 0.02))},
      {0.1, 0.05, 0.3, beyond(0.1, 0.05, 0.3)},
      {0.1, 0.05, -0.3, beyond(0.1, 0.05, -0.3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "l=" << c.half_length << " rho=" << c.rho << " x=" << c.x);
    const Vec3 b = world::segment_field(segment({-c.half_length, 0, 0}, {c.half_length, 0, 0}),
                                        {c.x, 0, c.rho});
    expect_near(b, {0, c.want_y, 0}, std::abs(c.want_y) * 1e-9);
  }
}

// A ring (the wire goes round it and comes back to its start): mu0 I / (2 R) at its centre, up
// for a counter-clockwise ring and down for a clockwise one. A track needs a main line: the same
// circle of 1 m is the main line with and without the ring, so that the difference of the two
// fields is the ring's alone.
TEST(WireField, RingCentreMatchesMu0IOver2R) {
  struct Case {
    const char* start;
    const char* ring;
    const char* main;  // on the other side of the start
    Vec3 centre;
    double want_z;
  };
  const Case cases[] = {
      {"start 0 0 0\n", "roundabout 0.5 left\n", "arc 1 -360\n", {0, 0.5, 0}, kMu0I / (2 * 0.5)},
      {"start 0 0 0\n", "roundabout 0.5 right\n", "arc 1 360\n", {0, -0.5, 0}, -kMu0I / (2 * 0.5)},
      {"start 1 2 90\n", "roundabout 0.3 left\n", "arc 1 -360\n", {0.7, 2, 0}, kMu0I / (2 * 0.3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    const std::string start = c.start;
    const world::Track with_ring = world::Track::parse_text(start + c.ring + c.main, "ring");
    const world::Track without = world::Track::parse_text(start + c.main, "main");
    const Vec3 both = world::field_at(with_ring, c.centre);
    const Vec3 main = world::field_at(without, c.centre);
    // 180 chords: the inscribed polygon's field is 1 + pi^2 / (3 * 180^2) of the circle's.
    expect_near({both.x - main.x, both.y - main.y, both.z - main.z}, {0, 0, c.want_z},
                std::abs(c.want_z) * 2e-4);
  }
}

// A long straight wire along +x (1 km of it, closed 500 m away within the loader's bound) under
// the car heading along it.
const world::Track& straight() {
  static const world::Track t = world::Track::parse_text(
      "start -500 0 0\nline 1000\narc 250 180\nline 1000\narc 250 180\n", "straight");
  return t;
}

// What the four sensors read with the car at `pose`, noise aside.
std::array<int, 4> readings(const world::Track& track, const world::CarPose& pose) {
  const std::array<double, 4> fields = world::coil_fields(track, pose);
  std::array<int, 4> r{};
  for (size_t i = 0; i < r.size(); ++i) r[i] = sim::CoilFrontEnd::level(fields[i]);
  return r;
}

double error_at(double lateral, double tilt = 0.0) {
  const auto r = readings(straight(), {0.0, -lateral, 0.0, tilt});
  return (r[0] - r[3]) / static_cast<double>(r[0] + r[3]);
}

// Several points at once give each point's field bit for bit: over the default track, at points
// on the wire, beside it, far from it, under it and high above it, in counts of points that
// leave one over for the single path.
TEST(WireField, ManyPointsAtOnceAreEachPointsFieldBitForBit) {
  const world::Track track = world::Track::default_track();
  std::vector<Vec3> points;
  uint64_t state = 1;
  auto next = [&state] {  // a fixed sequence in [0, 1)
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  const world::WireSegment& on = track.segments()[7];
  points.push_back({on.from.x, on.from.y, 0.0});  // on the wire itself
  points.push_back({on.from.x, on.from.y, 0.07});
  for (int i = 0; i < 200; ++i) {
    points.push_back({-2 + 14 * next(), -2 + 8 * next(), i % 10 == 0 ? 5 * next() : 0.2 * next()});
  }
  for (size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, points.size()}) {
    std::vector<Vec3> together(count);
    world::fields_at(track, points.data(), count, together.data());
    for (size_t i = 0; i < count; ++i) {
      const Vec3 alone = world::field_at(track, points[i]);
      ASSERT_EQ(std::bit_cast<uint64_t>(together[i].x), std::bit_cast<uint64_t>(alone.x)) << i;
      ASSERT_EQ(std::bit_cast<uint64_t>(together[i].y), std::bit_cast<uint64_t>(alone.y)) << i;
      ASSERT_EQ(std::bit_cast<uint64_t>(together[i].z), std::bit_cast<uint64_t>(alone.z)) << i;
    }
  }
}

TEST(Coils, CentredOnAStraightTheOuterCoilsReadTheSame) {
  const auto r = readings(straight(), {0.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(r[0], r[3]);
  EXPECT_EQ(r[1], r[2]);
  // Below the firmware's 180 that ends its roundabout state, a second wire away from its 380:
  // the front-end's gain is trimmed to these. The inner coils, leaning forward, see the vertical
  // field 4 cm beside the wire through their 45-degree axes.
  EXPECT_EQ(r[0], 140);
  EXPECT_EQ(r[1], 87);
  // A turn by half a turn swaps left and right over a wire that now flows the other way: the
  // readings are the same, as the rectifier loses the sign.
  EXPECT_EQ(readings(straight(), {0.0, 0.0, kPi, 0.0}), r);
}

// The wire to the car's left (the car moved to the right of it) makes the error positive and
// growing, out to the outer coils' spacing; mirrored to the other side.
TEST(Coils, ErrorGrowsMonotonicallyWithTheOffset) {
  const double spacing = world::default_layout()[0].position_in_car.y;
  double last = error_at(0.0);
  EXPECT_NEAR(last, 0.0, 1e-12);
  for (double offset = 0.005; offset <= spacing + 1e-9; offset += 0.005) {
    SCOPED_TRACE(offset);
    const double e = error_at(offset);
    EXPECT_GT(e, last);
    EXPECT_NEAR(error_at(-offset), -e, 0.01);
    last = e;
  }
  EXPECT_GT(last, 0.3);
}

// The body leans about the axle: the bar ahead of it falls by L sin(tilt) and the coils tilt with
// it. Over a centred straight wire the outer coils (across the car, unmoved by the lean) read
// h / (d^2 + h^2) of mu0 I / (2 pi), which falls with the bar while h < d; the inner ones read the
// vertical field a / (a^2 + h^2) through their axes, whose upward part falls from sin 45 degrees
// as the body leans forward (the along part sees nothing of a wire along the car), while the
// coils come nearer the wire: the reading rises.
TEST(Coils, TiltMovesTheBarAndTheReadingsWithIt) {
  const world::CoilLayout& layout = world::default_layout();
  const double bar_x = layout[0].position_in_car.x;
  const double bar_z = layout[0].position_in_car.z - world::kAxleHeightM;
  const double d = layout[0].position_in_car.y;
  const world::Coil& inner = layout[1];
  const double a = std::abs(inner.position_in_car.y);
  const double inner_z = inner.position_in_car.z - world::kAxleHeightM;
  const double unit = kMu0I / (2 * kPi) * 1e6 * sim::CoilFrontEnd::kGainCountsPerMicrotesla;
  double last_outer = 1e9;
  double last_inner = 0;
  for (double tilt : {-0.15, -0.05, 0.0, 0.05, 0.15}) {
    SCOPED_TRACE(tilt);
    const double h = world::kAxleHeightM + bar_z * std::cos(tilt) - bar_x * std::sin(tilt);
    const double hi = world::kAxleHeightM + inner_z * std::cos(tilt) - bar_x * std::sin(tilt);
    const double up = -inner.axis_in_car.x * std::sin(tilt) + inner.axis_in_car.z * std::cos(tilt);
    const auto r = readings(straight(), {0.0, 0.0, 0.0, tilt});
    EXPECT_NEAR(r[0], unit * h / (d * d + h * h), 1.0);
    EXPECT_NEAR(r[1], unit * a / (a * a + hi * hi) * up, 1.0);
    EXPECT_LT(r[0], last_outer);
    EXPECT_GT(r[1], last_inner);
    last_outer = r[0];
    last_inner = r[1];
  }
}

}  // namespace
