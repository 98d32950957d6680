#include "wire_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace world {

namespace {

// Points closer than this to a segment's line are taken to be this far: the field of a thin
// wire diverges on it, and a coil is never there.
constexpr double kMinRhoSquared = 1e-10;

}  // namespace

Vec3 segment_field(const WireSegment& segment, Vec3 point, double current_a) {
  const Vec3& u = segment.direction;
  const Vec3 pa{point.x - segment.from.x, point.y - segment.from.y, point.z - segment.from.z};
  const double along = pa.x * u.x + pa.y * u.y + pa.z * u.z;
  // rho: from the segment's line to the point, perpendicular to it.
  const Vec3 rho{pa.x - along * u.x, pa.y - along * u.y, pa.z - along * u.z};
  const double rho2 = std::max(rho.x * rho.x + rho.y * rho.y + rho.z * rho.z, kMinRhoSquared);
  const double past_end = along - segment.length;  // (P - B).u
  const double cos1 = along / std::sqrt(along * along + rho2);
  const double cos2 = past_end / std::sqrt(past_end * past_end + rho2);
  // mu0 I / (4 pi rho) (cos1 - cos2) along u x rho_hat = the same over rho^2 along u x rho.
  const double k = kMu0 * current_a / (4.0 * std::numbers::pi) * (cos1 - cos2) / rho2;
  return {k * (u.y * rho.z - u.z * rho.y), k * (u.z * rho.x - u.x * rho.z),
          k * (u.x * rho.y - u.y * rho.x)};
}

Vec3 field_at(const Track& track, Vec3 point, double current_a) {
  Vec3 sum;
  for (const WireSegment& s : track.segments()) {
    const Vec3 b = segment_field(s, point, current_a);
    sum.x += b.x;
    sum.y += b.y;
    sum.z += b.z;
  }
  return sum;
}

}  // namespace world
