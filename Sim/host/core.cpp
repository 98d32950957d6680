#include "core.h"

#include <algorithm>
#include <cstdio>

#include "chip.h"
#include "pointer_tokens.h"
#include "sim_probe.h"

namespace sim {

void CoreState::reset() {
  primask_ = false;
  active_.clear();
  std::fill(std::begin(taken_), std::end(taken_), 0);
}

uint64_t CoreState::taken(int exception) const {
  return exception >= 0 && exception < kExceptions ? taken_[exception] : 0;
}

int CoreState::running_priority() const {
  int p = Interrupts::kThreadPriority;
  for (int e : active_) p = std::min(p, chip_.interrupts().priority(e));
  return p;
}

// VTOR 0 is flash address 0, where the image keeps its own table.
const VectorEntry* CoreState::vector_table() const {
  const uint32_t vtor = chip_.interrupts().vtor();
  if (vtor == 0) return __VECTOR_TABLE;
  return reinterpret_cast<const VectorEntry*>(tokens_.pointer_of(vtor));
}

// Runs the exception's handler from the vector table to its return.
void CoreState::run_handler(int exception) {
  const isr_handler_t handler = vector_table()[exception].handler;
  if (handler == nullptr) {
    char what[64];
    std::snprintf(what, sizeof what, "exception %d taken with no handler in the table", exception);
    throw BusFault(what);
  }
  Interrupts& interrupts = chip_.interrupts();
  interrupts.enter(exception);
  active_.push_back(exception);
  ++taken_[exception];
  struct Unwind {  // also when a Stop unwinds through the handler
    CoreState& core;
    Interrupts& interrupts;
    int exception;
    ~Unwind() {
      core.active_.pop_back();
      interrupts.leave(exception);
    }
  } unwind{*this, interrupts, exception};
  chip_.advance(kExceptionEntryCycles);
  handler();
  chip_.advance(kExceptionExitCycles);
}

void CoreState::take_interrupts() {
  for (;;) {
    const int exception = chip_.interrupts().next(primask_, running_priority());
    if (exception < 0) return;
    run_handler(exception);
  }
}

}  // namespace sim
