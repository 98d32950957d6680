#include "core.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "chip.h"
#include "pointer_tokens.h"
#include "sim_probe.h"

namespace sim {

void CoreState::reset() {
  primask_ = false;
  active_.clear();
  std::fill(std::begin(taken_), std::end(taken_), 0);
  taken_total_ = 0;
  seen_pending_ = 0;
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
  const uint64_t entered = chip_.cycles();
  const uint64_t bit = uint64_t{1} << exception;
  const uint64_t requested = (seen_pending_ & bit) != 0 ? requested_at_[exception] : entered;
  seen_pending_ &= ~bit;
  interrupts.enter(exception);
  active_.push_back(exception);
  ++taken_[exception];
  ++taken_total_;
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
  if (listener_) listener_({exception, std::min(requested, entered), entered, chip_.cycles()});
}

// Requests that arrived since the last look get the present cycle: steps of virtual time end at
// the models' events, so that is when a timer's flag was set.
void CoreState::note_requests() {
  const uint64_t pending = chip_.interrupts().pending_bits();
  uint64_t fresh = pending & ~seen_pending_;
  while (fresh != 0) {
    requested_at_[std::countr_zero(fresh)] = chip_.cycles();
    fresh &= fresh - 1;
  }
  seen_pending_ = pending;
}

void CoreState::take_interrupts() {
  if (chip_.interrupts().pending_bits() == 0) {  // nothing to take (the usual case)
    seen_pending_ = 0;
    return;
  }
  if (listener_) note_requests();
  for (;;) {
    const int exception = chip_.interrupts().next(primask_, running_priority());
    if (exception < 0) return;
    run_handler(exception);
  }
}

}  // namespace sim
