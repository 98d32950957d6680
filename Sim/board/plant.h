// What the car board's devices offer a model of the physical car around them (Sim/world): the
// drive train takes the wheels' motion from it, the inertial sensor and the guide-wire sensors'
// front-end take what the body feels. The world sees only these interfaces, never the chip.
#pragma once

#include <array>

namespace sim {

// What turns the wheels when the car stands in a world of its own: the drive train hands it the
// duties the motors see and sends on the encoder pulses it reports. Without one, the wheels turn
// freely through the drive train's first-order lag.
class WheelDynamics {
 public:
  struct Turn {
    std::array<double, 2> pulses{};        // each wheel's turn over the step, in encoder pulses
    std::array<double, 2> pulses_per_s{};  // each wheel's speed at the step's end
  };
  virtual ~WheelDynamics() = default;
  // The motors see `duty` (right, left; -1..1) for `seconds` of virtual time.
  virtual Turn advance(double seconds, const std::array<double, 2>& duty) = 0;
  // The longest the drive train may wait before handing in time: the encoder pulses go out at
  // the end of each step.
  virtual double step_seconds() const = 0;
};

// The drive train's side: who turns its wheels.
class WheelDrive {
 public:
  virtual ~WheelDrive() = default;
  // Hands the wheels to `dynamics` (nullptr: back to the free wheels). The caller keeps it alive
  // while it is set; pulses already sent stay counted.
  virtual void set_dynamics(WheelDynamics* dynamics) = 0;
};

// The inertial sensor's side: what its two parts measure now.
class InertialSensorInput {
 public:
  virtual ~InertialSensorInput() = default;
  // Angular rate in degrees per second and acceleration in g, X Y Z in the sensor's axes.
  virtual void set_readings(const float gyro_dps[3], const float acc_g[3]) = 0;
};

// Who works out the wire sensors' fields when a reading needs them (WireSensorInput::
// set_fields_later): it then calls set_field or set_counts for every sensor, as it would have
// at its update.
class WireFieldSource {
 public:
  virtual ~WireFieldSource() = default;
  virtual void feed_now() = 0;
};

// The guide-wire sensors' side: the field each pickup coil sees, or a reading forced on it.
class WireSensorInput {
 public:
  virtual ~WireSensorInput() = default;
  // The sensors' fields changed, and `source` works them out when a conversion or a look at the
  // readings needs them (the sum over the wire is the world's costliest arithmetic; the
  // converter reads the sensors far less often than the world moves). nullptr: what is still to
  // be worked out is worked out now, and the source forgotten.
  virtual void set_fields_later(WireFieldSource* source) = 0;
  // Sensor 0..3 sees a field of amplitude `microtesla` along its coil's axis; `noise_counts` is
  // the amplifier's noise at this moment, in counts, added before the clamp.
  virtual void set_field(int sensor, double microtesla, double noise_counts) = 0;
  // Sensor 0..3 reads `counts` (10-bit), whatever the field: a fault, or a scripted reading.
  virtual void set_counts(int sensor, int counts) = 0;
};

}  // namespace sim
