/*
 * Maps host pointers to 32-bit tokens and back: a pointer's place in pointers_ fixes its token, so
 * entries are only ever appended and tokens stay valid.
 */
#include "pointer_tokens.h"

#include <cstdio>

#include "sim_probe.h"

namespace sim {

uint32_t PointerTokens::token_of(uintptr_t pointer) {
  if (pointer == 0) return 0;
  const auto it = by_pointer_.find(pointer);
  if (it != by_pointer_.end()) return it->second;
  // The third distinct pointer, for instance, gets 0x60000000 + 2 * 0x100 = 0x60000200.
  const uint32_t token = kBase + static_cast<uint32_t>(pointers_.size()) * kStep;
  pointers_.push_back(pointer);
  by_pointer_.emplace(pointer, token);
  return token;
}

uintptr_t PointerTokens::pointer_of(uint32_t token) const {
  const uint32_t index = (token - kBase) / kStep;
  if (token < kBase || (token - kBase) % kStep != 0 || index >= pointers_.size()) {
    char what[96];
    std::snprintf(what, sizeof what, "call or table at 0x%08X: no code or table there", token);
    throw BusFault(what);
  }
  return pointers_[index];
}

}  // namespace sim
