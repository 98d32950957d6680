// Where the car's four guide-wire sensors' pickup coils sit and which way they point: on a bar
// ahead of the axle, moving with the body. The world gives each coil the amplitude of the field
// along its axis, B . axis with the axis a unit vector; the board's coil front-end
// (Sim/board/coil_front_end.h) turns it into the reading the firmware converts.
#pragma once

#include <array>

#include "track.h"

namespace world {

// A coil in the car's body frame: x forward, y left, z up, origin at the axle's midpoint on the
// floor when the body stands upright.
struct Coil {
  Vec3 position_in_car;
  Vec3 axis_in_car;  // unit vector
};

// Sensors 0..3 (ADC0_SE12..SE15): left outer, right inner, left inner, right outer (coils.cpp
// says why the inner two cross).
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

// The field amplitude along each of the four coils' axes over `track` with the car at `pose`, in
// microtesla (signed: the phase against the wire's current).
std::array<double, 4> coil_fields(const Track& track, const CarPose& pose,
                                  const CoilLayout& layout = default_layout());

// A coil's centre and axis in the world frame with the car at `pose`.
struct PlacedCoil {
  Vec3 position;
  Vec3 axis;
};
PlacedCoil place_coil(const Coil& coil, const CarPose& pose);

}  // namespace world
