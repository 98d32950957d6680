// What a team asks of a run on the track: how many laps and how fast, how far the car strayed
// from the wire, how much it wobbled, whether the roundabout logic fired and whether it fell.
// Fed one sample per control cycle; only samples after the hand let go count.
#pragma once

#include <optional>
#include <string>

#include "car_world.h"

namespace world {

struct LapSummary {
  int laps = 0;
  std::optional<double> first_lap_s;  // from the release
  double seconds = 0;                 // virtual time of the run
  double driven_s = 0;                // time since the release
  double distance_m = 0;              // along the main line, forward
  double max_lateral_error_m = 0;
  double tilt_rms_deg = 0;
  int roundabout_entries = 0;  // the firmware's roundabout state left 0
  int roundabout_exits = 0;    // and came back to it
  int ring_visits = 0;         // the car itself went onto a ring
  int falls = 0;
  std::optional<double> fell_at_s;  // the first fall
  double max_speed_mps = 0;
  // Stood: let go and not fallen. Followed: a lap done and never further than
  // kFollowedWithinM from the wire.
  bool stood = false;
  bool followed = false;
};

// Metres driven round a ring before it counts as driven.
constexpr double kRingDrivenM = 1.0;
// Further from the wire than this and the outer coils have lost it.
constexpr double kFollowedWithinM = 0.15;

class LapMeter {
 public:
  // The track must have a main line of finite length, kMinMainLengthM or more, as every track
  // the loader accepts has (std::invalid_argument otherwise).
  explicit LapMeter(const Track& track);
  // One control cycle: the world then, and the firmware's roundabout state.
  void sample(const WorldSample& w, int in_circle);
  LapSummary summary() const;
  int laps() const { return laps_; }

 private:
  const Track& track_;
  bool started_ = false;
  double release_ms_ = 0;
  double last_ms_ = 0;
  double last_progress_ = 0;
  double progress_ = 0;  // forward metres along the main line since the release
  int laps_ = 0;
  std::optional<double> first_lap_s_;
  double max_error_ = 0;
  double tilt_sq_ = 0;
  long tilt_n_ = 0;
  int last_circle_ = 0;
  int entries_ = 0, exits_ = 0;
  int last_ring_ = -1;
  int ring_visits_ = 0;
  double ring_distance_ = 0;  // metres driven on the present ring
  double last_sample_ms_ = 0;
  bool fallen_ = false;  // in the last sample
  int falls_ = 0;
  std::optional<double> fell_at_s_;  // the first fall
  double max_speed_ = 0;
};

// The summary as one JSON object (the sweep tool's row); engine names the engine ("host" or
// "image").
std::string summary_json(const LapSummary& s, const std::string& engine);
// The summary as lines of text for the runner's report.
std::string summary_text(const LapSummary& s);

}  // namespace world
