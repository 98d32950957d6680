// Reading the firmware's variables by name, whichever engine runs it: the host build reads its
// own globals, the emulated image reads its RAM at the symbol's address. The runner's units take
// this interface so that both give the same output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

enum class GlobalType { int32, float32 };

// A variable the runner shows: its name, the element of an array, and its type.
struct GlobalRef {
  std::string_view name;
  int index;
  GlobalType type;
};

// Reads the 32 bits of element `index` of the global `name`; nullopt when the firmware has no
// such variable.
using GlobalReader = std::function<std::optional<uint32_t>(std::string_view name, int index)>;

// The value as text: integers in decimal, floats with nine significant digits (every float
// reads back to the same bits), "" when the variable is missing.
std::string format_global(const GlobalReader& read, const GlobalRef& ref);
// The value as a double for status lines; nullopt when missing.
std::optional<double> global_value(const GlobalReader& read, const GlobalRef& ref);

}  // namespace runner
