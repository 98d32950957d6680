#include "world_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bmx055.h"
#include "coil_front_end.h"
#include "drive_train.h"
#include "files.h"
#include "run.h"
#include "sim_probe.h"
#include "simulator.h"

namespace runner {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The BMX055's noise at the firmware's bandwidths (datasheet noise densities: gyroscope
// 0.014 deg/s/sqrt(Hz) over 116 Hz, accelerometer 150 ug/sqrt(Hz) over 62.5 Hz), the unit of
// --imu-noise.
constexpr double kGyroNoiseDps = 0.014 * 10.8;
constexpr double kAccNoiseG = 150e-6 * 7.9;
// The largest track file a run reads.
constexpr size_t kMaxTrackBytes = 1 << 20;
// After a fall the run goes on this long, so that the trace shows it.
constexpr double kAfterFallMs = 1000.0;

std::string fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

}  // namespace

world::Track WorldRun::load_track(const WorldOptions& options) {
  if (options.track.empty()) return world::Track::default_track();
  std::string error;
  const std::optional<std::string> text = sim::read_file(options.track, kMaxTrackBytes, error);
  if (!text) throw InputError("track " + error);
  try {
    return world::Track::parse_text(*text, options.track);
  } catch (const world::TrackError& e) {
    throw InputError(e.what());
  }
}

WorldRun::WorldRun(const WorldOptions& options, const world::Track& track)
    : options_(options),
      track_(track),
      drive_(sim::Simulator::current().board().get<sim::DriveTrain>("drive train")) {
  world::WorldSetup setup;
  setup.start = track_.start();
  if (options.start) {
    const auto& s = *options.start;
    setup.start = {.x = s[0], .y = s[1], .heading = s[2] * kPi / 180.0};
  }
  setup.tilt_deg = options.start_tilt_deg;
  setup.seed = options.seed;
  setup.imu.gyro_noise_dps = options.imu_noise * kGyroNoiseDps;
  setup.imu.acc_noise_g = options.imu_noise * kAccNoiseG;
  setup.imu.gyro_bias_dps = options.gyro_bias_dps;
  setup.imu.acc_bias_g = options.acc_bias_g;
  setup.coil_noise_counts = options.coil_noise;
  sim::Board& board = sim::Simulator::current().board();
  world_ = std::make_unique<world::CarWorld>(drive_, board.get<sim::Bmx055>("BMX055"),
                                             board.get<sim::CoilFrontEnd>("guide-wire sensors"),
                                             track_, setup);
  meter_ = std::make_unique<world::LapMeter>(track_);
  last_ = world_->sample();
}

void WorldRun::on_event(const scenario::Event& e) {
  if (e.text == "release") world_->release();
  if (e.text == "hold") world_->hold();
  if (e.text == "push") world_->push(e.value);
  // The event carries milliseconds and the world takes seconds: 250 becomes 0.25. Index -1 is
  // passed on unchanged for all sensors.
  if (e.text == "dropout") world_->drop_sensor(e.index, e.value / 1000.0);
  if (e.text == "cut") world_->cut_wire(true);
  if (e.text == "restore") world_->cut_wire(false);
}

void WorldRun::on_control_cycle(int in_circle, uint64_t requested) {
  const bool was_fallen = last_.fallen;
  const uint64_t step = drive_.step_cycles();
  const uint64_t now = sim::now_cycles();
  last_ = world_->sample_steps_ago(
      static_cast<unsigned>(std::min<uint64_t>(now / step - requested / step, ~0u)));
  if (last_.fallen && !was_fallen) fell_ms_ = last_.ms;
  meter_->sample(last_, in_circle);
}

std::vector<std::string> WorldRun::trace_labels() {
  // Names and order must match the eleven values joined in trace_values().
  return {"x_m",           "y_m",       "heading_deg",  "tilt_deg",
          "tilt_rate_dps", "speed_mps", "yaw_rate_dps", "lateral_error_m",
          "ring",          "held",      "fallen"};
}

std::string WorldRun::trace_values() const {
  const world::BodyState& b = last_.body;
  const double deg = 180.0 / kPi;
  return fixed(b.x, 4) + ',' + fixed(b.y, 4) + ',' + fixed(b.psi * deg, 3) + ',' +
         fixed(b.theta * deg, 4) + ',' + fixed(b.theta_rate * deg, 3) + ',' + fixed(b.v, 4) + ',' +
         fixed(b.psi_rate * deg, 3) + ',' + fixed(last_.lateral_error_m, 4) + ',' +
         std::to_string(last_.ring) + ',' + (last_.held ? '1' : '0') + ',' +
         (last_.fallen ? '1' : '0');
}

std::optional<std::string> WorldRun::finished() const {
  const world::LapSummary s = meter_->summary();
  // Zero laps means no lap limit. Laps are tested first, so they give the reason when both
  // conditions hold.
  if (options_.laps > 0 && s.laps >= options_.laps) return "laps done";
  // A fall at 5200 ms ends the run at the first sample from 6200 ms on.
  if (last_.fallen && last_.ms >= fell_ms_ + kAfterFallMs) return "the car fell";
  return std::nullopt;
}

}  // namespace runner
