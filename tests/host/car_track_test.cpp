// The whole car in its world, through the runner as a team runs it: the firmware on its default
// gains stands, follows the default track for a lap at the lap scenario's speed, takes both
// roundabouts (one on its left, one on its right) and leaves them for the main line, with the
// buzzer sounding while its roundabout state is set, and stops its wheels when the wire goes dead.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "options.h"
#include "run.h"
#include "run_options.h"
#include "sim.h"
#include "sim_car.h"
#include "test_support.h"
#include "track.h"

namespace {

namespace fs = std::filesystem;

// A trace CSV by column name.
class Trace {
 public:
  explicit Trace(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names = split(line);
    for (size_t i = 0; i < names.size(); ++i) column_[names[i]] = i;
    while (std::getline(in, line)) {
      std::vector<double> row;
      for (const std::string& cell : split(line)) row.push_back(std::stod(cell));
      rows_.push_back(row);
    }
  }
  size_t size() const { return rows_.size(); }
  double at(size_t row, const std::string& name) const { return rows_[row][column_.at(name)]; }

 private:
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
  }
  std::map<std::string, size_t> column_;
  std::vector<std::vector<double>> rows_;
};

// One field of the summary's JSON object, as text.
std::string json_field(const fs::path& path, const std::string& name) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t key = s.find("\"" + name + "\": ");
  if (key == std::string::npos) return "";
  const size_t from = key + name.size() + 4;
  return s.substr(from, s.find_first_of(",}", from) - from);
}

double json_number(const fs::path& path, const std::string& name) {
  return std::stod(json_field(path, name));
}

// A number of ring `ring`'s object in the summary's "rings" list.
double ring_number(const fs::path& path, size_t ring, const std::string& name) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  size_t at = s.find("\"rings\": [");
  if (at == std::string::npos) throw std::runtime_error("no rings in " + path.string());
  for (size_t i = 0; i <= ring; ++i) {
    at = s.find('{', at + 1);
    if (at == std::string::npos) throw std::runtime_error("no ring " + std::to_string(ring));
  }
  const std::string object = s.substr(at, s.find('}', at) - at);
  const size_t key = object.find("\"" + name + "\": ");
  if (key == std::string::npos) throw std::runtime_error("no " + name + " in a ring");
  return std::stod(object.substr(key + name.size() + 4));
}

// A run of kea_sim --world on the current simulator, its files in a directory of its own.
struct TrackRun {
  fs::path dir;
  int status = -1;
  fs::path trace() const { return dir / "trace.csv"; }
  fs::path json() const { return dir / "summary.json"; }

  // The buzzer's changes as the run left them.
  std::vector<sim::SignalChange> buzzer;

  TrackRun(const std::string& name, double seconds, const std::string& scenario_text,
           const std::function<void(runner::Options&)>& more = {}) {
    dir = fs::temp_directory_path() / ("kea_car_track_" + name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "run.scn") << scenario_text;
    runner::Options o;
    o.seconds = seconds;
    o.scenario = (dir / "run.scn").string();
    o.keep_flash = false;
    o.trace = trace().string();
    o.world.on = true;
    o.world.summary_json = json().string();
    if (more) more(o);
    struct BuzzerRecord final : runner::RunObserver {
      std::vector<sim::SignalChange>& changes;
      explicit BuzzerRecord(std::vector<sim::SignalChange>& c) : changes(c) {}
      void finished(runner::Run&, runner::RunEnd&) override {
        changes = sim::signal_changes(sim::CarSignal::buzzer);
      }
    } record(buzzer);
    status = runner::run_with_options(o, {&record});
  }
  ~TrackRun() { fs::remove_all(dir); }
};

// The driver sets "run" on the menu after start-up and lets go of the car (the lap scenario's
// steps, without a speed to hold unless one is added).
const char* const kSetRunAndLetGo =
    "at 1200 press down\nat 1600 press down\nat 2000 press down\nat 2400 press down\n"
    "at 2800 press down\nat 3200 press down\nat 3600 press ok\nat 4000 press up\n"
    "at 4400 press ok\nat 4600 release\n";
constexpr double kReleaseMs = 4600;

class CarOnTrack : public test::SimTest {};

TEST_F(CarOnTrack, HeldAtALeanTheFirmwareReadsThatTilt) {
  // The inertial sensor is mounted as the tilt estimate expects: a car held leaning forward
  // reads a positive tilt of the same size, one leaning back a negative one.
  for (const double tilt : {-6.0, 0.0, 3.5}) {
    SCOPED_TRACE(tilt);
    const TrackRun run("lean", 3, "at 0 switch 4 off\n",
                       [&](runner::Options& o) { o.world.start_tilt_deg = tilt; });
    ASSERT_EQ(run.status, 0);
    const Trace t(run.trace());
    ASSERT_GT(t.size(), 100u);
    EXPECT_NEAR(t.at(t.size() - 1, "SystemAttitude[0]"), tilt, 0.2);
    EXPECT_NEAR(t.at(t.size() - 1, "tilt_deg"), tilt, 1e-9);
  }
}

TEST_F(CarOnTrack, StandsStillOnTheDefaultGainsForTenSeconds) {
  const TrackRun run("stand", kReleaseMs / 1000 + 10, kSetRunAndLetGo);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(json_field(run.json(), "stood"), "true");
  EXPECT_EQ(json_number(run.json(), "falls"), 0);
  const Trace t(run.trace());
  double furthest = 0;
  double steepest = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t.at(i, "time_ms") < kReleaseMs + 100) continue;
    EXPECT_EQ(t.at(i, "flag_run"), 1) << "at " << t.at(i, "time_ms");
    furthest = std::max(
        furthest, std::hypot(t.at(i, "x_m") - t.at(0, "x_m"), t.at(i, "y_m") - t.at(0, "y_m")));
    steepest = std::max(steepest, std::fabs(t.at(i, "tilt_deg")));
  }
  // Standing on the spot: it rocks a little about its balance point but does not wander off.
  EXPECT_LT(furthest, 0.10);
  EXPECT_LT(steepest, 5.0);
  EXPECT_GT(t.at(t.size() - 1, "time_ms"), kReleaseMs + 9900);
}

TEST_F(CarOnTrack, APushItCatchesAndOneItCannot) {
  struct Case {
    double impulse;  // N s, forward, at 7 s
    bool falls;
  } const cases[] = {{0.3, false}, {-0.5, false}, {5.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.impulse);
    const TrackRun run("push", 10,
                       std::string(kSetRunAndLetGo) + "at 4500 set ExpectSpeed 150\nat 7000 push " +
                           std::to_string(c.impulse) + "\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(json_number(run.json(), "falls"), c.falls ? 1 : 0);
    EXPECT_EQ(json_field(run.json(), "stood"), c.falls ? "false" : "true");
    if (c.falls) {
      // Down within a second and a half of the push; the run ends a second after the fall (at
      // the end of the runner's slice of at most 100 ms).
      const double fell = json_number(run.json(), "fell_at_s");
      EXPECT_GT(fell, 7.0);
      EXPECT_LT(fell, 8.5);
      EXPECT_GE(json_number(run.json(), "seconds"), fell + 1.0);
      EXPECT_LE(json_number(run.json(), "seconds"), fell + 1.1);
    }
  }
}

TEST_F(CarOnTrack, AHandStandsAFallenCarUpAgain) {
  // Pushed over at 7 s and stood up by a hand at 7.5 s: the run goes on past the second after
  // the fall that would otherwise end it, the car stands upright and still in the hand, and the
  // one fall is counted.
  const TrackRun run("stand_up", 9.5,
                     std::string(kSetRunAndLetGo) + "at 7000 push 5\nat 7500 hold\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(json_number(run.json(), "falls"), 1);
  EXPECT_LT(json_number(run.json(), "fell_at_s"), 7.5);
  EXPECT_GT(json_number(run.json(), "seconds"), 9.4);
  const Trace t(run.trace());
  const size_t last = t.size() - 1;
  EXPECT_EQ(t.at(last, "held"), 1);
  EXPECT_EQ(t.at(last, "fallen"), 0);
  EXPECT_EQ(t.at(last, "tilt_deg"), 0);
  EXPECT_EQ(t.at(last, "speed_mps"), 0);
}

TEST_F(CarOnTrack, ASensorDropoutReadsZeroForItsSpan) {
  const TrackRun run(
      "dropout", 8,
      std::string(kSetRunAndLetGo) + "at 4500 set ExpectSpeed 150\nat 7000 dropout 3 100\n");
  ASSERT_EQ(run.status, 0);
  const Trace t(run.trace());
  int dropped = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const double ms = t.at(i, "time_ms");
    const double right_outer = t.at(i, "adc_value[3]");
    if (ms > 7002 && ms < 7099) {
      EXPECT_EQ(right_outer, 0) << "at " << ms;
      EXPECT_GT(t.at(i, "adc_value[0]"), 10) << "at " << ms;
      ++dropped;
    }
    if (ms > 7102 && ms < 7200) {
      EXPECT_GT(right_outer, 10) << "at " << ms;
    }
  }
  EXPECT_GE(dropped, 18);
  EXPECT_EQ(json_field(run.json(), "stood"), "true");
}

// One lap of the default track, shared by the tests that look at it.
class LapOfTheDefaultTrack : public test::SimTest {
 protected:
  static void SetUpTestSuite() {
    sim::reset();
    lap_ = new TrackRun("lap", 90, std::string(kSetRunAndLetGo) + "at 4500 set ExpectSpeed 250\n",
                        [](runner::Options& o) { o.world.laps = 1; });
    buzzer_ = lap_->buzzer;
  }
  static void TearDownTestSuite() {
    delete lap_;
    lap_ = nullptr;
  }
  static TrackRun* lap_;
  static std::vector<sim::SignalChange> buzzer_;
};
TrackRun* LapOfTheDefaultTrack::lap_ = nullptr;
std::vector<sim::SignalChange> LapOfTheDefaultTrack::buzzer_;

TEST_F(LapOfTheDefaultTrack, FollowsTheWireForALap) {
  ASSERT_EQ(lap_->status, 0);
  EXPECT_EQ(json_number(lap_->json(), "laps"), 1);
  EXPECT_EQ(json_field(lap_->json(), "followed"), "true");
  EXPECT_EQ(json_number(lap_->json(), "falls"), 0);
  EXPECT_LT(json_number(lap_->json(), "max_lateral_error_m"), 0.10);
}

TEST_F(LapOfTheDefaultTrack, TakesEachRoundaboutOnceAndLeavesItForTheMainLine) {
  ASSERT_EQ(lap_->status, 0);
  // The ring on the car's left (the right lobe) and the one on its right (the left lobe): each
  // driven round once, the roundabout state set there and ended again, and nowhere else.
  EXPECT_EQ(json_number(lap_->json(), "rings_driven"), 2);
  EXPECT_EQ(json_number(lap_->json(), "roundabout_elsewhere"), 0);
  for (size_t ring = 0; ring < 2; ++ring) {
    SCOPED_TRACE(ring);
    EXPECT_EQ(ring_number(lap_->json(), ring, "driven"), 1);
    EXPECT_GE(ring_number(lap_->json(), ring, "entered"), 1);
    EXPECT_EQ(ring_number(lap_->json(), ring, "left"), ring_number(lap_->json(), ring, "entered"));
  }
  // Each ring took the car off the main line: the trace shows it more than a ring's diameter
  // from the junction's straight, on the ring's side.
  const Trace t(lap_->trace());
  const world::Track& track = world::Track::default_track();
  for (const world::Ring& r : track.rings()) {
    double furthest = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const double dx = t.at(i, "x_m") - r.junction.x;
      const double dy = t.at(i, "y_m") - r.junction.y;
      const double side = std::cos(r.junction.heading) * dy - std::sin(r.junction.heading) * dx;
      furthest = std::max(furthest, r.left ? side : -side);
    }
    EXPECT_GT(furthest, 2 * r.radius - 0.15);
  }
}

TEST_F(LapOfTheDefaultTrack, RoundaboutStateSoundsTheBuzzerWhileSet) {
  ASSERT_EQ(lap_->status, 0);
  EXPECT_GE(json_number(lap_->json(), "roundabout_entries"), 2);
  EXPECT_EQ(json_number(lap_->json(), "roundabout_entries"),
            json_number(lap_->json(), "roundabout_exits"));
  // Every span of the state set in the trace has the buzzer sounding within one foreground pass
  // of its start, and silent again 40..50 ms after its end (the buzzer's hold after the last
  // beep(1)). Every twentieth control cycle is followed at once by the user-interface cycle, due
  // at the same time, which keeps the foreground loop waiting for its 3 ms.
  constexpr double kForegroundPassMs = 1.0;
  constexpr double kUserInterfaceCycleMs = 3.1;
  const Trace t(lap_->trace());
  auto sounding_at = [&](double ms) {
    bool on = false;
    for (const sim::SignalChange& c : buzzer_) {
      if (c.ms <= ms) on = c.on;
    }
    return on;
  };
  // The trace's first row is the first control cycle, 5 ms after both timers started; the
  // user-interface cycle falls due with every twentieth one from there.
  const double timers_started_ms = t.at(0, "time_ms") - 5.0;
  auto user_interface_follows = [&](double ms) {
    const double since = std::fmod(ms - timers_started_ms, 100.0);
    return since < 0.5 || since > 99.5;
  };
  int spans = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    const bool was = t.at(i - 1, "bInCircle") != 0;
    const bool is = t.at(i, "bInCircle") != 0;
    const double ms = t.at(i, "time_ms");
    if (!was && is) {
      ++spans;
      const double wait = user_interface_follows(ms) ? kUserInterfaceCycleMs : 0.0;
      EXPECT_TRUE(sounding_at(ms + kForegroundPassMs + wait)) << "state set at " << ms;
    }
    if (was && !is) {
      EXPECT_TRUE(sounding_at(ms + 30.0)) << "state left at " << ms;
      EXPECT_FALSE(sounding_at(ms + 55.0)) << "state left at " << ms;
    }
  }
  EXPECT_GE(spans, 2);
}

TEST_F(CarOnTrack, ACutWireStopsTheWheelsByTheForegroundRule) {
  // Driving, then the wire's current stops at 8 s.
  const TrackRun run("cut", 9.5,
                     std::string(kSetRunAndLetGo) + "at 4500 set ExpectSpeed 150\nat 8000 cut\n");
  ASSERT_EQ(run.status, 0);
  const Trace t(run.trace());
  // The first control cycle that samples the dead wire stores readings below 10; the foreground
  // loop then clears the run flag, and the next cycle's output stage writes 0 to both wheels.
  size_t dead = 0;
  for (size_t i = 0; i < t.size() && dead == 0; ++i) {
    bool all_low = t.at(i, "time_ms") > 8000;
    for (int s = 0; s < 4; ++s)
      all_low = all_low && t.at(i, "adc_value[" + std::to_string(s) + "]") < 10;
    if (all_low) dead = i;
  }
  ASSERT_GT(dead, 0u);
  // Rows are written as the cycle returns, about 0.9 ms after it sampled: the first cycle that
  // starts after the cut returns within 5 ms plus that.
  EXPECT_LT(t.at(dead, "time_ms"), 8000.0 + 5.0 + 1.2);
  ASSERT_LT(dead + 1, t.size());
  EXPECT_EQ(t.at(dead + 1, "flag_run"), 0);
  for (size_t i = dead + 1; i < t.size(); ++i) {
    EXPECT_EQ(t.at(i, "motor_command_right"), 0) << "at " << t.at(i, "time_ms");
    EXPECT_EQ(t.at(i, "motor_command_left"), 0) << "at " << t.at(i, "time_ms");
  }
  // Before the cut it was driving.
  EXPECT_GT(std::fabs(t.at(dead - 1, "speed_mps")), 0.05);
}

}  // namespace
