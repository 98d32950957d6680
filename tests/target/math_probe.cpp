// Linked into a copy of the image only: calls the six float math functions so that the link
// keeps them, for the check that the image holds none of the C library's float math and for
// the report of their size. math_probe_run is a root of the link (--undefined).
#include "float_math.h"

volatile float math_probe_in[2];
volatile float math_probe_out[6];

extern "C" void math_probe_run() {
  const float y = math_probe_in[0];
  const float x = math_probe_in[1];
  math_probe_out[0] = fmath::sqrtf(x);
  math_probe_out[1] = fmath::sinf(x);
  math_probe_out[2] = fmath::cosf(x);
  math_probe_out[3] = fmath::atan2f(y, x);
  math_probe_out[4] = fmath::asinf(x);
  math_probe_out[5] = fmath::acosf(x);
}
