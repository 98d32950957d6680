// The host engine's Cortex-M0+ core state: PRIMASK, the handlers running and the exceptions
// taken. An exception is taken by calling its handler from the active vector table natively, to
// its return; one that falls due while a handler runs preempts it when it is more urgent, or
// waits for the return and is tail-chained.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim.h"
#include "startup.h"

namespace sim {

class Chip;
class PointerTokens;

class CoreState {
 public:
  CoreState(Chip& chip, const PointerTokens& tokens) : chip_(chip), tokens_(tokens) {}
  // PRIMASK clear, no handler running, no exception taken.
  void reset();

  bool primask() const { return primask_; }
  void set_primask(bool primask) { primask_ = primask; }
  const std::vector<int>& active() const { return active_; }
  uint64_t taken(int exception) const;
  // Exceptions taken since reset, all together.
  uint64_t taken_total() const { return taken_total_; }
  // Called after every handler returns with its timing (sim::on_exception_return); while one is
  // set, take_interrupts notes when each request arrives. Kept across reset.
  void set_listener(ExceptionListener listener) { listener_ = std::move(listener); }

  // Takes every exception that is due now, most urgent first.
  void take_interrupts();

  static constexpr uint64_t kExceptionEntryCycles = 8;  // stacking and vector fetch (16 core)
  static constexpr uint64_t kExceptionExitCycles = 8;
  static constexpr int kExceptions = 48;

 private:
  int running_priority() const;
  const VectorEntry* vector_table() const;
  void run_handler(int exception);
  void note_requests();

  Chip& chip_;
  const PointerTokens& tokens_;
  bool primask_ = false;
  std::vector<int> active_;  // exception numbers of the running handlers, outermost first
  uint64_t taken_[kExceptions] = {};
  uint64_t taken_total_ = 0;
  ExceptionListener listener_;
  uint64_t seen_pending_ = 0;                // bits by exception number, as last noted
  uint64_t requested_at_[kExceptions] = {};  // bus cycle each pending request arrived
};

}  // namespace sim
