// The track loader (its refusals name the line), the pieces' geometry (arcs in chords, rings run
// on their side in the direction that continues the main line), the queries the runner's summary
// asks, and the default track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <vector>

#include "KEA_adc.h"
#include "car_support.h"
#include "coil_front_end.h"
#include "coils.h"
#include "main.h"
#include "steering.h"
#include "test_support.h"
#include "track.h"

namespace {

using world::PieceKind;
using world::Track;

constexpr double kPi = std::numbers::pi;

TEST(Track, LoaderRefusalsNameTheLine) {
  struct Case {
    const char* text;
    const char* where;
    const char* what;
  };
  const Case cases[] = {
      {"start 0 0 0\nline 1\nspiral 2\n", "t:3: ", "unknown command 'spiral'"},
      {"# comment\n\nstart 0 0 0\nline 1.5m\n", "t:4: ", "bad number '1.5m'"},
      {"start 0 zero 0\n", "t:1: ", "bad number 'zero'"},
      {"start 0 0 0\narc 1 90\narc 1 90\n", "t:3: ", "does not close"},
      {"start 0 0 0\nline 1 2\n", "t:2: ", "line takes 1 values, not 2"},
      {"line 1\n", "t:1: ", "must begin with start"},
      {"start 0 0 0\nroundabout 0.5 up\n", "t:2: ", "left or right"},
      {"start 0 0 0\narc -1 90\n", "t:2: ", "radius must be positive"},
      {"start 0 0 0\nstart 0 0 0\n", "t:2: ", "a second start"},
      {"# nothing\n", "t:0: ", "no start"},
      {"start 0 0 0\n", "t:1: ", "no pieces"},
      // Values beyond the limits.
      {"start 1e300 1e300 0\nline 1\n", "t:1: ", "the x must be -1000 to 1000 m, not 1e300"},
      {"start 0 -1000.5 0\n", "t:1: ", "the y must be -1000 to 1000 m, not -1000.5"},
      {"start 0 0 nan\n", "t:1: ", "bad number 'nan' for the heading"},
      {"start 0 0 inf\n", "t:1: ", "bad number 'inf' for the heading"},
      {"start 0 0 1e9\n", "t:1: ", "the heading must be -360 to 360 degrees, not 1e9"},
      {"start 0 0 0\nline 0\n", "t:2: ", "the length must be positive"},
      {"start 0 0 0\nline 1e-20\n", "t:2: ", "the length must be 0.001 to 1000 m, not 1e-20"},
      {"start 0 0 0\nline 1000.1\n", "t:2: ", "the length must be 0.001 to 1000 m, not 1000.1"},
      {"start 0 0 0\narc 0.01 90\n", "t:2: ", "the radius must be 0.05 to 1000 m, not 0.01"},
      {"start 0 0 0\nroundabout 2000 left\n", "t:2: ", "the radius must be 0.05 to 1000 m"},
      {"start 0 0 0\narc 1 1e-12\n", "t:2: ", "the arc is shorter than 1 mm along its circle"},
      {"start 0 0 0\narc 0.05 1\n", "t:2: ", "the arc is shorter than 1 mm along its circle"},
      {"start 0 0 0\narc 1 nan\n", "t:2: ", "bad number 'nan' for the angle"},
      // The wire leaves the bound.
      {"start 999 0 0\nline 0.5\nline 0.6\n",
       "t:3: ", "the wire reaches (1000.100, 0.000), outside +-1000 m on an axis"},
      {"start 0 999.5 0\nroundabout 0.3 left\n", "t:2: ", "outside +-1000 m on an axis"},
      // A main line too short to count laps on, or none at all.
      {"start 0 0 0\nroundabout 0.5 left\n",
       "t:2: ", "the main line (the pieces other than roundabouts) is 0 m long: at least 1 m"},
      {"start 0 0 0\nroundabout 1 left\narc 0.1 360\n", "t:3: ", "m long: at least 1 m"},
      // Twenty-eight full circles of 180 chords: more chords than the field is summed over.
      {"start 0 0 0\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\n"
       "arc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\n"
       "arc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\n"
       "arc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\narc 1 360\n"
       "arc 1 360\n",
       "t:29: ", "the wire has more than 5000 chords"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Track::parse_text(c.text, "t");
      ADD_FAILURE() << "accepted";
    } catch (const world::TrackError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.where, 0), 0u) << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
  }
}

// Closing within 1 cm and 1 degree is enough; the heading compares modulo a full turn.
TEST(Track, ClosesWithinACentimetreAndADegree) {
  const char* closed[] = {
      "start 0 0 0\narc 1 180\nline 2\narc 1 180\nline 2.009\n",
      "start 0 0 170\narc 1 359.5\n",
      "start 0 0 -180\narc 0.5 -90\narc 0.5 -270\n",
  };
  for (const char* text : closed) EXPECT_NO_THROW(Track::parse_text(text, "t")) << text;
  EXPECT_THROW(Track::parse_text("start 0 0 0\narc 1 180\nline 2\narc 1 180\nline 2.011\n", "t"),
               world::TrackError);
  EXPECT_THROW(Track::parse_text("start 0 0 0\narc 1 358.8\n", "t"), world::TrackError);
  EXPECT_THROW(Track::parse_text("start 0 0 0\narc 1 360.5\n", "t"), world::TrackError);
}

// The limits themselves are accepted: a track at the bound's corner, curves of the smallest
// radius, the shortest line and the shortest main line, and as many chords as the field takes.
TEST(Track, PiecesAtTheLimitsAreAccepted) {
  // 139 short lines, two half circles, a line and 26 full circles: 139 + 181 + 26 x 180 chords.
  std::string most_chords = "start 0 0 0\n";
  for (int i = 0; i < 139; ++i) most_chords += "line 0.01\n";
  most_chords += "arc 1 180\nline 1.39\narc 1 180\n";
  for (int i = 0; i < 26; ++i) most_chords += "arc 1 360\n";
  const struct {
    const char* name;
    std::string text;
    size_t chords;  // 0: not checked
  } cases[] = {
      {"corner", "start -999.49 -999.99 -360\nline 1\narc 0.5 180\nline 1\narc 0.5 180\n", 182},
      {"tight curves",
       "start 0 0 0\nline 0.899\nline 0.001\nroundabout 0.05 right\narc 0.05 180\n"
       "arc 0.05 360\nline 0.9\narc 0.05 180\n",
       0},
      // 180 chords of a circle 1 m round are 0.05 mm shorter than it.
      {"shortest main line", "start 0 0 90\narc 0.15915494309189535 360\nline 0.001\n", 181},
      {"most chords", most_chords, Track::kMaxChords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const Track t = Track::parse_text(c.text, "t");
      if (c.chords > 0) {
        EXPECT_EQ(t.segments().size(), c.chords);
      }
      for (const auto& s : t.segments()) EXPECT_GE(s.length, Track::kMinChordM);
      EXPECT_GE(t.main_length(), Track::kMinMainLengthM);
    } catch (const world::TrackError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A stadium with a ring on each side: arcs and rings in chords of at most 2 degrees with their
// points on the circle; a right ring runs clockwise below the line, a left one counter-clockwise
// above it, both leaving and rejoining the line along its heading.
TEST(Track, PiecesAreChordsOnTheirCircles) {
  const Track t = Track::parse_text(
      "start 0 0 0\nline 2\nroundabout 0.5 right\nline 2\narc 1 180\nline 2\n"
      "roundabout 0.4 left\nline 2\narc 1 180\n",
      "t");
  struct Case {
    size_t piece;
    PieceKind kind;
    double cx, cy, radius;
    size_t chords;
    double turn;  // sign of the turn between successive chords
  };
  const Case cases[] = {
      {1, PieceKind::ring, 2, -0.5, 0.5, 180, -1},
      {3, PieceKind::arc, 4, 1, 1, 90, 1},
      {5, PieceKind::ring, 2, 1.6, 0.4, 180, 1},
  };
  ASSERT_EQ(t.pieces().size(), 8u);
  EXPECT_EQ(t.ring_count(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const auto points = t.wire_polyline(c.piece);
    EXPECT_EQ(t.pieces()[c.piece].kind, c.kind);
    ASSERT_EQ(points.size(), c.chords + 1);
    for (const auto& p : points) EXPECT_NEAR(std::hypot(p[0] - c.cx, p[1] - c.cy), c.radius, 1e-9);
    for (size_t i = 2; i < points.size(); ++i) {
      const double ax = points[i - 1][0] - points[i - 2][0],
                   ay = points[i - 1][1] - points[i - 2][1];
      const double bx = points[i][0] - points[i - 1][0], by = points[i][1] - points[i - 1][1];
      EXPECT_GT((ax * by - ay * bx) * c.turn, 0.0);
    }
  }
  // Each ring's junction, centre, radius and side, and the main line's metres to its junction
  // (the 180-degree arc's chords are 5e-5 short of it).
  const struct {
    int piece;
    double x, y, heading, cx, cy, radius;
    bool left;
    double progress;
  } rings[] = {{1, 2, 0, 0, 2, -0.5, 0.5, false, 2}, {5, 2, 2, kPi, 2, 1.6, 0.4, true, 6 + kPi}};
  ASSERT_EQ(t.rings().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const world::Ring& r = t.rings()[i];
    EXPECT_EQ(r.piece, rings[i].piece);
    EXPECT_EQ(t.pieces()[static_cast<size_t>(r.piece)].ring, static_cast<int>(i));
    EXPECT_NEAR(r.junction.x, rings[i].x, 1e-9);
    EXPECT_NEAR(r.junction.y, rings[i].y, 1e-9);
    EXPECT_NEAR(std::remainder(r.junction.heading - rings[i].heading, 2 * kPi), 0.0, 1e-9);
    EXPECT_NEAR(r.centre_x, rings[i].cx, 1e-9);
    EXPECT_NEAR(r.centre_y, rings[i].cy, 1e-9);
    EXPECT_EQ(r.radius, rings[i].radius);
    EXPECT_EQ(r.left, rings[i].left);
    EXPECT_NEAR(r.junction_progress, rings[i].progress, 5e-4);
  }
  // The rings start and end at the tangent point heading like the main line.
  for (size_t ring : {1u, 5u}) {
    const auto p = t.wire_polyline(ring);
    const double heading = ring == 1 ? 0.0 : kPi;
    const auto turn_from = [&](const auto& a, const auto& b) {
      return std::remainder(std::atan2(b[1] - a[1], b[0] - a[0]) - heading, 2 * kPi);
    };
    EXPECT_NEAR(turn_from(p[0], p[1]), 0.0, 0.02);
    EXPECT_NEAR(turn_from(p[p.size() - 2], p.back()), 0.0, 0.02);
    EXPECT_NEAR(p.front()[0], p.back()[0], 1e-9);
  }
}

// Distances, the nearest ring and the main line's progress on the same stadium (main line
// 8 + 2 pi metres; arcs of 1 m radius centred at (4, 1) and (0, 1)).
TEST(Track, QueriesForTheSummary) {
  const Track t = Track::parse_text(
      "start 0 0 0\nline 2\nroundabout 0.5 right\nline 2\narc 1 180\nline 4\narc 1 180\n", "t");
  // Chords of 2 degrees are 5e-5 shorter than their arcs.
  EXPECT_NEAR(t.main_length(), 8 + 2 * kPi, 5e-4);
  struct Case {
    double x, y;
    double distance;
    int ring;
    double progress;
  };
  const Case cases[] = {
      {1.0, 0.03, 0.03, -1, 1.0},
      {2.0, -1.0, 0.0, 0, 2.0},  // the ring's far side: nearest the ring, level with its junction
      {2.0, -0.8, 0.2, 0, 2.0},
      {5.0, 1.0, 0.0, -1, 4 + kPi / 2},  // on the first arc, a quarter of the way round
      {4.0, 1.5, 0.5, -1, 4 + kPi / 2},  // the arc's centre is 1 m from it, the top line 0.5 m
      {1.0, 2.1, 0.1, -1, 7 + kPi},
      {-1.0, 1.0, 0.0, -1, 8 + 1.5 * kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_NEAR(t.distance_to_wire(c.x, c.y), c.distance, 1e-3);
    EXPECT_EQ(t.ring_at(c.x, c.y), c.ring);
    if (c.x != 4.0) {
      EXPECT_NEAR(t.main_progress(c.x, c.y), c.progress, 2e-3);
    }
  }
}

// Where the main line crosses itself, the progress near a given one stays on that branch: a
// figure eight of two 0.5 m lobes through a crossing at the origin, starting a quarter metre past
// it, crosses there at 3.106 m (the second branch) and 0.25 m before the lap's end (the first).
TEST(Track, ProgressNearAGivenOneFollowsItsBranchThroughACrossing) {
  const Track t = Track::parse_text(
      "start 0.1767767 0.1767767 45\nline 0.25\narc 0.5 -270\nline 1\narc 0.5 270\nline 0.75\n",
      "t");
  const double length = t.main_length();
  const double first = length - 0.25;
  const double second = 0.25 + 0.75 * kPi + 0.5;  // the chords are 5e-5 short of the arc
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double x, y, near, progress;
  } cases[] = {
      {"at the crossing, coming along the first branch", 0, 0, first - 0.1, first},
      {"at the crossing, coming along the second branch", 0, 0, second - 0.1, second},
      {"across the start", 0.2474874, 0.2474874, length - 0.05, 0.1},
      {"a near beyond the lap reads as its end", 0.1767767, 0.1767767, length + 5.0, 0},
      // The far end of the second lobe, 1.1 m of main line from the crossing: the window reaches
      // a metre, so the answer is its end nearest the point.
      {"further along than the window", -1.2071, 0, second - 0.1, second + 0.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start is both 0 and the lap's length.
    EXPECT_NEAR(std::remainder(t.main_progress(c.x, c.y, c.near) - c.progress, length), 0, 2e-3);
  }
  // Without a usable near, the nearest anywhere.
  for (const double near : {nan, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(t.main_progress(-1.2071, 0, near), t.main_progress(-1.2071, 0));
  }
  EXPECT_TRUE(std::isnan(t.main_progress(nan, 0, 1.0)));
}

// Every finite point gets finite answers, however far out; a point that is not finite has no
// nearest wire.
TEST(Track, QueriesAnswerEveryPoint) {
  const Track t = Track::parse_text(
      "start 0 0 0\nroundabout 0.5 right\nline 2\narc 1 180\nline 2\narc 1 180\n", "t");
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double huge = std::numeric_limits<double>::max();
  const struct {
    double x, y;
    bool finite;
  } cases[] = {
      {0, -1, true},     {1e300, -1e300, true}, {huge, huge, true}, {-huge, huge, true},
      {1e-300, 0, true}, {nan, 0, false},       {0, inf, false},    {-inf, nan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const double distance = t.distance_to_wire(c.x, c.y);
    const double progress = t.main_progress(c.x, c.y);
    const int ring = t.ring_at(c.x, c.y);
    if (c.finite) {
      EXPECT_TRUE(std::isfinite(distance));
      EXPECT_GE(distance, 0.0);
      EXPECT_GE(progress, 0.0);
      EXPECT_LE(progress, t.main_length());
      EXPECT_GE(ring, -1);
      EXPECT_LT(ring, 1);
    } else {
      EXPECT_TRUE(std::isnan(distance));
      EXPECT_TRUE(std::isnan(progress));
      EXPECT_EQ(ring, -1);
    }
  }
}

TEST(Track, WireCsvListsEveryPiecesPoints) {
  std::ostringstream out;
  Track::parse_text("start 0 0 0\nline 1\nroundabout 0.2 left\narc 0.5 180\nline 1\narc 0.5 180\n",
                    "t")
      .write_wire_csv(out);
  std::istringstream in(out.str());
  std::string row;
  std::getline(in, row);
  EXPECT_EQ(row, "piece,kind,x_m,y_m");
  std::map<std::string, int> rows;
  while (std::getline(in, row)) ++rows[row.substr(0, row.find(',', 2))];
  EXPECT_EQ(rows["0,line"], 2);
  EXPECT_EQ(rows["1,ring"], 181);
  EXPECT_EQ(rows["2,arc"], 91);
  EXPECT_EQ(rows["3,line"], 2);
  EXPECT_EQ(rows["4,arc"], 91);
}

// The default track closes and fits an 8.5 m x 4 m hall with its rings; its main line is a
// figure eight that crosses itself once, at right angles, and it has a ring on each side of the
// car, each outside its lobe (across its junction's straight from the crossing) and half a metre
// or more from the main line's other stretches (the lap meter tells them apart).
TEST(Track, DefaultTrackIsAFigureEightWithARingOutsideEachLobe) {
  const Track& t = Track::default_track();
  EXPECT_NEAR(t.main_length(), 20.61, 0.01);
  for (const auto& piece : t.pieces()) {
    for (const auto& p : piece.points) {
      EXPECT_GT(p[0], 0.0);
      EXPECT_LT(p[0], 8.5);
      EXPECT_GT(p[1], 0.0);
      EXPECT_LT(p[1], 4.0);
    }
  }
  std::vector<const world::WireSegment*> main;
  for (const auto& s : t.segments()) {
    if (t.pieces()[static_cast<size_t>(s.piece)].kind != PieceKind::ring) main.push_back(&s);
  }
  // Crossings of chords that do not share an end.
  struct Crossing {
    double x, y, cos_angle;
  };
  std::vector<Crossing> crossings;
  for (size_t i = 0; i < main.size(); ++i) {
    for (size_t j = i + 2; j < main.size(); ++j) {
      if (i == 0 && j == main.size() - 1) continue;  // the lap's seam
      const auto& a = *main[i];
      const auto& b = *main[j];
      const double det = a.direction.x * b.direction.y - a.direction.y * b.direction.x;
      if (std::abs(det) < 1e-12) continue;
      const double dx = b.from.x - a.from.x;
      const double dy = b.from.y - a.from.y;
      const double along_a = (dx * b.direction.y - dy * b.direction.x) / det;
      const double along_b = (dx * a.direction.y - dy * a.direction.x) / det;
      if (along_a >= 0 && along_a < a.length && along_b >= 0 && along_b < b.length) {
        crossings.push_back({a.from.x + along_a * a.direction.x, a.from.y + along_a * a.direction.y,
                             a.direction.x * b.direction.x + a.direction.y * b.direction.y});
      }
    }
  }
  ASSERT_EQ(crossings.size(), 1u);
  EXPECT_NEAR(crossings[0].x, 4.25, 1e-3);
  EXPECT_NEAR(crossings[0].y, 2.0, 1e-3);
  EXPECT_NEAR(crossings[0].cos_angle, 0.0, 1e-9);
  ASSERT_EQ(t.ring_count(), 2u);
  EXPECT_NE(t.rings()[0].left, t.rings()[1].left);
  for (const world::Ring& r : t.rings()) {
    SCOPED_TRACE(r.piece);
    // Left of the junction's heading is positive: the crossing is on the other side of it from the
    // ring's centre.
    const auto side = [&](double x, double y) {
      return std::cos(r.junction.heading) * (y - r.junction.y) -
             std::sin(r.junction.heading) * (x - r.junction.x);
    };
    EXPECT_LT(side(crossings[0].x, crossings[0].y) * side(r.centre_x, r.centre_y), 0.0);
    // The main line more than 2 m along it from the junction.
    std::vector<const world::WireSegment*> others;
    for (const world::WireSegment* s : main) {
      const double progress = t.main_progress(s->from.x, s->from.y);
      if (std::abs(std::remainder(progress - r.junction_progress, t.main_length())) > 2.0) {
        others.push_back(s);
      }
    }
    ASSERT_GT(others.size(), main.size() / 2);
    for (const auto& p : t.pieces()[static_cast<size_t>(r.piece)].points) {
      for (const world::WireSegment* s : others) {
        const double along =
            std::clamp((p[0] - s->from.x) * s->direction.x + (p[1] - s->from.y) * s->direction.y,
                       0.0, s->length);
        EXPECT_GT(std::hypot(p[0] - s->from.x - along * s->direction.x,
                             p[1] - s->from.y - along * s->direction.y),
                  0.5);
      }
    }
  }
}

// The design with the car's own steering: a unicycle at 0.8 m/s round the default track whose
// yaw rate follows the firmware's DirOut (Dir_Control on the host, the four sensors fed from the
// coils every 5 ms). DirOut goes to the right wheel and its opposite to the left, in thousandths
// of full duty; at half the 8 m/s no-load wheel speed per unit duty, the wheels' difference is
// DirOut / 1000 x 4 m/s over the 0.16 m between them.
class TrackDrive : public test::SimTest {
 protected:
  static constexpr double kSpeed = 0.8;
  static constexpr double kYawPerDirOut = 8.0 * 0.5 / 1000.0 / 0.16;  // rad/s per unit
  static constexpr double kCycle = 0.005;

  void SetUp() override {
    SimTest::SetUp();
    car_test::start_steering();
  }

  struct Change {
    int state;
    double progress;  // main-line metres where the state changed
    int ring;         // the ring nearest then
  };
  struct Drive {
    double max_error = 0.0;  // metres from the wire
    double ring_seconds[2] = {};
    double progress = 0.0;
    std::vector<Change> changes;
  };

  static Drive drive(const Track& t, double seconds) {
    Drive d;
    world::CarPose pose{t.start().x, t.start().y, t.start().heading, 0.0};
    int state = bInCircle;
    for (int cycle = 0; cycle < seconds / kCycle; ++cycle) {
      const auto fields = world::coil_fields(t, pose);
      for (int i = 0; i < 4; ++i) sim::wire_sensor_set(i, sim::CoilFrontEnd::level(fields[i]));
      Dir_Control();
      d.max_error = std::max(d.max_error, t.distance_to_wire(pose.x, pose.y));
      const int ring = t.ring_at(pose.x, pose.y);
      if (ring >= 0) d.ring_seconds[ring] += kCycle;
      if (bInCircle != state) {
        state = bInCircle;
        d.changes.push_back({state, t.main_progress(pose.x, pose.y), ring});
      }
      // Five 1 ms steps of the unicycle at this cycle's output.
      for (int k = 0; k < 5; ++k) {
        pose.x += kSpeed * std::cos(pose.psi) * 0.001;
        pose.y += kSpeed * std::sin(pose.psi) * 0.001;
        pose.psi += kYawPerDirOut * static_cast<double>(DirOut) * 0.001;
      }
    }
    d.progress = t.main_progress(pose.x, pose.y);
    return d;
  }
};

TEST_F(TrackDrive, DefaultTrackLapWithTheFirmwaresSteering) {
  const Track& t = Track::default_track();
  // Short of a lap by a metre, so that the end is not mistaken for the start.
  const Drive d = drive(t, (t.main_length() - 1.0) / kSpeed);
  for (const Change& c : d.changes) {
    std::printf("bInCircle -> %d at %.2f m of the main line (ring %d)\n", c.state, c.progress,
                c.ring);
  }
  std::printf("max distance from the wire %.3f m; %.2f s on ring 0, %.2f s on ring 1\n",
              d.max_error, d.ring_seconds[0], d.ring_seconds[1]);
  EXPECT_LT(d.max_error, 0.06);
  EXPECT_NEAR(d.progress, t.main_length() - 1.0, 0.3);
  // The roundabouts are left to the closed loop with the car's physics (car_track_test): whether
  // the roundabout logic fires at a junction depends on the car's sway and heading there, which
  // a unicycle at constant speed does not have.
}

}  // namespace
