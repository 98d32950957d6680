// A firmware global's value read from the text a scenario's set line, --set or the dashboard's
// set command gives: the one reading of that text, by the global's element kind and width.
// Nothing here touches the simulator, so the dashboard's fuzzer reads values as the run does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "firmware_symbols.h"

namespace runner {

struct GlobalValue {
  double number = 0;      // the value read (exact for every integer of 32 bits or fewer)
  uint8_t bytes[8] = {};  // as the global holds it, little-endian (as on both engines)
  size_t size = 0;        // bytes of it to write
};

// `text` as one element of `kind` and `element_size` bytes (at most 4): an optional sign, then a
// decimal number, or for an integer a 0x one; an integer within its width, a float finite.
// Returns the value, or why not (naming `name`).
std::variant<GlobalValue, std::string> parse_global_text(std::string_view name,
                                                         sim::ElementKind kind, size_t element_size,
                                                         std::string_view text);

}  // namespace runner
