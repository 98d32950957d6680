#include "global_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace runner {

std::variant<GlobalValue, std::string> parse_global_text(std::string_view name,
                                                         sim::ElementKind kind, size_t element_size,
                                                         std::string_view text) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  const bool hex = digits.starts_with("0x") || digits.starts_with("0X");
  if (hex) digits.remove_prefix(2);
  // from_chars reads a sign of its own: one after the sign or the 0x is refused here.
  const bool signed_twice = digits.starts_with('-') || digits.starts_with('+');
  const char* const first = digits.data();
  const char* const last = digits.data() + digits.size();
  GlobalValue out;
  out.size = element_size;
  if (kind == sim::ElementKind::floating) {
    float v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (hex || signed_twice || ec != std::errc() || end != last || !std::isfinite(v)) {
      return std::string(name) + " is a float: \"" + std::string(text) + "\" is no finite float";
    }
    v = negative ? -v : v;
    std::memcpy(out.bytes, &v, sizeof v);
    out.number = static_cast<double>(v);
    return out;
  }
  const bool is_signed = kind == sim::ElementKind::signed_integer;
  const unsigned bits = static_cast<unsigned>(8 * element_size);
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(first, last, magnitude, hex ? 16 : 10);
  const long long low = is_signed ? -(1LL << (bits - 1)) : 0;
  const long long high = is_signed ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
  const bool parsed = !signed_twice && ec == std::errc() && end == last && first != last &&
                      magnitude <= static_cast<unsigned long long>(high) + (negative ? 1 : 0);
  const long long v =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (!parsed || v < low || v > high) {
    return std::string(name) + " is a " + std::to_string(bits) + "-bit integer: \"" +
           std::string(text) + "\" is no whole number " + std::to_string(low) + ".." +
           std::to_string(high);
  }
  std::memcpy(out.bytes, &v, element_size);
  out.number = static_cast<double>(v);
  return out;
}

}  // namespace runner
