// What a team asks of a run on the track: how many laps and how fast, how far the car strayed
// from the wire, how much it wobbled, whether the roundabout logic fired and whether it fell.
// Fed one sample per control cycle; only samples after the hand let go count.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "car_world.h"

namespace world {

// One ring's count: the firmware's roundabout state entered near it and left again (the state's
// return to 0 belongs to the ring where it was entered), and the rounds the car drove on it.
struct RingSummary {
  bool left_side = false;  // the ring lies left of the main line
  int entered = 0;
  int left = 0;
  int driven = 0;
};

struct LapSummary {
  int laps = 0;
  std::optional<double> first_lap_s;  // from the release
  double seconds = 0;                 // virtual time of the run
  double driven_s = 0;                // time since the release
  double distance_m = 0;              // along the main line, forward
  double max_lateral_error_m = 0;
  double tilt_rms_deg = 0;
  int roundabout_entries = 0;      // the firmware's roundabout state left 0
  int roundabout_exits = 0;        // and came back to it
  int roundabout_elsewhere = 0;    // entries further than kRingReachM from every ring's wire
  int rings_driven = 0;            // rounds driven on all rings
  std::vector<RingSummary> rings;  // in the track's order
  int falls = 0;
  std::optional<double> fell_at_s;  // the first fall
  double max_speed_mps = 0;
  // Stood: let go and not fallen. Followed: a lap done and never further than
  // kFollowedWithinM from the wire.
  bool stood = false;
  bool followed = false;
};

// A change of the roundabout state belongs to the ring whose wire is nearest the car, if it is
// within this: the firmware sees a junction from 0.2 m before to 0.6 m past it, where the car is
// a few centimetres off the main line and so within a few tenths of a metre of the ring's wire.
// A change further from every ring (on a curve, at a crossing) is counted apart.
constexpr double kRingReachM = 1.0;
// A round of a ring is counted where the car crosses the ring's far radius (from its centre away
// from the junction) within this of the ring's wire, in the ring's direction; a crossing back
// takes one off until the car crosses forward again: passing the junction never gets there, a
// wobble across the line counts once, and a round against the ring's direction counts none.
constexpr double kRoundWithinM = 0.3;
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
  static bool finite_position(const WorldSample& w);
  // The roundabout state's changes, by the ring they happen at.
  void count_state(const WorldSample& w, int in_circle);
  // The car's crossings of each ring's far radius.
  void count_rounds(const WorldSample& w);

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
  int entries_ = 0, exits_ = 0, elsewhere_ = 0;
  int state_ring_ = -1;  // the ring where the present roundabout state was entered
  std::vector<RingSummary> rings_;
  std::vector<int> rounds_;            // net rounds per ring
  std::vector<int> most_rounds_;       // the most the net count has been: the rounds driven
  std::vector<double> last_far_side_;  // per ring: the side of the far radius at the last sample
  bool fallen_ = false;                // in the last sample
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
