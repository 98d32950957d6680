// The firmware's six float math functions with C linkage, by the bits of their arguments and
// results: tools/control_reference.py loads this library (ctypes) so that its reference of the
// control arithmetic calls the very sqrtf, sinf, cosf, atan2f, asinf and acosf the car runs, and
// nothing else of the firmware.
#include <bit>
#include <cstdint>

#include "float_math.h"

namespace {

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t to_bits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

extern "C" {

uint32_t control_reference_sqrtf(uint32_t x) { return to_bits(fmath::sqrtf(from_bits(x))); }
uint32_t control_reference_sinf(uint32_t x) { return to_bits(fmath::sinf(from_bits(x))); }
uint32_t control_reference_cosf(uint32_t x) { return to_bits(fmath::cosf(from_bits(x))); }
uint32_t control_reference_atan2f(uint32_t y, uint32_t x) {
  return to_bits(fmath::atan2f(from_bits(y), from_bits(x)));
}
uint32_t control_reference_asinf(uint32_t x) { return to_bits(fmath::asinf(from_bits(x))); }
uint32_t control_reference_acosf(uint32_t x) { return to_bits(fmath::acosf(from_bits(x))); }

}  // extern "C"
