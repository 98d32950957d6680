// Single-precision mathematical functions of the firmware, one implementation for both builds.
//
// The flash image and the host simulator must compute bit for bit the same results: the attitude
// correction is rate limited and the roundabout logic compares strictly, so a last-bit difference
// between the toolchain's libm and the host's libm would turn into a different car. These
// functions are therefore compiled from this one source on both sides and use only IEEE single
// precision arithmetic (and integer arithmetic), never the C library and never double: the
// KEA128 has no floating-point unit, and a soft double multiply costs about 290 core cycles.
//
// Accuracy, over the whole input range: sqrtf correctly rounded; sinf and cosf within 1 ulp and
// atan2f, asinf and acosf within 2 ulp of the correctly rounded result. NaN, infinities and
// signed zeros behave as the C standard gives them. Floating-point status flags and errno are not
// set. NaN results have the same bits on both builds: a NaN argument comes back quieted, an
// invalid operation (sqrtf(-1), sinf(inf), asinf(2), ...) gives the positive quiet NaN 0x7FC00000.
//
// The implementation (Chip/src/float_math.cpp) works in integer fixed point and rounds once;
// `make math-sweep` checks every float argument against long double references.
#pragma once

#include <cfloat>

// Both builds must evaluate float expressions in float: no excess precision.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must not carry excess precision");

namespace fmath {

float sqrtf(float x);
float sinf(float x);
float cosf(float x);
float atan2f(float y, float x);
float asinf(float x);
float acosf(float x);

}  // namespace fmath
