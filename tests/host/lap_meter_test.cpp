// The lap meter on the smallest main line the loader accepts: laps counted once each, driving
// backwards or being held counts nothing, and a position that is not finite makes no progress
// (and no endless count).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "lap_meter.h"
#include "track.h"

namespace {

using world::Track;

constexpr double kPi = std::numbers::pi;

TEST(LapMeter, CountsEachLapOnceOnTheShortestMainLine) {
  // A circle of 0.2 m radius round (-0.2, 0), 1.26 m of main line, run counter-clockwise.
  const Track t = Track::parse_text("start 0 0 90\narc 0.2 360\n", "t");
  ASSERT_GE(t.main_length(), Track::kMinMainLengthM);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double turns;                        // round the circle, negative: backwards
    std::function<bool(int)> not_there;  // samples whose position is NaN
    std::function<bool(int)> held;       // samples the hand holds
    int laps;
    double distance_turns;  // forward distance in circles
  };
  const auto never = [](int) { return false; };
  const Case cases[] = {
      {"three and a half laps", 3.5, never, never, 3, 3.5},
      {"backwards", -2.5, never, never, 0, 0.0},
      {"every seventh position not finite", 3.5, [](int i) { return i % 7 == 3; }, never, 3, 3.5},
      {"held for the first lap", 3.5, never, [](int i) { return i < 250; }, 2, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::LapMeter meter(t);
    const int samples = static_cast<int>(std::fabs(c.turns) * 250);  // 5 mm steps
    for (int i = 0; i <= samples; ++i) {
      const double a = std::copysign(2 * kPi * i / 250.0, c.turns);
      world::WorldSample w;
      w.ms = 5.0 * i;
      w.held = c.held(i);
      w.body.x = c.not_there(i) ? nan : -0.2 + 0.2 * std::cos(a);
      w.body.y = 0.2 * std::sin(a);
      w.body.v = 1.0;
      meter.sample(w, 0);
    }
    const world::LapSummary s = meter.summary();
    EXPECT_EQ(s.laps, c.laps);
    EXPECT_NEAR(s.distance_m, c.distance_turns * t.main_length(), 0.01);
  }
}

}  // namespace
