// Laps are counted on the main line's progress: each cycle's step along it (wrapped so that
// passing the start reads as a small step) adds to the distance, a lap is every main-line
// length of forward distance. The progress is looked for near the last one, so that where the
// main line crosses itself the car's own branch is followed. On a ring the nearest main-line
// point moves to and fro along the junction's stretch and comes back, so a ring adds no
// progress. The progress lies in 0 .. the main line's length, so a wrapped step is at most half
// a lap and a sample completes at most one lap.
#include "lap_meter.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace world {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An unset value becomes the bare word null, which JSON accepts where a number would stand.
std::string optional_number(const std::optional<double>& v) {
  if (!v) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *v);
  return text;
}

}  // namespace

LapMeter::LapMeter(const Track& track)
    : track_(track),
      rings_(track.ring_count()),
      rounds_(track.ring_count(), 0),
      most_rounds_(track.ring_count(), 0),
      last_far_side_(track.ring_count(), 0.0) {
  const double length = track.main_length();
  if (!std::isfinite(length) || !(length >= Track::kMinMainLengthM)) {
    throw std::invalid_argument("lap meter: a main line of " + std::to_string(length) +
                                " m cannot count laps");
  }
  for (size_t i = 0; i < rings_.size(); ++i) rings_[i].left_side = track.rings()[i].left;
}

void LapMeter::sample(const WorldSample& w, int in_circle) {
  last_ms_ = w.ms;
  if (w.held) return;
  // A position that is not finite has no place on the main line: it makes no progress.
  const double here = started_ ? track_.main_progress(w.body.x, w.body.y, last_progress_)
                               : track_.main_progress(w.body.x, w.body.y);
  const double progress = std::isfinite(here) ? here : last_progress_;
  const double length = track_.main_length();
  if (!started_) {
    started_ = true;
    release_ms_ = w.ms;
    last_progress_ = progress;
    last_circle_ = in_circle;
  }
  double step = progress - last_progress_;
  if (step > length / 2) step -= length;
  if (step < -length / 2) step += length;
  last_progress_ = progress;
  if (!fallen_) {
    progress_ += step;
    if (progress_ >= (laps_ + 1) * length) {
      ++laps_;
      if (!first_lap_s_) first_lap_s_ = (w.ms - release_ms_) / 1000.0;
    }
    max_error_ = std::max(max_error_, w.lateral_error_m);
    const double tilt_deg = w.body.theta * 180.0 / kPi;
    tilt_sq_ += tilt_deg * tilt_deg;
    ++tilt_n_;
    max_speed_ = std::max(max_speed_, std::fabs(w.body.v));
    count_rounds(w);
  }
  count_state(w, in_circle);
  last_circle_ = in_circle;
  if (w.fallen && !fallen_) {
    ++falls_;
    if (!fell_at_s_) fell_at_s_ = w.ms / 1000.0;
  }
  fallen_ = w.fallen;
}

bool LapMeter::finite_position(const WorldSample& w) {
  return std::isfinite(w.body.x) && std::isfinite(w.body.y);
}

void LapMeter::count_state(const WorldSample& w, int in_circle) {
  const double x = w.body.x;
  const double y = w.body.y;
  const bool finite = finite_position(w);
  const std::vector<Ring>& rings = track_.rings();
  if ((in_circle == 1 || in_circle == 2) && last_circle_ == 0) {
    ++entries_;
    state_ring_ = -1;
    double nearest = kRingReachM;
    for (size_t i = 0; finite && i < rings.size(); ++i) {
      const double off =
          std::fabs(std::hypot(x - rings[i].centre_x, y - rings[i].centre_y) - rings[i].radius);
      if (off <= nearest) {
        nearest = off;
        state_ring_ = static_cast<int>(i);
      }
    }
    if (state_ring_ < 0) {
      ++elsewhere_;
    } else {
      ++rings_[static_cast<size_t>(state_ring_)].entered;
    }
  }
  if (in_circle == 0 && last_circle_ != 0) {
    ++exits_;
    if (state_ring_ >= 0) ++rings_[static_cast<size_t>(state_ring_)].left;
    state_ring_ = -1;
  }
}

void LapMeter::count_rounds(const WorldSample& w) {
  const double x = w.body.x;
  const double y = w.body.y;
  const bool finite = finite_position(w);
  const std::vector<Ring>& rings = track_.rings();
  for (size_t i = 0; i < rings.size(); ++i) {
    const Ring& r = rings[i];
    // The far radius runs from the centre away from the junction.
    const double fx = (r.centre_x - r.junction.x) / r.radius;
    const double fy = (r.centre_y - r.junction.y) / r.radius;
    const double dx = x - r.centre_x;
    const double dy = y - r.centre_y;
    const bool near = finite && fx * dx + fy * dy > 0 &&
                      std::fabs(std::hypot(dx, dy) - r.radius) <= kRoundWithinM;
    const double side = near ? fx * dy - fy * dx : 0.0;  // positive: counter-clockwise of it
    double& last = last_far_side_[i];
    if (side != 0.0 && last != 0.0 && (side > 0) != (last > 0)) {
      // A left ring runs counter-clockwise, a right one clockwise.
      rounds_[i] += (side > 0) == r.left ? 1 : -1;
      most_rounds_[i] = std::max(most_rounds_[i], rounds_[i]);
    }
    if (!near || side != 0.0) last = side;
  }
}

LapSummary LapMeter::summary() const {
  LapSummary s;
  s.laps = laps_;
  s.first_lap_s = first_lap_s_;
  s.seconds = last_ms_ / 1000.0;
  s.driven_s = started_ ? (last_ms_ - release_ms_) / 1000.0 : 0.0;
  s.distance_m = std::max(progress_, 0.0);
  s.max_lateral_error_m = max_error_;
  s.tilt_rms_deg = tilt_n_ > 0 ? std::sqrt(tilt_sq_ / static_cast<double>(tilt_n_)) : 0.0;
  s.roundabout_entries = entries_;
  s.roundabout_exits = exits_;
  s.roundabout_elsewhere = elsewhere_;
  s.rings = rings_;
  for (size_t i = 0; i < s.rings.size(); ++i) {
    s.rings[i].driven = most_rounds_[i];
    s.rings_driven += s.rings[i].driven;
  }
  s.falls = falls_;
  s.fell_at_s = fell_at_s_;
  s.max_speed_mps = max_speed_;
  s.stood = started_ && falls_ == 0;
  s.followed = s.stood && laps_ >= 1 && max_error_ <= kFollowedWithinM;
  return s;
}

std::string summary_json(const LapSummary& s, const std::string& engine) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "{\"laps\": %d, \"first_lap_s\": %s, \"seconds\": %.3f, \"driven_s\": %.3f, "
                "\"distance_m\": %.3f, \"max_lateral_error_m\": %.4f, \"tilt_rms_deg\": %.4f, "
                "\"max_speed_mps\": %.3f, \"roundabout_entries\": %d, \"roundabout_exits\": %d, "
                "\"roundabout_elsewhere\": %d, \"rings_driven\": %d, \"rings\": [",
                s.laps, optional_number(s.first_lap_s).c_str(), s.seconds, s.driven_s, s.distance_m,
                s.max_lateral_error_m, s.tilt_rms_deg, s.max_speed_mps, s.roundabout_entries,
                s.roundabout_exits, s.roundabout_elsewhere, s.rings_driven);
  std::string json = text;
  for (size_t i = 0; i < s.rings.size(); ++i) {
    const RingSummary& r = s.rings[i];
    std::snprintf(text, sizeof text,
                  "%s{\"side\": \"%s\", \"entered\": %d, \"left\": %d, \"driven\": %d}",
                  i == 0 ? "" : ", ", r.left_side ? "left" : "right", r.entered, r.left, r.driven);
    json += text;
  }
  std::snprintf(text, sizeof text,
                "], \"falls\": %d, \"fell_at_s\": %s, \"stood\": %s, \"followed\": %s, "
                "\"engine\": \"%s\"}\n",
                s.falls, optional_number(s.fell_at_s).c_str(), s.stood ? "true" : "false",
                s.followed ? "true" : "false", engine.c_str());
  return json + text;
}

std::string summary_text(const LapSummary& s) {
  char text[1024];
  std::snprintf(
      text, sizeof text,
      "  world: %d lap%s%s, %.2f m along the main line in %.2f s driven (top %.2f m/s)\n"
      "  wire: at most %.3f m off; roundabout state entered %d, left %d (%d away from the rings); "
      "rings driven %d\n",
      s.laps, s.laps == 1 ? "" : "s",
      s.first_lap_s ? (", first in " + optional_number(s.first_lap_s) + " s").c_str() : "",
      s.distance_m, s.driven_s, s.max_speed_mps, s.max_lateral_error_m, s.roundabout_entries,
      s.roundabout_exits, s.roundabout_elsewhere, s.rings_driven);
  std::string out = text;
  for (size_t i = 0; i < s.rings.size(); ++i) {
    const RingSummary& r = s.rings[i];
    std::snprintf(text, sizeof text,
                  "  ring %zu (%s): roundabout state entered %d, left %d; driven round %d\n", i,
                  r.left_side ? "left" : "right", r.entered, r.left, r.driven);
    out += text;
  }
  std::snprintf(text, sizeof text, "  tilt: %.3f deg RMS; %s\n", s.tilt_rms_deg,
                s.fell_at_s ? ("fell at " + optional_number(s.fell_at_s) + " s").c_str()
                            : (s.stood ? "stood" : "never let go"));
  return out + text;
}

}  // namespace world
