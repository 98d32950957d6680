// The car in a world: its body on the floor of a guide-wire track, tied to the simulated board's
// devices through the interfaces they offer a plant (Sim/board/plant.h), never to the chip. The
// world takes over the drive train's wheels (the motors see the duties the drive train hands in;
// the encoders count the wheels' turn against the body) and feeds the inertial sensor and the
// four wire sensors' front-end from the body's motion and pose, in the virtual time the drive
// train hands in, whichever engine runs the firmware.
//
// The inertial sensor sits on the body's axis kImuHeight above the axle, mounted as the
// firmware's tilt estimate expects: its X axis points to the car's right (a forward lean is a
// negative rate about X), Y down (upright, the accelerometer's Y reads -1 g) and Z forward (the
// accelerometer's Z reads 0 upright and -sin(tilt) when leaning).
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "car_body.h"
#include "coils.h"
#include "plant.h"
#include "track.h"

namespace world {

// Height of the inertial sensor above the axle, on the body's axis (the main board's place).
constexpr double kImuHeight = 0.12;  // m
// The body's motion is stepped on this fixed grid (CarBody's step), the sensors' inputs
// brought up to date every kSensorSteps steps.
constexpr int kSensorSteps = 4;

struct ImuErrors {
  std::array<double, 3> gyro_bias_dps{};  // sensor axes X, Y, Z
  std::array<double, 3> acc_bias_g{};     // sensor axes X, Y, Z
  double gyro_noise_dps = 0.0;            // standard deviation of each reading
  double acc_noise_g = 0.0;               // standard deviation of each reading
};

struct WorldSetup {
  Pose2 start;          // where the car stands, on the axle's midpoint
  double tilt_deg = 0;  // the lean the hand holds it at, and lets go with
  ImuErrors imu;
  double coil_noise_counts = 0;  // standard deviation of each wire sensor's amplifier noise
  uint32_t seed = 1;             // of every noise source
  CarParams car;
};

// The world as the runner and the tests see it after each control cycle.
struct WorldSample {
  double ms = 0;
  BodyState body;
  bool held = true;
  bool fallen = false;
  double lateral_error_m = 0;  // axle midpoint to the nearest wire
  int ring = -1;               // the ring the car is over, -1 on the main line
};

class CarWorld : public sim::WheelDynamics, public sim::WireFieldSource {
 public:
  // Ties itself to the drive train, the inertial sensor and the wire sensors until destroyed.
  CarWorld(sim::WheelDrive& drive, sim::InertialSensorInput& imu, sim::WireSensorInput& coils,
           const Track& track, const WorldSetup& setup);
  ~CarWorld() override;
  CarWorld(const CarWorld&) = delete;
  CarWorld& operator=(const CarWorld&) = delete;

  Turn advance(double seconds, const std::array<double, 2>& duty) override;
  // One step of the body's grid: the encoders' pulses go out as the wheels turn through them,
  // to within a quarter of a millisecond.
  double step_seconds() const override { return CarBody::kStepSeconds; }

  // The hand lets go of the car (it stands at its start pose until then, wheels blocked).
  void release() { held_ = false; }
  // The hand takes the car and holds it upright where it is, at rest (standing it up again if
  // it had fallen).
  void hold();
  // A forward push on the body (N s; negative: backward).
  void push(double impulse) { body_.push(impulse); }
  // Sensor `sensor` (0..3, or -1 for all four) reads 0 for `seconds` from now.
  void drop_sensor(int sensor, double seconds);
  // The wire's current stops (true) or flows again: every wire sensor reads 0.
  void cut_wire(bool cut);

  // The wire sensors' fields of the last update, worked out now (WireFieldSource).
  void feed_now() override;
  // The field along each coil's axis at the last sensor update, in microtesla (what the coil
  // front-end is handed; a dropped sensor or a cut wire reads 0 whatever the field).
  std::array<double, 4> coil_fields() const {
    return world::coil_fields(track_, coil_update_.pose);
  }

  WorldSample sample() const;
  // The world as it was `steps` of the grid before its newest step (0: at that step; a hold,
  // release or push since then shows from the next step on). The body moves only at the grid's
  // points, so this is the world at any moment since that point: what the control
  // cycle requested then saw, whichever engine's code ran until it returned. The last
  // kHistorySteps are kept; older ones give the oldest kept.
  WorldSample sample_steps_ago(unsigned steps) const;
  static constexpr unsigned kHistorySteps = 64;  // 16 ms

 private:
  // A sensor update of the wire sensors: where the car was and what the amplifiers' noise was
  // then. The fields follow from the pose alone and are worked out only when a reading needs
  // them.
  struct CoilUpdate {
    CarPose pose;
    std::array<double, 4> noise{};
    std::array<bool, 4> silent{};  // the wire cut, or the sensor dropped: reads 0
  };
  struct Snapshot {
    double time = 0;
    BodyState body;
    bool held = true;
    bool fallen = false;
  };
  void remember();
  WorldSample sample_of(const Snapshot& s) const;

  void feed_sensors();
  void feed_imu();
  void feed_coils();
  // One draw of zero-mean noise (0 without drawing when the deviation is 0).
  double gaussian(double deviation);

  sim::WheelDrive& drive_;
  sim::InertialSensorInput& imu_;
  sim::WireSensorInput& coils_;
  const Track& track_;
  WorldSetup setup_;
  CarBody body_;
  std::mt19937 noise_;
  bool held_ = true;
  bool wire_cut_ = false;
  double time_ = 0;     // virtual seconds the world has stepped
  double pending_ = 0;  // time handed in but not yet stepped (less than one grid step)
  int steps_ = 0;
  std::array<double, 4> dropped_until_{};
  CoilUpdate coil_update_;                         // the last sensor update
  std::array<Snapshot, kHistorySteps> history_{};  // a ring, newest at history_[newest_]
  unsigned newest_ = 0;
  unsigned kept_ = 0;  // snapshots in the ring
};

}  // namespace world
