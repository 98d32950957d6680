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
  std::array<double, 4> fields{};
  for (size_t i = 0; i < layout.size(); ++i) {
    const PlacedCoil c = place_coil(layout[i], pose);
    const Vec3 b = field_at(track, c.position);
    fields[i] = (b.x * c.axis.x + b.y * c.axis.y + b.z * c.axis.z) * kMicroteslaPerTesla;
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
// Inner coils 0.03 m either side, axes vertical: the vertical field changes sign under a wire, so
// an inner coil reads nothing where the field of the wires near it balances, which is what the
// roundabout logic looks for (one inner coil losing the wire while the others see it).
constexpr double kInnerY = 0.03;
// Over a centred straight wire the outer coils see mu0 I / (2 pi) h / (d^2 + h^2) = 0.094 uT
// and the inner ones mu0 I / (2 pi) a / (a^2 + h^2) = 0.103 uT: the coil front-end's gain makes
// them 140 and 154 counts.

constexpr Vec3 kAcross{0.0, 1.0, 0.0};
constexpr Vec3 kUp{0.0, 0.0, 1.0};

constexpr CoilLayout kDefaultLayout = {{
    {{kBarAheadM, kOuterY, kBarHeightM}, kAcross},   // 0: left outer
    {{kBarAheadM, kInnerY, kBarHeightM}, kUp},       // 1: left inner
    {{kBarAheadM, -kInnerY, kBarHeightM}, kUp},      // 2: right inner
    {{kBarAheadM, -kOuterY, kBarHeightM}, kAcross},  // 3: right outer
}};

}  // namespace

const CoilLayout& default_layout() { return kDefaultLayout; }

}  // namespace world
