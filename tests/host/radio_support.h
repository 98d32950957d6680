// Radio messages as they go on the air, for the tests of the message layer, the variables and
// the emulator's radio tests: head (command, complement), payload, tail (complement, command).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace radio_test {

using Bytes = std::vector<uint8_t>;

inline Bytes message(uint8_t com, const Bytes& payload) {
  Bytes m(payload.size() + 4);
  m[0] = com;
  m[1] = static_cast<uint8_t>(0xFF - com);
  std::copy(payload.begin(), payload.end(), m.begin() + 2);
  m[payload.size() + 2] = static_cast<uint8_t>(0xFF - com);
  m[payload.size() + 3] = com;
  return m;
}

// A variable's payload: its index, then its value, 32-bit little-endian each.
inline Bytes var_payload(uint32_t index, uint32_t value) {
  Bytes b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(index >> (8 * i)));
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return b;
}

// Two line-sensor images' worth of bytes, each different from its neighbours.
inline Bytes ccd_payload() {
  Bytes p(256);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 5 + 3);
  return p;
}

}  // namespace radio_test
