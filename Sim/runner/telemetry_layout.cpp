#include "telemetry_layout.h"

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "PC_Assistant.h"
#include "telemetry.h"

namespace runner {

namespace {

template <typename T>
constexpr const char* type_name() {
  if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, uint8>) {
    return "uint8";
  } else if constexpr (std::is_same_v<T, int8>) {
    return "int8";
  } else if constexpr (std::is_same_v<T, uint16>) {
    return "uint16";
  } else if constexpr (std::is_same_v<T, int16>) {
    return "int16";
  } else if constexpr (std::is_same_v<T, uint32>) {
    return "uint32";
  } else if constexpr (std::is_same_v<T, int32>) {
    return "int32";
  } else {
    static_assert(sizeof(T) == 0, "a field type the layout cannot name");
  }
}

// A JSON string of text that holds no quote, backslash or control character (the table's own).
std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

std::string telemetry_layout_json() {
  std::string out =
      "{\n  \"frame\": \"variable data\",\n  \"command\": " + std::to_string(kPcFrameVariables) +
      ",\n";
  out += "  \"size\": " + std::to_string(sizeof(TelemetryRecord)) + ",\n";
  out += "  \"byte_order\": \"little\",\n  \"fields\": [\n";
  bool first = true;
#define KEA_TELEMETRY_FIELD(type, name, unit, meaning)                              \
  out += std::string(first ? "" : ",\n") + "    {\"name\": " + quoted(#name) +      \
         ", \"type\": " + quoted(type_name<type>()) +                               \
         ", \"offset\": " + std::to_string(offsetof(TelemetryRecord, name)) +       \
         ", \"size\": " + std::to_string(sizeof(TelemetryRecord::name)) +           \
         ", \"unit\": " + quoted(unit) + ", \"meaning\": " + quoted(meaning) + "}"; \
  first = false;
  TELEMETRY_FIELDS(KEA_TELEMETRY_FIELD)
#undef KEA_TELEMETRY_FIELD
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace runner
