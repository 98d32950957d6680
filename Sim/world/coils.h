// The car's four guide-wire sensors: pickup coils on a bar ahead of the axle, each tuned with a
// capacitor to the wire's 20 kHz, amplified and rectified into a DC level the ADC reads.
//
// A coil of N turns and area A in a field of amplitude B at angular frequency w has an EMF of
// amplitude w N A (B . axis); the LC tank at resonance multiplies it by its Q, the amplifier by
// its gain, and the rectifier and filter turn the amplitude into a proportional DC level that the
// 10-bit ADC converts. All of that is linear up to the ADC's full scale, so
//
//   reading = min(1023, gain * |B . axis|)      B in microtesla, gain in counts per microtesla
//
// with the coil's axis a unit vector; the sign of B . axis (the phase) is lost in the rectifier.
#pragma once

#include <array>
#include <cstdint>

#include "track.h"

namespace world {

// A coil in the car's body frame: x forward, y left, z up, origin at the axle's midpoint on the
// floor when the body stands upright.
struct Coil {
  Vec3 position_in_car;
  Vec3 axis_in_car;  // unit vector
  double gain;       // counts per microtesla
};

// Sensors 0..3: left outer, left inner, right inner, right outer.
using CoilLayout = std::array<Coil, 4>;

// Where the car is: the axle's midpoint on the floor, heading psi (radians counter-clockwise from
// +x), and the body's tilt about the axle (radians, positive leaning forward).
struct CarPose {
  double x = 0.0;
  double y = 0.0;
  double psi = 0.0;
  double tilt = 0.0;
};

// The wheels' radius: the body turns about the axle at this height.
inline constexpr double kAxleHeightM = 0.032;

const CoilLayout& default_layout();

// The four sensors' readings (10-bit counts) over `track` with the car at `pose`.
std::array<uint16_t, 4> coil_readings(const Track& track, const CarPose& pose,
                                      const CoilLayout& layout = default_layout());

// A coil's centre and axis in the world frame with the car at `pose`.
struct PlacedCoil {
  Vec3 position;
  Vec3 axis;
};
PlacedCoil place_coil(const Coil& coil, const CarPose& pose);

}  // namespace world
