// The telemetry frames in a byte stream from UART0 (App/Inc/telemetry.h): 0x03 0xFC, the record,
// 0xFC 0x03.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "telemetry.h"

namespace test {

constexpr size_t kTelemetryFrame = 4 + sizeof(TelemetryRecord);

inline std::vector<TelemetryRecord> telemetry_frames(const std::string& bytes) {
  std::vector<TelemetryRecord> out;
  for (size_t i = 0; i + kTelemetryFrame <= bytes.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + i);
    if (b[0] == 0x03 && b[1] == 0xFC && b[kTelemetryFrame - 2] == 0xFC &&
        b[kTelemetryFrame - 1] == 0x03) {
      TelemetryRecord r;
      std::memcpy(&r, b + 2, sizeof r);
      out.push_back(r);
      i += kTelemetryFrame;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace test
