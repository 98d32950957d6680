#include "coils.h"

#include <cmath>

#include "wire_field.h"

namespace world {

namespace {

// Tilt about the axle (the body's y axis at the axle's height), then yaw about the vertical.
Vec3 body_to_world(Vec3 v, const CarPose& pose, bool is_point) {
  const double ct = std::cos(pose.tilt);
  const double st = std::sin(pose.tilt);
  const double z0 = is_point ? kAxleHeightM : 0.0;
  const double bx = v.x * ct + (v.z - z0) * st;
  const double bz = -v.x * st + (v.z - z0) * ct + z0;
  const double cp = std::cos(pose.psi);
  const double sp = std::sin(pose.psi);
  const double wx = bx * cp - v.y * sp;
  const double wy = bx * sp + v.y * cp;
  return is_point ? Vec3{pose.x + wx, pose.y + wy, bz} : Vec3{wx, wy, bz};
}

constexpr double kMicroteslaPerTesla = 1e6;

}  // namespace

PlacedCoil place_coil(const Coil& coil, const CarPose& pose) {
  return {body_to_world(coil.position_in_car, pose, true),
          body_to_world(coil.axis_in_car, pose, false)};
}

std::array<double, 4> coil_fields(const Track& track, const CarPose& pose,
                                  const CoilLayout& layout) {
  std::array<PlacedCoil, 4> placed;
  std::array<Vec3, 4> points, b;
  for (size_t i = 0; i < layout.size(); ++i) {
    placed[i] = place_coil(layout[i], pose);
    points[i] = placed[i].position;
  }
  fields_at(track, points.data(), layout.size(), b.data());
  std::array<double, 4> fields{};
  for (size_t i = 0; i < layout.size(); ++i) {
    const Vec3& a = placed[i].axis;
    fields[i] = (b[i].x * a.x + b[i].y * a.y + b[i].z * a.z) * kMicroteslaPerTesla;
  }
  return fields;
}

namespace {

// The sensor bar: 0.20 m ahead of the axle, so that the car sees a curve before its wheels reach
// it, 0.07 m above the floor when the body stands upright (the bar falls by 0.20 m x sin(tilt) as
// the body leans forward, 1.7 cm at 5 degrees).
constexpr double kBarAheadM = 0.20;
constexpr double kBarHeightM = 0.07;
// Outer coils 0.10 m either side of the centre line, axes across the car (along y): over a
// straight wire each reads h / (y^2 + h^2) of the horizontal field, greatest over the wire, so
// (r0 - r3) / (r0 + r3) rises steadily while the wire moves out to an outer coil (0.10 m).
constexpr double kOuterY = 0.10;
// Inner coils 0.04 m either side of the centre line, 0.09 m above the floor (on a bracket above
// the bar), their axes leaning 45 degrees forward from the vertical in the car's fore-and-aft
// plane: contest cars steer on coils across the car at the bar's ends and find the track's
// junctions with inner coils set at an angle, and this lean is what finds a ring here. A long
// straight wire at angle phi to the car's heading (positive: running off to the left ahead), with a
// coil d to its left (negative: to its right) at height h, has the field mu0 I / (2 pi (d^2 + h^2))
// x (h sin phi, -h cos phi, d) in the car's axes (forward, left, up; wire_field.h's closed form for
// a long wire): an along-car part that only a wire at an angle to the car has, with the sign of
// that angle, and a vertical part that changes sign under the wire. A coil on the axis (cos 45, 0,
// sin 45) reads (h sin phi + d) / sqrt(2) of it: nothing above a wire parallel to the car, as a
// vertical coil, and next to a wire at an angle, h sin phi to its right or left. That tells the
// firmware's roundabout logic the ring's side and when to turn (a ring on the left; the right is
// the mirror image, with the two inner coils' parts swapped):
//  - Before the tangent point the ring's far end comes in from the left, about 30 degrees to the
//    main line where it passes under the bar; its wire pulls the car over, the car swings towards
//    it, and the main wire comes under the right outer coil (above 380) while the left one is
//    between the wires (below 300). The left inner coil then reads the main wire's vertical field,
//    upwards on its left, less the ring's along field, negative where it comes in from the left:
//    the two cancel, the left inner coil reads below 40, and the firmware sets the state whose
//    bias turns the car to the left (1), whose test wants reading 2 below 40.
//  - The state holds while either outer coil reads 180 or more, over the junction's two wires.
//    Past the tangent point the ring's wire leaves to the left; as the car turns after it, the
//    main wire comes under the right inner coil and runs back to its right, and that coil reads
//    below 30: the firmware adds its bias to the left outer reading while reading 1 is below 30,
//    and the car turns into the ring. On the ring both outer coils read below 180 and the state
//    ends; at the way out the ring is the wire that goes on and the main line the one that leaves,
//    to the right, and the mirror image of the same takes the car back onto the main line.
// A vertical coil has no along part and finds neither moment reliably; in the closed loop the car
// takes both rings of the default track with the inner coils' lean anywhere from 35 to 55 degrees
// and their height from 9 to 11 cm, at 3 and at 5 cm from the centre line less well.
// So the left inner coil is sensor 2 (ADC0_SE14) and the right one sensor 1 (ADC0_SE13).
constexpr double kInnerY = 0.04;
constexpr double kInnerHeightM = 0.09;
constexpr double kInnerLean = 0.70710678118654752;  // cos 45 = sin 45 degrees
// Over a centred straight wire the outer coils see mu0 I / (2 pi) h / (d^2 + h^2) = 0.094 uT
// and the inner ones mu0 I / (2 pi) a sin 45 / (a^2 + h^2) = 0.058 uT: the coil front-end's
// gain makes them 140 and 87 counts.

constexpr Vec3 kAcross{0.0, 1.0, 0.0};
constexpr Vec3 kLeaningForward{kInnerLean, 0.0, kInnerLean};

constexpr CoilLayout kDefaultLayout = {{
    {{kBarAheadM, kOuterY, kBarHeightM}, kAcross},             // 0: left outer
    {{kBarAheadM, -kInnerY, kInnerHeightM}, kLeaningForward},  // 1: right inner
    {{kBarAheadM, kInnerY, kInnerHeightM}, kLeaningForward},   // 2: left inner
    {{kBarAheadM, -kOuterY, kBarHeightM}, kAcross},            // 3: right outer
}};

}  // namespace

const CoilLayout& default_layout() { return kDefaultLayout; }

}  // namespace world
