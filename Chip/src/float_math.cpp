// Single-precision math of the firmware: sqrtf, sinf, cosf, atan2f, asinf and acosf, one source
// for the flash image and the host build (see float_math.h for why).
//
// How. On the Cortex-M0+ a soft-float add costs 60-100 cycles and a multiply 80-120, while a
// 32x32->32 integer multiply costs one cycle. So these functions take the float apart and work in
// fixed point, with 64-bit products built from four (or, where a few units of error are scaled
// away, three) one-cycle multiplies: every step is integer arithmetic, exact and identical on
// both builds, and each result is rounded once, at the end, by round_to_float (ties to even,
// subnormals included). No float operation is used at all, so no float status or NaN payload can
// differ between the builds: NaN results are built from bits (a NaN argument comes back quieted,
// an invalid operation gives kDefaultNanBits). There is no division either, integer or float:
// quotients and square roots come from seed tables and Newton steps.
//
// Constants come from Chip/src/float_math_tables.h, written by tools/mathgen/mathgen.py
// (minimax fits, bits of 2/pi, seeds); its comments give the measured error of each fit.
//
// Error budgets, in short (details at each function): every function computes its result with
// a relative error below 2^-27 before the final rounding. The rounding adds half an ulp, so
// the result is the correctly rounded one or, when the exact value lies within 2^-27 relative
// of a rounding midpoint, its neighbour: never more than 1 float from the correctly rounded
// result, which is inside the bounds promised (sqrtf is exact, by an integer remainder test).
#include "float_math.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "float_math_tables.h"

namespace fmath {
namespace {

namespace tab = tables;

constexpr uint32_t kSignMask = 0x80000000u;
constexpr uint32_t kAbsMask = 0x7FFFFFFFu;
constexpr uint32_t kInfBits = 0x7F800000u;
constexpr uint32_t kQuietBit = 0x00400000u;
constexpr uint32_t kDefaultNanBits = 0x7FC00000u;
constexpr uint32_t kOneBits = 0x3F800000u;
constexpr uint32_t kFractionMask = 0x007FFFFFu;
constexpr uint32_t kHiddenBit = 0x00800000u;
// Below 2^-12, sin(x) = x - x^3/6 rounds to x, cos(x) = 1 - x^2/2 to 1 and asin(x) to x; below
// 2^-26, acos(x) = pi/2 - x rounds to the float nearest pi/2.
constexpr uint32_t kTwoToMinus12Bits = 0x39800000u;
constexpr uint32_t kTwoToMinus26Bits = 0x32800000u;

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t to_bits(float x) { return std::bit_cast<uint32_t>(x); }
float quieted(uint32_t nan_bits) { return from_bits(nan_bits | kQuietBit); }
float invalid() { return from_bits(kDefaultNanBits); }

// --- Integer helpers --------------------------------------------------------------------------

// The exact 32x32->64 product from four 32-bit multiplies of 16-bit halves. The Cortex-M0+
// multiplies only 32x32->32, and the compiler's 64-bit product is the generic 64x64 library
// routine, twice as long; the value is the same on both builds. Inlined: a call would cost a
// third as much again.
[[gnu::always_inline]] inline uint64_t mul_wide(uint32_t a, uint32_t b) {
  const uint32_t a_lo = a & 0xFFFFu;
  const uint32_t a_hi = a >> 16;
  const uint32_t b_lo = b & 0xFFFFu;
  const uint32_t b_hi = b >> 16;
  const uint32_t cross1 = a_hi * b_lo;
  const uint32_t cross = cross1 + a_lo * b_hi;
  uint32_t hi = a_hi * b_hi + (cross < cross1 ? 0x10000u : 0u);  // carry of the cross sum
  const uint32_t lo = a_lo * b_lo + (cross << 16);
  hi += (cross >> 16) + (lo < (cross << 16) ? 1u : 0u);
  return (uint64_t{hi} << 32) | lo;
}
// The exact product of a signed and an unsigned 32-bit number: a read as unsigned is a + 2^32
// when negative.
[[gnu::always_inline]] inline int64_t mul_wide_signed(int32_t a, uint32_t b) {
  const uint64_t product = mul_wide(uint32_t(a), b);
  return int64_t(a < 0 ? product - (uint64_t{b} << 32) : product);
}
// floor(a b / 2^32) for a signed a.
int32_t mul_hi_signed(int32_t a, uint32_t b) { return int32_t(mul_wide_signed(a, b) >> 32); }
// floor(a b / 2^32) or up to 2 less, from three one-cycle multiplies: the product of the low
// halves is left out and the two cross products are floored apart. For terms whose error is
// scaled down afterwards: inner polynomial steps, small corrections, first guesses.
int32_t mul_hi_rough(int32_t a, uint32_t b) {
  const int32_t a_hi = a >> 16;
  const uint32_t a_lo = uint32_t(a) & 0xFFFFu;
  const int32_t b_hi = int32_t(b >> 16);
  const int32_t b_lo = int32_t(b & 0xFFFFu);
  return a_hi * b_hi + ((a_hi * b_lo) >> 16) + int32_t((a_lo * uint32_t(b_hi)) >> 16);
}
uint32_t mul_hi_rough_unsigned(uint32_t a, uint32_t b) {
  const uint32_t a_hi = a >> 16;
  const uint32_t b_hi = b >> 16;
  return a_hi * b_hi + ((a_hi * (b & 0xFFFFu)) >> 16) + (((a & 0xFFFFu) * b_hi) >> 16);
}
// x j for j < 2^16 without the library call: two one-cycle multiplies.
uint64_t mul_small(uint32_t x, uint32_t j) {
  return (uint64_t{(x >> 16) * j} << 16) + (x & 0xFFFFu) * j;
}

// The top 32 bits of x != 0 shifted left until its leading one is bit 63, that shift, and whether
// nonzero bits were left below. One 32-bit count and shift: 64-bit ones are library calls.
struct Top32 {
  uint32_t mant;
  int shift;
  bool sticky;
};

Top32 top32(uint64_t x) {
  const uint32_t hi = uint32_t(x >> 32);
  const uint32_t lo = uint32_t(x);
  if (hi == 0) {
    const int shift = std::countl_zero(lo);
    return {lo << shift, 32 + shift, false};
  }
  const int shift = std::countl_zero(hi);
  if (shift == 0) return {hi, 0, lo != 0};
  return {(hi << shift) | (lo >> (32 - shift)), shift, (lo << shift) != 0};
}

// A positive number mant 2^exp with mant in [2^31, 2^32).
struct Scaled {
  uint32_t mant;
  int32_t exp;
};

// |x| as a Scaled, for the bits of a finite nonzero |x| (subnormals normalized).
Scaled unpack(uint32_t abs_bits) {
  const uint32_t biased = abs_bits >> 23;
  const uint32_t fraction = abs_bits & kFractionMask;
  if (biased == 0) {
    const int shift = std::countl_zero(fraction);
    return {fraction << shift, -149 - shift};
  }
  return {(fraction | kHiddenBit) << 8, int32_t(biased) - 158};
}

// The float nearest to +-mant 2^exp (mant != 0), ties to even. `sticky` tells that nonzero bits
// below mant were cut off. Subnormal and zero results are rounded correctly; the functions here
// never come near overflow.
float round_to_float(bool negative, int32_t exp, uint32_t mant, bool sticky) {
  const int shift = std::countl_zero(mant);
  mant <<= shift;
  int32_t biased = exp + 31 - shift + 127;  // biased exponent of the leading bit
  if (biased <= 0) {                        // below the normal range: align to 2^-149
    const int32_t extra = 1 - biased;
    if (extra >= 32) {
      sticky = true;
      mant = 0;
    } else {
      sticky = sticky || (mant << (32 - extra)) != 0;
      mant >>= extra;
    }
    biased = 1;
  }
  const uint32_t kept = mant >> 8;  // 24 bits with the leading one, fewer when subnormal
  const uint32_t rest = mant & 0xFFu;
  const bool up = rest > 0x80u || (rest == 0x80u && (sticky || (kept & 1u) != 0));
  // The leading one adds 1 to the exponent field; a carry out of the rounding moves it on.
  const uint32_t bits = (uint32_t(biased - 1) << 23) + kept + (up ? 1u : 0u);
  return from_bits(bits | (negative ? kSignMask : 0u));
}

float round_to_float(bool negative, int32_t exp, uint64_t mant) {
  const Top32 top = top32(mant);
  return round_to_float(negative, exp + 32 - top.shift, top.mant, top.sticky);
}

// --- Square root ------------------------------------------------------------------------------

// sqrt(w 2^32) for w in [2^30, 2^32), in [2^31, 2^32), within 5 units (2.2 measured).
//
// y0 ~ 1/sqrt(w/2^32) from the seed table, |1 - w y0^2| <= 2^-7.3, so y0 is within 2^-8.3. One
// Newton step for the reciprocal square root, y1 = y0 (1 + e/2) with e = 1 - w y0^2, done with
// one-cycle multiplies: e is small, so the low 32 bits of the product w y0^2 (in Q37) hold it
// exactly; w enters with 21 bits, so y1 is within 1.5 (2^-8.3)^2 + 2^-19 < 2^-15.4. Then
// s1 = w y1 (a rough product: it only starts the next step) and one Newton step on the root, s2 =
// s1 + (w 2^32 - s1^2) y1 / 2^33, with the remainder exact in 64 bits (under 2^50, as s1 is within
// 2^-15.4, so 32 bits after >> 20): the error left is s1's error squared over 2 s1 plus y1's error
// times the step, under 4.6 units, and the truncations add under 0.5.
uint32_t sqrt_q32(uint32_t w) {
  const uint32_t index = w < kSignMask ? (w >> 23) - 128u : (w >> 24);
  const uint32_t y0 = 256u + tab::kRsqrtSeed[index];      // Q8
  const int32_t e = int32_t(0u - (w >> 11) * (y0 * y0));  // Q37, wraps on purpose
  const uint32_t y1 = (y0 << 22) + uint32_t((int32_t(y0) * (e >> 9)) >> 7);  // Q30
  const uint32_t s1_quarter = mul_hi_rough_unsigned(w, y1);  // a first guess: rough is enough
  const uint32_t s1 = s1_quarter >= 0x40000000u ? 0xFFFFFFFFu : s1_quarter << 2;
  const int64_t remainder = int64_t((uint64_t{w} << 32) - mul_wide(s1, s1));
  const int64_t s2 = int64_t{s1} + (mul_wide_signed(int32_t(remainder >> 20), y1) >> 43);
  if (s2 < int64_t{kSignMask}) return kSignMask;
  return s2 > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : uint32_t(s2);
}

// --- Reduction of sinf/cosf -------------------------------------------------------------------

// |x| 2/pi = quadrant + f / 2^64 modulo 4, with f in [-2^63, 2^63), i.e. |x| = (quadrant + f)
// pi/2 modulo 2 pi and |f| <= 1/2 quadrant.
struct Reduced {
  uint32_t quadrant;
  int64_t f;
};

// Exact reduction of |x| = mant 2^exp (mant < 2^24) for any exponent. Bits of 2/pi of weight
// 2^(exp-2) and above only add multiples of 4 quadrants to |x| 2/pi, so a 96-bit window of 2/pi
// starting at bit exp-1 after the binary point gives |x| 2/pi modulo 4 in Q62: the window times
// mant is 120 bits, of which we keep bits 94..31 with three multiplies. Dropped: the bits of
// 2/pi past the window (below 2^-70) and the low half of the last product (below 2^-62). So f
// is too small by less than 2^-62 of a quadrant, which is below 2^-32 of |f|: over all floats,
// |f| >= 2^tab::kReductionWorstCaseLog2 (the generator's exact search).
Reduced reduce_quadrants(uint32_t mant, int32_t exp) {
  const uint32_t start = uint32_t(exp + 62);  // bit index in kTwoOverPi; exp >= -35 here
  const uint32_t word = start >> 5;
  const uint32_t shift = start & 31u;
  const auto window = [&](uint32_t k) {
    return (tab::kTwoOverPi[word + k] << shift) |
           ((tab::kTwoOverPi[word + k + 1] >> 1) >> (31 - shift));
  };
  const uint64_t y = (uint64_t{mant * window(0)} << 32) + mul_wide(mant, window(1)) +
                     (mul_wide(mant, window(2)) >> 32);
  const uint64_t fraction = y << 2;  // Q64 in [0, 1); from 1/2 up it belongs to the next quadrant
  return {uint32_t(y >> 62) + uint32_t(fraction >> 63), int64_t(fraction)};
}

// Horner in Q30 with u in Q32: p = c[n]; p = c[i] + floor(p u / 2^32). The inner steps use the
// rough product: their error of up to 2 units is multiplied by u <= 1/4 in each later step.
template <std::size_t N>
int32_t horner_q30(const int32_t (&coeffs)[N], uint32_t u) {
  int32_t p = coeffs[N - 1];
  for (std::size_t i = N - 1; i-- > 1;) p = coeffs[i] + mul_hi_rough(p, u);
  return coeffs[0] + mul_hi_signed(p, u);
}

// sin(x) or cos(x). cos(x) = sin(x + pi/2) is the sine one quadrant on. In each quadrant the
// result is +-sin(pi/2 f) = f S(f^2) or +-cos(pi/2 f) = C(f^2), |f| <= 1/2.
//
// Error budget: f is exact to 2^-32 relative (reduction above); u = f^2 in Q32 to 3 units
// (truncated |f|, rough square); S and C evaluate to 2^-29.7 and 2^-28.8 relative including the
// fit (generator), and change by at most 0.65 and 1.24 per unit of u (S >= 1.41, C >= 0.70), so
// u adds under 2^-29.6. sin: f S is one exact 64-bit product of f's 32-bit mantissa (2^-31) and
// S. Total under 2^-28 relative before the final rounding.
float sine_or_cosine(uint32_t bits, bool cosine) {
  const uint32_t abs_bits = bits & kAbsMask;
  if (abs_bits >= kInfBits) return abs_bits > kInfBits ? quieted(bits) : invalid();
  if (abs_bits < kTwoToMinus12Bits) return cosine ? from_bits(kOneBits) : from_bits(bits);

  const Reduced r =
      reduce_quadrants((abs_bits & kFractionMask) | kHiddenBit, int32_t(abs_bits >> 23) - 150);
  const uint32_t quadrant = r.quadrant + (cosine ? 1u : 0u);
  // sin(-x) = -sin(x); quadrants 2 and 3 negate.
  const bool negative = ((quadrant & 2u) != 0) != (!cosine && (bits & kSignMask) != 0);
  const uint64_t magnitude = r.f < 0 ? 0 - uint64_t(r.f) : uint64_t(r.f);  // |f| in Q64
  const uint32_t f_q32 = uint32_t(magnitude >> 32);
  const uint32_t u = mul_hi_rough_unsigned(f_q32, f_q32);  // f^2 in Q32, <= 1/4

  if ((quadrant & 1u) != 0) {
    return round_to_float(negative, -30, uint32_t(horner_q30(tab::kCos, u)), false);
  }
  const Top32 f = top32(magnitude);  // |f| >= 2^-30: the mantissa keeps 32 bits
  const uint64_t product = mul_wide(f.mant, uint32_t(horner_q30(tab::kSin, u)));
  return round_to_float(negative != (r.f < 0), -62 - f.shift, product);
}

// --- Arctangent -------------------------------------------------------------------------------

// The quotient n/d of two positive 32-bit normalized mantissas with n < d, in Q32 (so in
// [2^31, 2^32)), within 3.5 units (2.95 measured).
//
// r0 ~ 1/d from the seed table (|1 - d r0| <= 2^-8); one Newton step r1 = r0 (1 + e),
// e = 1 - d r0, with one-cycle multiplies (e is small, so the low 32 bits of the product in Q38
// hold it; d enters with 24 bits): r1 within 2^-16 + 2^-22. Then q1 = n r1 (a rough product, a
// first guess) and one correction
// with the exact remainder, q2 = q1 + (n - q1 d) r1 (n - q1 d is under 2^48 in Q63, so 32 bits
// after >> 31): the error left is q1's error times r1's, under 2^-31, and the truncations add
// under 2 units.
uint32_t quotient_q32(uint32_t n, uint32_t d) {
  const uint32_t r0 = tab::kReciprocalSeed[(d >> 24) & 0x7Fu];  // Q15
  const int32_t e = int32_t(0u - (d >> 8) * r0);                // Q38, wraps on purpose
  const uint32_t r1 = (r0 << 16) + uint32_t((int32_t(r0) * (e >> 15)) >> 7);  // Q31 of 1/d
  const uint32_t q1_quarter = mul_hi_rough_unsigned(n, r1);  // a first guess: rough is enough
  const uint32_t q1 = q1_quarter >= 0x40000000u ? 0xFFFFFFFFu : q1_quarter << 2;
  const int64_t remainder = int64_t((uint64_t{n} << 32) - mul_wide(q1, d));  // Q63 of n - q1 d
  const int64_t q2 = int64_t{q1} + (mul_wide_signed(int32_t(remainder >> 31), r1) >> 31);
  if (q2 < int64_t{kSignMask}) return kSignMask;
  return q2 > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : uint32_t(q2);
}

// The float nearest to +-theta or +-(pi - theta) (`reflect`), theta = atan(num/den) in
// [0, pi/2].
//
// With t = min/max of num and den in (0, 1] (swapping turns theta into pi/2 - atan(t)), j =
// round(16 t) taken from a seed reciprocal and c = j/16: atan(t) = atan(c) + atan(delta),
// delta = (t - c)/(1 + t c) = (16 a - j b) / (16 b + j a), |delta| <= 1/32 + 2^-7.4 < 0.039.
// Numerator and denominator are exact integers (64 bits), so delta keeps its relative precision
// however much 16 a - j b cancels. atan(delta) = delta (1 + u g(u)), u = delta^2, g a minimax
// line (generator).
//
// Error budget, relative: n and d cut to 32 bits (2^-31 each), the quotient (3.5 units of 2^-32
// on [1/2, 1): 3.5 2^-31), the fit and its evaluation (2^-35.6), the correction's rough product
// and the 32-bit result mantissa (2 2^-31): atan(delta) within 7.5 2^-31 = 2^-28.1. For j = 0
// and no swap or reflection that is the result. Otherwise atan(c) (Q62, exact to 2^-62) is
// added: j >= 1 only for t above 1/32 less the seed's error, so atan(t) > 0.030 while
// |atan(delta)| < 0.039, and the error of the sum stays below 1.3 7.5 2^-31; pi/2 - atan(t) and
// pi - theta are larger still. The inputs num, den carry their own relative error (none for
// atan2f; for asinf/acosf the square root, 5.5 2^-31), which passes to atan(t) at most one to
// one. Total under 15.3 2^-31 < 2^-27.
float angle_of(Scaled num, Scaled den, bool reflect, bool negative) {
  const bool swapped = num.exp > den.exp || (num.exp == den.exp && num.mant > den.mant);
  const Scaled a = swapped ? den : num;
  const Scaled b = swapped ? num : den;
  const uint32_t k = uint32_t(b.exp - a.exp);  // t in (2^-k-1, 2^-k+1)

  uint32_t j = 0;
  uint64_t n;
  uint64_t d;
  int32_t scale = 0;  // delta = +-n/d 2^scale
  bool delta_negative = false;
  if (k >= 6) {  // t < 1/32: j = 0, delta = t
    n = a.mant;
    d = b.mant;
    scale = -int32_t(k);
  } else {
    // 16 t from the seed reciprocal of b, within 2^-7.4 relative: good enough to choose j.
    const uint32_t ratio = (a.mant >> 16) * tab::kReciprocalSeed[(b.mant >> 24) & 0x7Fu];
    j = (ratio + (1u << (25 + k))) >> (26 + k);
    if (j > 16) j = 16;
    const uint64_t b_aligned = uint64_t{b.mant} << k;
    const int64_t numerator = int64_t(uint64_t{a.mant} << 4) - int64_t(mul_small(b.mant, j) << k);
    delta_negative = numerator < 0;
    n = delta_negative ? 0 - uint64_t(numerator) : uint64_t(numerator);
    d = (b_aligned << 4) + mul_small(a.mant, j);
  }

  int64_t atan_delta_q62 = 0;  // only used when atan(c) is added
  if (n != 0) {                // n = 0 when t is exactly j/16
    const Top32 n_top = top32(n);
    const Top32 d_top = top32(d);
    uint32_t n_mant = n_top.mant;
    const uint32_t d_mant = d_top.mant;
    int32_t exp = scale + d_top.shift - n_top.shift - 32;
    if (n_mant >= d_mant) {  // keep the quotient in [1/2, 1)
      n_mant >>= 1;
      exp += 1;
    }
    const uint32_t q = quotient_q32(n_mant, d_mant);  // |delta| = q 2^exp

    // The correction delta u g(u) is under 2^-11 delta, so its rough products (a few units of
    // 2^-32 in 2^-11) cost nothing. v = delta^2 2^9 in Q32 is q^2 2^(2 exp + 41), exp <= -36.
    const uint32_t square_hi = mul_hi_rough_unsigned(q, q);  // q^2 / 2^32
    const int32_t right = -(2 * exp + 73);                   // >= -1
    const uint32_t v = right < 0 ? square_hi << 1 : right >= 32 ? 0u : square_hi >> right;
    const int32_t g = tab::kAtanC1 + mul_hi_rough(tab::kAtanC2, v);  // Q31
    const int32_t excess = mul_hi_rough(g, v);  // (atan(delta)/delta - 1) 2^40, <= 0
    const uint32_t atan_mant = q + uint32_t(mul_hi_rough(excess, q) >> 8);

    if (j == 0 && !swapped && !reflect) return round_to_float(negative, exp, atan_mant, false);
    const int32_t q62_shift = exp + 62;  // <= 26
    const uint64_t atan_q62 = q62_shift >= 0    ? uint64_t{atan_mant} << q62_shift
                              : q62_shift > -64 ? uint64_t{atan_mant} >> -q62_shift
                                                : 0u;
    atan_delta_q62 = delta_negative ? -int64_t(atan_q62) : int64_t(atan_q62);
  }
  uint64_t theta = tab::kAtanSixteenths[j] + uint64_t(atan_delta_q62);
  if (swapped) theta = tab::kHalfPiQ62 - theta;
  if (reflect) theta = tab::kPiQ62 - theta;
  return round_to_float(negative, -62, theta);
}

// sqrt(1 - x^2) for 2^-26 <= |x| < 1. x in Q32 is exact from 2^-9 up, so 1 - x^2 is exact in
// Q64 where it cancels; below, its truncation changes 1 - x^2 by under 2^-31.
Scaled sqrt_one_minus_square(Scaled x) {
  const uint32_t x_q32 = x.mant >> -(x.exp + 32);
  const uint64_t rest = 0 - mul_wide(x_q32, x_q32);  // (1 - x^2) 2^64
  const Top32 top = top32(rest);
  const bool odd = (top.shift & 1) != 0;  // shift by an even count, so that the root halves it
  return {sqrt_q32(odd ? top.mant >> 1 : top.mant), -32 - (top.shift - (odd ? 1 : 0)) / 2};
}

}  // namespace

// Correctly rounded: x = w 2^e with w in [2^30, 2^32) and e even; root = floor(sqrt(w 2^16))
// (24 bits) is found from sqrt_q32 and corrected with the exact remainder w 2^16 - root^2,
// which fits 32 bits; it rounds up exactly when the remainder exceeds root (a tie would need
// w 2^16 = (root + 1/2)^2, impossible for an integer).
float sqrtf(float x) {
  const uint32_t bits = to_bits(x);
  if ((bits & kAbsMask) > kInfBits) return quieted(bits);
  if ((bits & kAbsMask) == 0 || bits == kInfBits) return x;  // +-0, +inf
  if ((bits & kSignMask) != 0) return invalid();

  Scaled m = unpack(bits);
  if ((m.exp & 1) != 0) {
    m.mant >>= 1;  // the low 8 bits are zero: exact
    m.exp += 1;
  }
  uint32_t root = sqrt_q32(m.mant) >> 8;
  int32_t remainder = int32_t((m.mant << 16) - root * root);  // exact modulo 2^32, and small
  while (remainder < 0) {
    --root;
    remainder += int32_t(2 * root + 1);
  }
  while (remainder > int32_t(2 * root)) {
    remainder -= int32_t(2 * root + 1);
    ++root;
  }
  if (remainder > int32_t(root)) ++root;
  // sqrt(x) = root 2^((e - 16)/2), root in [2^23, 2^24]; a carry to 2^24 moves the exponent.
  const int32_t exp = (m.exp - 16) / 2;
  return from_bits((uint32_t(exp + 150 - 1) << 23) + root);
}

float sinf(float x) { return sine_or_cosine(to_bits(x), false); }
float cosf(float x) { return sine_or_cosine(to_bits(x), true); }

// Annex F special cases first: NaN in, NaN out; on the x axis (y = 0, or x infinite and y
// finite) 0 or pi by the sign of x, -0 included; on the y axis (x = 0, or y infinite and x
// finite) pi/2; both infinite, pi/4 or 3pi/4. The sign of y is the sign of the result.
float atan2f(float y, float x) {
  const uint32_t y_bits = to_bits(y);
  const uint32_t x_bits = to_bits(x);
  const uint32_t y_abs = y_bits & kAbsMask;
  const uint32_t x_abs = x_bits & kAbsMask;
  if (y_abs > kInfBits) return quieted(y_bits);
  if (x_abs > kInfBits) return quieted(x_bits);
  const uint32_t sign = y_bits & kSignMask;
  const bool reflect = (x_bits & kSignMask) != 0;
  if (y_abs == 0 || (x_abs == kInfBits && y_abs != kInfBits)) {
    return from_bits((reflect ? tab::kPiBits : 0u) | sign);
  }
  if (x_abs == 0 || (y_abs == kInfBits && x_abs != kInfBits)) {
    return from_bits(tab::kHalfPiBits | sign);
  }
  if (y_abs == kInfBits) {  // and x infinite
    return from_bits((reflect ? tab::kThreeQuarterPiBits : tab::kQuarterPiBits) | sign);
  }
  return angle_of(unpack(y_abs), unpack(x_abs), reflect, sign != 0);
}

// asin(x) = atan2(|x|, sqrt(1 - x^2)) with the sign of x.
float asinf(float x) {
  const uint32_t bits = to_bits(x);
  const uint32_t abs_bits = bits & kAbsMask;
  if (abs_bits > kInfBits) return quieted(bits);
  if (abs_bits > kOneBits) return invalid();
  if (abs_bits < kTwoToMinus12Bits) return x;
  const uint32_t sign = bits & kSignMask;
  if (abs_bits == kOneBits) return from_bits(tab::kHalfPiBits | sign);
  const Scaled a = unpack(abs_bits);
  return angle_of(a, sqrt_one_minus_square(a), false, sign != 0);
}

// acos(x) = atan2(sqrt(1 - x^2), x).
float acosf(float x) {
  const uint32_t bits = to_bits(x);
  const uint32_t abs_bits = bits & kAbsMask;
  if (abs_bits > kInfBits) return quieted(bits);
  if (abs_bits > kOneBits) return invalid();
  const bool negative = (bits & kSignMask) != 0;
  if (abs_bits == kOneBits) return from_bits(negative ? tab::kPiBits : 0u);
  if (abs_bits < kTwoToMinus26Bits) return from_bits(tab::kHalfPiBits);
  const Scaled a = unpack(abs_bits);
  return angle_of(sqrt_one_minus_square(a), a, negative, false);
}

}  // namespace fmath
