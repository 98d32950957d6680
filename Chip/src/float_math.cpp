// Placeholder: forwards to the C library until the portable implementation lands.
#include "float_math.h"

#include <cmath>

namespace fmath {

float sqrtf(float x) { return std::sqrt(x); }
float sinf(float x) { return std::sin(x); }
float cosf(float x) { return std::cos(x); }
float atan2f(float y, float x) { return std::atan2(y, x); }
float asinf(float x) { return std::asin(x); }
float acosf(float x) { return std::acos(x); }

}  // namespace fmath
