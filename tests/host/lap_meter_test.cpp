// The lap meter: laps counted once each on the smallest main line the loader accepts and on a
// figure eight whose main line crosses itself; driving backwards or being held counts nothing, a
// position that is not finite makes no progress (and no endless count); each ring's rounds are
// counted where the car crosses its far side, and the firmware's roundabout state by the ring it
// changed at.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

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

// A drive along the wire's pieces in 5 mm steps, a little to the side of it (as the axle runs),
// with the distance driven so far at every point.
struct Walk {
  std::vector<std::array<double, 2>> points;
  std::vector<double> distance;

  void along(const std::vector<std::array<double, 2>>& wire, double offset = 0.01) {
    for (size_t i = 1; i < wire.size(); ++i) {
      const double dx = wire[i][0] - wire[i - 1][0];
      const double dy = wire[i][1] - wire[i - 1][1];
      const double length = std::hypot(dx, dy);
      const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.005)));
      for (int k = 0; k < steps; ++k) {
        const double f = static_cast<double>(k) / steps;
        add(wire[i - 1][0] + f * dx - offset * dy / length,
            wire[i - 1][1] + f * dy + offset * dx / length);
      }
    }
  }
  void add(double x, double y) {
    distance.push_back(points.empty() ? 0.0
                                      : distance.back() +
                                            std::hypot(x - points.back()[0], y - points.back()[1]));
    points.push_back({x, y});
  }
  // Every sample to the meter, the roundabout state from `state` by the distance driven.
  world::LapSummary drive(const Track& t, const std::function<int(double)>& state) const {
    world::LapMeter meter(t);
    for (size_t i = 0; i < points.size(); ++i) {
      world::WorldSample w;
      w.ms = 5.0 * static_cast<double>(i);
      w.held = false;
      w.body.x = points[i][0];
      w.body.y = points[i][1];
      w.body.v = 1.0;
      meter.sample(w, state(distance[i]));
    }
    return meter.summary();
  }
};

TEST(LapMeter, CountsEachLapOnceOnAFigureEight) {
  // Two lobes of 0.5 m radius through a crossing at the origin, 6.71 m of main line, starting
  // a quarter metre past the crossing: there the nearest main line is either branch, and the lap
  // must not jump by half of it.
  const Track t = Track::parse_text(
      "start 0.1767767 0.1767767 45\nline 0.25\narc 0.5 -270\nline 1\narc 0.5 270\nline 0.75\n",
      "t");
  Walk walk;
  for (int lap = 0; lap < 3; ++lap) {
    for (const world::Piece& p : t.pieces()) walk.along(p.points);
  }
  // And on along the first line, so that the third lap is done beyond a rounding error.
  walk.along(t.pieces().front().points);
  const world::LapSummary s = walk.drive(t, [](double) { return 0; });
  EXPECT_EQ(s.laps, 3);
  EXPECT_NEAR(s.distance_m, 3 * t.main_length() + 0.25, 0.01);
}

TEST(LapMeter, CountsEachRingsRoundsAndTheStateByTheRingItChangedAt) {
  // A stadium: a right ring of 0.5 m at (2, 0) below the bottom line, a left one of 0.4 m at
  // (2, 2) below the top line, run counter-clockwise.
  const Track t = Track::parse_text(
      "start 0 0 0\nline 2\nroundabout 0.5 right\nline 2\narc 1 180\nline 2\n"
      "roundabout 0.4 left\nline 2\narc 1 180\n",
      "t");
  ASSERT_EQ(t.ring_count(), 2u);
  // Where the walk reaches the right ring's junction, and its far point, for the state's spans.
  constexpr double kJunction0 = 2.0;
  const double far0 = kJunction0 + 0.5 * kPi;
  struct Case {
    const char* name;
    std::array<int, 2> rounds;  // times round each ring
    bool wobble;                // to and fro across the right ring's far side on its first round
    int backwards;              // then round the right ring against its direction
    std::function<int(double)> state;
    std::array<int, 2> driven;
    std::array<int, 2> entered;
    std::array<int, 2> left;
    int elsewhere;
  };
  const auto none = [](double) { return 0; };
  const Case cases[] = {
      {"each ring once", {1, 1}, false, 0, none, {1, 1}, {0, 0}, {0, 0}, 0},
      {"the right ring twice, the left passed by",
       {2, 0},
       false,
       0,
       none,
       {2, 0},
       {0, 0},
       {0, 0},
       0},
      {"a wobble across the far side", {1, 1}, true, 0, none, {1, 1}, {0, 0}, {0, 0}, 0},
      {"once round and twice back", {1, 0}, false, 2, none, {1, 0}, {0, 0}, {0, 0}, 0},
      {"the state from before the junction to the far side",
       {1, 0},
       false,
       0,
       [&](double d) { return d > kJunction0 - 0.3 && d < far0 ? 2 : 0; },
       {1, 0},
       {1, 0},
       {1, 0},
       0},
      {"the state on the far curve",
       {0, 0},
       false,
       0,
       [](double d) { return d > 5.0 && d < 5.5 ? 1 : 0; },
       {0, 0},
       {0, 0},
       {0, 0},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk walk;
    for (const world::Piece& p : t.pieces()) {
      if (p.kind != world::PieceKind::ring) {
        walk.along(p.points);
        continue;
      }
      for (int round = 0; round < c.rounds[static_cast<size_t>(p.ring)]; ++round) {
        if (c.wobble && p.ring == 0 && round == 0) {
          // Past the far point (point 90 of 181) by 20 degrees, back to 20 degrees short of it,
          // and on round.
          const auto span = [&](int from, int to) {
            std::vector<std::array<double, 2>> part;
            for (int i = from; i != to + (to > from ? 1 : -1); i += to > from ? 1 : -1) {
              part.push_back(p.points[static_cast<size_t>(i)]);
            }
            return part;
          };
          const int last = static_cast<int>(p.points.size()) - 1;
          walk.along(span(0, 100));
          walk.along(span(100, 80));
          walk.along(span(80, last));
        } else {
          walk.along(p.points);
        }
      }
      if (p.ring == 0) {
        for (int round = 0; round < c.backwards; ++round)
          walk.along({p.points.rbegin(), p.points.rend()});
      }
    }
    walk.along(t.pieces().front().points);  // on past the start: the lap is done
    const world::LapSummary s = walk.drive(t, c.state);
    ASSERT_EQ(s.rings.size(), 2u);
    EXPECT_FALSE(s.rings[0].left_side);
    EXPECT_TRUE(s.rings[1].left_side);
    for (size_t r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(s.rings[r].driven, c.driven[r]);
      EXPECT_EQ(s.rings[r].entered, c.entered[r]);
      EXPECT_EQ(s.rings[r].left, c.left[r]);
    }
    EXPECT_EQ(s.rings_driven, c.driven[0] + c.driven[1]);
    EXPECT_EQ(s.roundabout_elsewhere, c.elsewhere);
    EXPECT_EQ(s.roundabout_entries, c.entered[0] + c.entered[1] + c.elsewhere);
    EXPECT_EQ(s.roundabout_exits, s.roundabout_entries);
    // The rings add no progress: the walk is a lap of the main line and its first 2 m.
    EXPECT_EQ(s.laps, 1);
    EXPECT_NEAR(s.distance_m, t.main_length() + 2.0, 0.01);
  }
}

}  // namespace
