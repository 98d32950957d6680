#!/usr/bin/env python3
"""Writes Chip/src/float_math_tables.h, the constants of the firmware's float math library.

    python3 tools/mathgen/mathgen.py           rewrite the header in the source tree
    python3 tools/mathgen/mathgen.py --check   fail if the header in the tree differs
    python3 tools/mathgen/mathgen.py --report  also print the fits and error bounds found

Everything is computed here with mpmath (exact integer arithmetic where it matters), nothing is
copied from another library:

- the bits of 2/pi for the exact argument reduction of sinf/cosf, and the smallest reduced
  argument |x mod pi/2| over all floats (an exact integer search per binade), which bounds the
  relative error that reduction can cause;
- minimax (Remez exchange) fits of sin(pi/2 f)/f and cos(pi/2 f) in u = f^2 on |f| <= 1/2, and of
  atan(d)/d - 1 in u = d^2 on |d| <= ATAN_DELTA_MAX, quantized to the fixed-point formats the C++
  evaluates them in; the error of the quantized polynomial and of its integer evaluation are
  measured on a dense grid;
- atan(j/16), pi/2 and pi in Q62, and the floats nearest pi, pi/2, pi/4 and 3pi/4;
- the seed tables of the integer reciprocal and reciprocal square root.

The table rows are laid out by the generator (clang-format is off for the file). Only mpmath (and the standard library)
is used.
"""

import argparse
import difflib
import pathlib
import sys

import mpmath
from mpmath import mp, mpf

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
OUTPUT = ROOT / "Chip" / "src" / "float_math_tables.h"
COMMAND = "python3 tools/mathgen/mathgen.py"

mp.prec = 512

# Formats shared with Chip/src/float_math.cpp; change both together.
SIN_DEGREE = 4  # S(u) = sin(pi/2 f)/f ~ sum S_i u^i, coefficients in Q30
COS_DEGREE = 5  # C(u) = cos(pi/2 f) ~ sum C_i u^i, coefficients in Q30
POLY_Q = 30
ATAN_DELTA_MAX = mpf("0.0390625")  # 5/128: |d| after the reduction by atan(j/16), with margin
ATAN_V_SHIFT = 9  # v = u * 2^9 is held in Q32 (u <= ATAN_DELTA_MAX^2 < 2^-9)
TWO_OVER_PI_WORDS = 9  # two zero words, then bits 1..224 of 2/pi
RECIP_SEED_BITS = 7  # index bits of the reciprocal seed table (d in [1, 2))
RSQRT_SEED_BITS = 7  # index bits per binade of the rsqrt seed table (w in [1/4, 1))


# --- Remez exchange ---------------------------------------------------------------------------


def remez(basis, target, weight, a, b, grid_points=3000, max_iterations=40):
    """Coefficients c minimizing max |weight(u) (target(u) - sum c_i basis_i(u))| on [a, b], and
    that maximum. Discrete exchange on a dense Chebyshev-spaced grid."""
    n = len(basis)
    grid = [a + (b - a) * (1 - mpmath.cos(mp.pi * i / (grid_points - 1))) / 2
            for i in range(grid_points)]
    f = [target(u) for u in grid]
    w = [weight(u) for u in grid]
    phi = [[g(u) for g in basis] for u in grid]
    # initial reference: n + 1 grid points near the Chebyshev extrema
    ref = [round((grid_points - 1) * k / n) for k in range(n + 1)]
    ref = [min(range(grid_points), key=lambda i: abs(grid[i] - (a + (b - a) * (
        1 - mpmath.cos(mp.pi * k / n)) / 2))) for k in range(n + 1)]
    coeffs = None
    for _ in range(max_iterations):
        matrix = mpmath.matrix(n + 1, n + 1)
        rhs = mpmath.matrix(n + 1, 1)
        for row, i in enumerate(ref):
            for col in range(n):
                matrix[row, col] = phi[i][col]
            matrix[row, n] = (-1) ** row / w[i]
            rhs[row] = f[i]
        solution = mpmath.lu_solve(matrix, rhs)
        coeffs = [solution[k] for k in range(n)]
        err = [w[i] * (f[i] - mpmath.fsum(c * p for c, p in zip(coeffs, phi[i])))
               for i in range(grid_points)]
        # one extremum per run of equal sign
        extrema = []
        for i, e in enumerate(err):
            if e == 0:
                continue
            if extrema and (err[extrema[-1]] > 0) == (e > 0):
                if abs(e) > abs(err[extrema[-1]]):
                    extrema[-1] = i
            else:
                extrema.append(i)
        while len(extrema) > n + 1:
            if abs(err[extrema[0]]) < abs(err[extrema[-1]]):
                extrema.pop(0)
            else:
                extrema.pop()
        if len(extrema) < n + 1:
            break
        levels = [abs(err[i]) for i in extrema]
        ref = extrema
        if max(levels) - min(levels) <= max(levels) * mpf("1e-9"):
            break
    return coeffs


def max_on_grid(fn, a, b, points):
    return max(abs(fn(a + (b - a) * mpf(i) / (points - 1))) for i in range(points))


# --- sin and cos of pi/2 f ---------------------------------------------------------------------

QUARTER = mpf(1) / 4


def sin_ratio(u):
    if u == 0:
        return mp.pi / 2
    r = mpmath.sqrt(u)
    return mpmath.sin(mp.pi / 2 * r) / r


def cos_value(u):
    return mpmath.cos(mp.pi / 2 * mpmath.sqrt(u))


def powers(degree, first=0):
    return [(lambda k: (lambda u: u ** k))(k) for k in range(first, degree + 1)]


def quantize(coeffs, q):
    return [int(mpmath.nint(c * 2 ** q)) for c in coeffs]


def mul_hi_rough(a, b):
    """The C++ mul_hi_rough: floor(a b / 2^32) less 0..2, the low halves' product left out."""
    a_hi, a_lo = a >> 16, a & 0xFFFF
    b_hi, b_lo = b >> 16, b & 0xFFFF
    return a_hi * b_hi + ((a_hi * b_lo) >> 16) + ((a_lo * b_hi) >> 16)


def horner_fixed(coeffs, u32):
    """The C++ evaluation: p = c_n; p = c_i + floor(p * u / 2^32), the inner steps rough."""
    p = coeffs[-1]
    for c in reversed(coeffs[1:-1]):
        p = c + mul_hi_rough(p, u32)
    return coeffs[0] + ((p * u32) >> 32)


def fit_trig(report):
    sin_c = remez(powers(SIN_DEGREE), sin_ratio, lambda u: 1 / sin_ratio(u), mpf(0), QUARTER)
    cos_c = remez(powers(COS_DEGREE), cos_value, lambda u: 1 / cos_value(u), mpf(0), QUARTER)
    sin_q = quantize(sin_c, POLY_Q)
    cos_q = quantize(cos_c, POLY_Q)
    scale = mpf(2) ** POLY_Q

    def poly(q, u):
        return mpmath.fsum(c * u ** k for k, c in enumerate(q)) / scale

    sin_err = max_on_grid(lambda u: poly(sin_q, u) / sin_ratio(u) - 1, mpf(0), QUARTER, 4001)
    cos_err = max_on_grid(lambda u: poly(cos_q, u) / cos_value(u) - 1, mpf(0), QUARTER, 4001)

    # the integer evaluation, u in Q32 as the C++ holds it
    def fixed_err(q, ref):
        worst = mpf(0)
        for i in range(4001):
            u32 = (2 ** 30 * i) // 4000
            u = mpf(u32) / 2 ** 32
            worst = max(worst, abs(mpf(horner_fixed(q, u32)) / scale / ref(u) - 1))
        return worst

    sin_fixed = fixed_err(sin_q, sin_ratio)
    cos_fixed = fixed_err(cos_q, cos_value)
    if report:
        print(f"sin: quantized relative error 2^{float(mpmath.log(sin_err, 2)):.2f}, "
              f"integer evaluation 2^{float(mpmath.log(sin_fixed, 2)):.2f}")
        print(f"cos: quantized relative error 2^{float(mpmath.log(cos_err, 2)):.2f}, "
              f"integer evaluation 2^{float(mpmath.log(cos_fixed, 2)):.2f}")
    return sin_q, cos_q, sin_fixed, cos_fixed


# --- atan of the reduced argument --------------------------------------------------------------


def atan_excess(u):
    """atan(d)/d - 1 for u = d^2."""
    if u == 0:
        return mpf(0)
    d = mpmath.sqrt(u)
    return mpmath.atan(d) / d - 1


def fit_atan(report):
    umax = ATAN_DELTA_MAX ** 2
    c = remez(powers(2, first=1), atan_excess, lambda u: 1 / (1 + atan_excess(u)), umax * 1e-6,
              umax)
    c1 = int(mpmath.nint(c[0] * 2 ** 31))
    c2 = int(mpmath.nint(c[1] * 2 ** (31 - ATAN_V_SHIFT)))

    # the C++ evaluation: v in Q32, g = c1 + c2 v / 2^32 in Q31, k = g v / 2^32 in Q31 is
    # (atan(d)/d - 1) * 2^(31 + 9), both products rough
    worst_poly = mpf(0)
    worst_fixed = mpf(0)
    for i in range(1, 4001):
        v32 = ((2 ** 32 - 1) * i * int(umax * 2 ** 40)) // (4000 * 2 ** 32)
        u = mpf(v32) / 2 ** (32 + ATAN_V_SHIFT)
        exact = 1 + atan_excess(u)
        poly = 1 + (mpf(c1) / 2 ** 31) * u + (mpf(c2) / 2 ** (31 - ATAN_V_SHIFT)) * u * u
        worst_poly = max(worst_poly, abs(poly / exact - 1))
        g = c1 + mul_hi_rough(c2, v32)
        k = mul_hi_rough(g, v32)
        fixed = 1 + mpf(k) / 2 ** (31 + ATAN_V_SHIFT)
        worst_fixed = max(worst_fixed, abs(fixed / exact - 1))
    if report:
        print(f"atan: quantized relative error 2^{float(mpmath.log(worst_poly, 2)):.2f}, "
              f"integer evaluation 2^{float(mpmath.log(worst_fixed, 2)):.2f}")
    return c1, c2, worst_fixed


# --- 2/pi and the worst case of the reduction --------------------------------------------------


def two_over_pi_words():
    """Two zero words, then the bits of 2/pi after the binary point, 32 to a word."""
    frac = 2 / mp.pi
    bits = int(mpmath.floor(frac * mpf(2) ** (32 * (TWO_OVER_PI_WORDS - 2))))
    words = [0, 0]
    for k in range(TWO_OVER_PI_WORDS - 2):
        shift = 32 * (TWO_OVER_PI_WORDS - 3 - k)
        words.append((bits >> shift) & 0xFFFFFFFF)
    return words


def floor_sum(n, m, a, b):
    """sum_{x=0}^{n-1} floor((a x + b) / m), for n, m > 0 and any integers a, b."""
    total = 0
    total += n * (n - 1) // 2 * (a // m)
    a %= m
    total += n * (b // m)
    b %= m
    while True:
        if a >= m:
            total += n * (n - 1) // 2 * (a // m)
            a %= m
        if b >= m:
            total += n * (b // m)
            b %= m
        y_max = a * n + b
        if y_max < m:
            return total
        n, b = divmod(y_max, m)
        m, a = a, m


def count_at_most(n, m, a, b, v):
    """How many x in [0, n) have (a x + b) mod m <= v."""
    return floor_sum(n, m, a, b) - floor_sum(n, m, a, b - v - 1)


def smallest_residue(n, m, a, b):
    """min over x in [0, n) of (a x + b) mod m, found by bisection on the count above."""
    lo, hi = 0, m - 1
    while lo < hi:
        mid = (lo + hi) // 2
        if count_at_most(n, m, a, b, mid) > 0:
            hi = mid
        else:
            lo = mid + 1
    return lo


def reduction_worst_case():
    """Smallest |f| = dist(x * 2/pi, Z) over all floats x >= 1/2, in units of a quadrant, and
    the exponent where it occurs. Exact: x = M 2^E with M in [2^23, 2^24); per E, the residues
    of M * (2^E 2/pi) modulo 1 are those of an integer linear function modulo 2^P."""
    worst, worst_e = None, None
    for e in range(-24, 105):
        p = e + 24 + 80  # bits of the residue kept: far below any distance that can occur
        modulus = 2 ** p
        a = int(mpmath.floor(2 / mp.pi * mpf(2) ** (e + p))) % modulus
        n = 2 ** 23
        b = (a * 2 ** 23) % modulus
        below = smallest_residue(n, modulus, a, b)
        above = smallest_residue(n, modulus, modulus - a, (modulus - b) % modulus)
        dist = mpf(min(below, above)) / modulus
        if worst is None or dist < worst:
            worst, worst_e = dist, e
    return worst, worst_e


# --- seeds -------------------------------------------------------------------------------------


def reciprocal_seeds():
    """r0 ~ 2^15 / d for d in [1, 2), one per 1/128; each balances 1 - d r0 at the ends of its
    segment. Returns the table and the largest |1 - d r0|."""
    table, worst = [], mpf(0)
    segments = 2 ** RECIP_SEED_BITS
    for i in range(segments):
        lo = 1 + mpf(i) / segments
        hi = 1 + mpf(i + 1) / segments
        r = int(mpmath.nint(2 * 2 ** 15 / (lo + hi)))
        table.append(r)
        for d in (lo, hi):
            worst = max(worst, abs(1 - d * r / mpf(2) ** 15))
    return table, worst


def rsqrt_seeds():
    """y0 ~ 2^8 / sqrt(w) for w in [1/4, 1), 128 segments per binade, stored as y0 - 256.
    Returns the table and the largest |1 - w y0^2|."""
    table, worst = [], mpf(0)
    segments = 2 ** RSQRT_SEED_BITS
    for base in (QUARTER, mpf(1) / 2):
        for i in range(segments):
            lo = base + base * i / segments
            hi = base + base * (i + 1) / segments
            y = int(mpmath.nint(2 ** 8 * mpmath.sqrt(2 / (lo + hi))))
            assert 256 <= y < 512
            table.append(y - 256)
            for w in (lo, hi):
                worst = max(worst, abs(1 - w * (mpf(y) / 2 ** 8) ** 2))
    return table, worst


# --- floats and fixed-point constants ----------------------------------------------------------


def nearest_float_bits(value):
    """Bits of the float nearest the positive value (round to nearest, ties to even)."""
    exponent = int(mpmath.floor(mpmath.log(value, 2)))
    if value < mpf(2) ** exponent:
        exponent -= 1
    if value >= mpf(2) ** (exponent + 1):
        exponent += 1
    scaled = value * mpf(2) ** (23 - exponent)
    mant = int(mpmath.floor(scaled))
    rest = scaled - mant
    if rest > 0.5 or (rest == 0.5 and mant % 2 == 1):
        mant += 1
    return ((exponent + 127 - 1) << 23) + mant


def q62(value):
    return int(mpmath.nint(value * mpf(2) ** 62))


# --- output ------------------------------------------------------------------------------------


def log2_text(x):
    return f"2^{float(mpmath.log(x, 2)):.1f}"


def words_text(values, fmt, per_line, indent="    "):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append(indent + ", ".join(fmt(v) for v in chunk) + ",")
    return "\n".join(lines)


def render(report):
    # The fits need far less precision than the bits of 2/pi.
    with mp.workprec(128):
        sin_q, cos_q, sin_fixed, cos_fixed = fit_trig(report)
        c1, c2, atan_fixed = fit_atan(report)
    words = two_over_pi_words()
    worst_f, worst_e = reduction_worst_case()
    recip, recip_err = reciprocal_seeds()
    rsqrt, rsqrt_err = rsqrt_seeds()
    if report:
        print(f"smallest reduced argument |f| = {mpmath.nstr(worst_f, 6)} ({log2_text(worst_f)})"
              f" quadrants, at exponent {worst_e}")
        print(f"reciprocal seed: |1 - d r0| <= {log2_text(recip_err)}")
        print(f"rsqrt seed: |1 - w y0^2| <= {log2_text(rsqrt_err)}")
    # the C++ relies on these
    assert rsqrt_err < mpf(2) ** -6 and recip_err < mpf(2) ** -7
    assert worst_f > mpf(2) ** -32

    atan_table = [q62(mpmath.atan(mpf(j) / 16)) for j in range(17)]
    hex32 = lambda v: f"0x{v:08X}u"  # noqa: E731
    hex64 = lambda v: f"0x{v:016X}ull"  # noqa: E731
    signed = lambda v: f"{v}"  # noqa: E731

    return f"""// Generated by {COMMAND}; do not edit. Constants of Chip/src/float_math.cpp.
//
// Fits are minimax (Remez exchange in mpmath), quantized to the formats the C++ evaluates them
// in; the errors quoted are measured by the generator on a dense grid, integer evaluation
// included.
#pragma once

#include <cstdint>

// The layout below is the generator's (one table row per line).
// clang-format off
namespace fmath::tables {{

// Bits of 2/pi for the reduction of sinf/cosf: two zero words (so that a window can start up
// to 64 bits before the binary point), then bits 1..{32 * (TWO_OVER_PI_WORDS - 2)} after it,
// most significant first.
// Over all floats |x| >= pi/4, x 2/pi is never closer than {log2_text(worst_f)} quadrant to an
// integer (at binary exponent {worst_e} of the mantissa's last bit; exact integer search).
inline constexpr uint32_t kTwoOverPi[{TWO_OVER_PI_WORDS}] = {{
{words_text(words, hex32, 4)}
}};
inline constexpr int kReductionWorstCaseLog2 = {int(mpmath.floor(mpmath.log(worst_f, 2)))};

// sin(pi/2 f) = f * S(f^2) for |f| <= 1/2, S(u) = sum kSin[i] u^i / 2^30 (u in Q32).
// Relative error of the integer evaluation: {log2_text(sin_fixed)}.
inline constexpr int32_t kSin[{len(sin_q)}] = {{{", ".join(signed(v) for v in sin_q)}}};

// cos(pi/2 f) = C(f^2) for |f| <= 1/2, C(u) = sum kCos[i] u^i / 2^30 (u in Q32).
// Relative error of the integer evaluation: {log2_text(cos_fixed)}.
inline constexpr int32_t kCos[{len(cos_q)}] = {{{", ".join(signed(v) for v in cos_q)}}};

// atan(d) = d (1 + u (kAtanC1 / 2^31 + kAtanC2 / 2^{31 - ATAN_V_SHIFT} u)) with u = d^2, for
// |d| <= {mpmath.nstr(ATAN_DELTA_MAX, 8)}; v = u 2^{ATAN_V_SHIFT} is held in Q32.
// Relative error of the integer evaluation: {log2_text(atan_fixed)}.
inline constexpr int32_t kAtanC1 = {c1};
inline constexpr int32_t kAtanC2 = {c2};
inline constexpr int kAtanVShift = {ATAN_V_SHIFT};

// atan(j/16) for j = 0..16, and pi/2 and pi, in Q62 (rounded to nearest).
inline constexpr uint64_t kAtanSixteenths[17] = {{
{words_text(atan_table, hex64, 3)}
}};
inline constexpr uint64_t kHalfPiQ62 = {hex64(q62(mp.pi / 2))};
inline constexpr uint64_t kPiQ62 = {hex64(q62(mp.pi))};

// The floats nearest pi, pi/2, pi/4 and 3pi/4.
inline constexpr uint32_t kPiBits = {hex32(nearest_float_bits(mp.pi))};
inline constexpr uint32_t kHalfPiBits = {hex32(nearest_float_bits(mp.pi / 2))};
inline constexpr uint32_t kQuarterPiBits = {hex32(nearest_float_bits(mp.pi / 4))};
inline constexpr uint32_t kThreeQuarterPiBits = {hex32(nearest_float_bits(3 * mp.pi / 4))};

// Reciprocal seeds: 2^15 / d for d in [1, 2), indexed by the {RECIP_SEED_BITS} bits after the
// leading one; |1 - d r0| <= {log2_text(recip_err)}.
inline constexpr uint16_t kReciprocalSeed[{len(recip)}] = {{
{words_text(recip, str, 12)}
}};

// Reciprocal square root seeds: 2^8 / sqrt(w) - 256 for w in [1/4, 1/2) (the first
// {2 ** RSQRT_SEED_BITS}) and [1/2, 1), indexed by the {RSQRT_SEED_BITS} bits after the leading one;
// |1 - w y0^2| <= {log2_text(rsqrt_err)}.
inline constexpr uint8_t kRsqrtSeed[{len(rsqrt)}] = {{
{words_text(rsqrt, str, 16)}
}};

}}  // namespace fmath::tables
// clang-format on
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the header in the tree")
    parser.add_argument("--report", action="store_true", help="print fits and error bounds")
    args = parser.parse_args()
    text = render(args.report)
    if args.check:
        current = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(
                current.splitlines(True), text.splitlines(True),
                str(OUTPUT.relative_to(ROOT)), "generated"))
            print(f"{OUTPUT.relative_to(ROOT)} is out of date: run {COMMAND}")
            return 1
        print(f"{OUTPUT.relative_to(ROOT)} matches the generator")
        return 0
    OUTPUT.write_text(text, encoding="utf-8")
    print(f"wrote {OUTPUT.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
