// Host pointers as 32-bit target addresses. Firmware tables hold code and table addresses in
// 32-bit words (the resident service table, VTOR); on the host a pointer does not fit, so each
// one gets a token: an address where no module answers on the chip, handed out once per pointer.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class PointerTokens {
 public:
  // The token of a host pointer (0 for null), the same one every time.
  uint32_t token_of(uintptr_t pointer);
  // The pointer behind a token; sim::BusFault for an address that is none (a call or table
  // where the chip has no code).
  uintptr_t pointer_of(uint32_t token) const;

  static constexpr uint32_t kBase = 0x60000000u;  // no module answers there on the chip
  static constexpr uint32_t kStep = 0x100;        // keeps tokens valid VTOR values

 private:
  std::vector<uintptr_t> pointers_;
  std::map<uintptr_t, uint32_t> by_pointer_;
};

}  // namespace sim
