#include "wire_field.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

#if defined(__x86_64__)
// Four points side by side, where the processor has AVX (chosen when the program runs): the same
// operations lane by lane (no fused multiply-add: AVX alone has none, and the build forbids
// contracting them).
__attribute__((target("avx"))) void quad_fields(const Track& track, const Vec3* p, double current_a,
                                                Vec3* b) {
  const __m256d px = _mm256_set_pd(p[3].x, p[2].x, p[1].x, p[0].x);
  const __m256d py = _mm256_set_pd(p[3].y, p[2].y, p[1].y, p[0].y);
  const __m256d pz = _mm256_set_pd(p[3].z, p[2].z, p[1].z, p[0].z);
  const __m256d min_rho2 = _mm256_set1_pd(kMinRhoSquared);
  const __m256d scale = _mm256_set1_pd(kMu0 * current_a / (4.0 * std::numbers::pi));
  __m256d sx = _mm256_setzero_pd(), sy = _mm256_setzero_pd(), sz = _mm256_setzero_pd();
  for (const WireSegment& seg : track.segments()) {
    const __m256d ux = _mm256_set1_pd(seg.direction.x), uy = _mm256_set1_pd(seg.direction.y),
                  uz = _mm256_set1_pd(seg.direction.z);
    const __m256d ax = _mm256_sub_pd(px, _mm256_set1_pd(seg.from.x));
    const __m256d ay = _mm256_sub_pd(py, _mm256_set1_pd(seg.from.y));
    const __m256d az = _mm256_sub_pd(pz, _mm256_set1_pd(seg.from.z));
    const __m256d along = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, ux), _mm256_mul_pd(ay, uy)),
                                        _mm256_mul_pd(az, uz));
    const __m256d rx = _mm256_sub_pd(ax, _mm256_mul_pd(along, ux));
    const __m256d ry = _mm256_sub_pd(ay, _mm256_mul_pd(along, uy));
    const __m256d rz = _mm256_sub_pd(az, _mm256_mul_pd(along, uz));
    const __m256d rho2 =
        _mm256_max_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(rx, rx), _mm256_mul_pd(ry, ry)),
                                    _mm256_mul_pd(rz, rz)),
                      min_rho2);
    const __m256d past_end = _mm256_sub_pd(along, _mm256_set1_pd(seg.length));
    const __m256d cos1 =
        _mm256_div_pd(along, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(along, along), rho2)));
    const __m256d cos2 = _mm256_div_pd(
        past_end, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(past_end, past_end), rho2)));
    const __m256d k = _mm256_div_pd(_mm256_mul_pd(scale, _mm256_sub_pd(cos1, cos2)), rho2);
    sx = _mm256_add_pd(
        sx, _mm256_mul_pd(k, _mm256_sub_pd(_mm256_mul_pd(uy, rz), _mm256_mul_pd(uz, ry))));
    sy = _mm256_add_pd(
        sy, _mm256_mul_pd(k, _mm256_sub_pd(_mm256_mul_pd(uz, rx), _mm256_mul_pd(ux, rz))));
    sz = _mm256_add_pd(
        sz, _mm256_mul_pd(k, _mm256_sub_pd(_mm256_mul_pd(ux, ry), _mm256_mul_pd(uy, rx))));
  }
  alignas(32) double x[4], y[4], z[4];
  _mm256_store_pd(x, sx);
  _mm256_store_pd(y, sy);
  _mm256_store_pd(z, sz);
  for (int i = 0; i < 4; ++i) b[i] = {x[i], y[i], z[i]};
}

bool has_avx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

}  // namespace

void fields_at(const Track& track, const Vec3* points, size_t count, Vec3* out, double current_a) {
  size_t i = 0;
#if defined(__x86_64__)
  if (has_avx()) {
    for (; i + 3 < count; i += 4) quad_fields(track, points + i, current_a, out + i);
  }
#endif
  for (; i < count; ++i) out[i] = field_at(track, points[i], current_a);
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
