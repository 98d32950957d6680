/*
 * Turns the raw 32 bits a GlobalReader returns into text or a double, as a float or a signed
 * integer by the reference's type.
 */
#include "globals.h"

#include <bit>
#include <cstdio>

namespace runner {

std::optional<double> global_value(const GlobalReader& read, const GlobalRef& ref) {
  // An empty reader counts as a missing variable; calling an empty std::function would throw.
  const std::optional<uint32_t> bits = read ? read(ref.name, ref.index) : std::nullopt;
  if (!bits) return std::nullopt;
  if (ref.type == GlobalType::float32) return static_cast<double>(std::bit_cast<float>(*bits));
  return static_cast<double>(static_cast<int32_t>(*bits));
}

std::string format_global(const GlobalReader& read, const GlobalRef& ref) {
  const std::optional<uint32_t> bits = read ? read(ref.name, ref.index) : std::nullopt;
  if (!bits) return {};
  char text[32];
  if (ref.type == GlobalType::float32) {
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(std::bit_cast<float>(*bits)));
  } else {
    // The bits are read as two's complement: 0xFFFFFFFF prints as -1.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int32_t>(*bits)));
  }
  return text;
}

}  // namespace runner
