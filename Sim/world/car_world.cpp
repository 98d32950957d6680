// The world's step: the body moves on a fixed grid under the duties the drive train hands in,
// the encoders get the wheels' turn, and the sensors' inputs follow the body every millisecond.
#include "car_world.h"

#include <algorithm>
#include <cmath>

namespace world {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegPerRad = 180.0 / kPi;
constexpr double kStepSlackSeconds = 1e-9;

}  // namespace

CarWorld::CarWorld(sim::WheelDrive& drive, sim::InertialSensorInput& imu,
                   sim::WireSensorInput& coils, const Track& track, const WorldSetup& setup)
    : drive_(drive),
      imu_(imu),
      coils_(coils),
      track_(track),
      setup_(setup),
      body_(setup.car),
      noise_(setup.seed) {
  BodyState s;
  s.x = setup.start.x;
  s.y = setup.start.y;
  s.psi = setup.start.heading;
  s.theta = setup.tilt_deg / kDegPerRad;
  body_.place(s);
  drive_.set_dynamics(this);
  feed_sensors();
  remember();
}

// The readings of the last update reach the sensors before the world goes, as they would have.
CarWorld::~CarWorld() {
  coils_.set_fields_later(nullptr);
  drive_.set_dynamics(nullptr);
}

void CarWorld::hold() {
  held_ = true;
  BodyState upright;
  upright.x = body_.state().x;
  upright.y = body_.state().y;
  upright.psi = body_.state().psi;
  upright.wheel_turn = body_.state().wheel_turn;
  body_.place(upright);
}

// Both take effect at once rather than at the next sensor update: the firmware is between two bus
// cycles when the runner calls them.
void CarWorld::drop_sensor(int sensor, double seconds) {
  for (int i = 0; i < 4; ++i) {
    if (sensor < 0 || sensor == i) dropped_until_[static_cast<size_t>(i)] = time_ + seconds;
  }
  feed_coils();
}

void CarWorld::cut_wire(bool cut) {
  wire_cut_ = cut;
  feed_coils();
}

sim::WheelDynamics::Turn CarWorld::advance(double seconds, const std::array<double, 2>& duty) {
  const double to_pulses = body_.params().encoder_pulses_per_turn / (2.0 * kPi);
  const std::array<double, 2> before = body_.state().wheel_turn;
  pending_ += seconds;
  // Within a nanosecond counts as a whole step: the drive train hands in time as whole bus cycles,
  // whose sum in seconds may fall short of a step by a rounding error.
  while (pending_ >= CarBody::kStepSeconds - kStepSlackSeconds) {
    pending_ -= CarBody::kStepSeconds;
    time_ += CarBody::kStepSeconds;
    if (!held_) body_.step(CarBody::kStepSeconds, duty);
    if (++steps_ % kSensorSteps == 0) feed_sensors();
    remember();
  }
  Turn turn;
  const std::array<double, 2> rates = body_.wheel_rates();
  for (size_t i = 0; i < 2; ++i) {
    turn.pulses[i] = (body_.state().wheel_turn[i] - before[i]) * to_pulses;
    turn.pulses_per_s[i] = held_ ? 0.0 : rates[i] * to_pulses;
  }
  return turn;
}

double CarWorld::gaussian(double deviation) {
  if (deviation <= 0) return 0.0;
  return std::normal_distribution<double>(0.0, deviation)(noise_);
}

void CarWorld::feed_sensors() {
  feed_imu();
  feed_coils();
}

// The body's motion in the sensor's axes (X right, Y down, Z forward), with its errors.
void CarWorld::feed_imu() {
  const BodyMotion m = body_.motion_at(kImuHeight);
  const double g = setup_.car.gravity;
  const auto& f = m.specific_force;  // forward, left, up
  const auto& w = m.rate;
  const std::array<double, 3> acc = {-f[1] / g, -f[2] / g, f[0] / g};
  const std::array<double, 3> gyro = {-w[1] * kDegPerRad, -w[2] * kDegPerRad, w[0] * kDegPerRad};
  const ImuErrors& e = setup_.imu;
  float gyro_out[3];
  float acc_out[3];
  for (size_t i = 0; i < 3; ++i) {
    gyro_out[i] = static_cast<float>(gyro[i] + e.gyro_bias_dps[i] + gaussian(e.gyro_noise_dps));
    acc_out[i] = static_cast<float>(acc[i] + e.acc_bias_g[i] + gaussian(e.acc_noise_g));
  }
  imu_.set_readings(gyro_out, acc_out);
}

// Every sensor's noise is drawn, in sensor order, also for a sensor that reads 0: the draws of
// the world's one noise source stay in step whatever fails.
void CarWorld::feed_coils() {
  const BodyState& s = body_.state();
  CoilUpdate& u = coil_update_;
  u.pose = CarPose{.x = s.x, .y = s.y, .psi = s.psi, .tilt = s.theta};
  for (size_t i = 0; i < u.noise.size(); ++i) {
    u.noise[i] = gaussian(setup_.coil_noise_counts);
    u.silent[i] = wire_cut_ || time_ < dropped_until_[i];
  }
  coils_.set_fields_later(this);
}

void CarWorld::feed_now() {
  const CoilUpdate& u = coil_update_;
  const std::array<double, 4> fields = coil_fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const int sensor = static_cast<int>(i);
    if (u.silent[i]) {
      coils_.set_counts(sensor, 0);
    } else {
      coils_.set_field(sensor, fields[i], u.noise[i]);
    }
  }
}

void CarWorld::remember() {
  newest_ = (newest_ + 1) % kHistorySteps;
  history_[newest_] = {time_, body_.state(), held_, body_.beyond_recovery()};
  kept_ = std::min(kept_ + 1, kHistorySteps);
}

WorldSample CarWorld::sample_of(const Snapshot& s) const {
  WorldSample out;
  out.ms = s.time * 1000.0;
  out.body = s.body;
  out.held = s.held;
  out.fallen = s.fallen;
  const Track::WireNearby wire = track_.wire_nearby(out.body.x, out.body.y);
  out.lateral_error_m = wire.distance;
  out.ring = wire.ring;
  return out;
}

WorldSample CarWorld::sample() const {
  return sample_of({time_, body_.state(), held_, body_.beyond_recovery()});
}

WorldSample CarWorld::sample_steps_ago(unsigned steps) const {
  const unsigned back = std::min(steps, kept_ - 1);
  return sample_of(history_[(newest_ + kHistorySteps - back) % kHistorySteps]);
}

}  // namespace world
