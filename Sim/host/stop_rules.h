// How the host stops a firmware that does not return by itself. Every access, poll point and
// step of virtual time checks, in this order: a reset request of the chip (watchdog timeout,
// AIRCR) stops it with ChipReset; a power cut during a flash operation with PowerCut; reaching
// the time limit with TimeLimit. A poll point of the foreground loop counts a pass towards the
// pass limit (PassLimit). A fault hook's loop is stopped after its second pass inside catch_halt,
// and so is the firmware when the power fails there.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "chip.h"
#include "sim.h"
#include "sim_probe.h"

namespace sim {

class StopRules {
 public:
  explicit StopRules(Chip& chip) : chip_(chip) {}
  // The default time limit, no pass limit, no passes counted, not in a fault hook.
  void reset();

  // Throws the Stop that is due now, if any; calls the pause hook once the pause time is
  // reached (before the time limit is looked at). Called at every access and step: while the
  // chip raised no alert since the last full look and no deadline is reached, nothing is due.
  void check() {
    if (chip_.alerts() == seen_alerts_ && chip_.cycles() < deadline_) return;
    check_fully();
  }
  // Bus cycles until the time limit or the pause, at least 1: no step of virtual time goes past
  // either.
  uint64_t cycles_to_limit() const;

  // The time (seconds since reset) at which check() calls `hook`, once; clear_pause() forgets
  // it. The hook pauses the firmware run by run_firmware_ms (HostEngine).
  void set_pause(double seconds, std::function<void()> hook) {
    pause_at_ = seconds;
    pause_hook_ = std::move(hook);
    epoch_ = kStale;
    seen_alerts_ = kStale;
  }
  void clear_pause() {
    pause_hook_ = nullptr;
    epoch_ = kStale;
    seen_alerts_ = kStale;
  }

  double time_limit() const { return time_limit_; }
  void set_time_limit(double seconds) {
    time_limit_ = seconds;
    epoch_ = kStale;
    seen_alerts_ = kStale;
  }
  // Passes of the foreground loop from now on (0: no limit).
  void set_pass_limit(uint64_t passes) { pass_limit_ = passes == 0 ? 0 : passes_ + passes; }
  uint64_t passes() const { return passes_; }

  // A pass of the foreground loop.
  void foreground_pass();
  // A pass of a fault hook that never returns.
  void fault_loop_pass();
  // Runs fn; a fault hook's loop inside it halts after its second pass (sim::catch_halt).
  Halt catch_halt(const std::function<void()>& fn);

 private:
  [[noreturn]] void stop_for_time() const;
  [[noreturn]] void stop_for_power_cut() const;
  // The pause and the time limit as bus cycles: the first cycle at which the chip's time has
  // reached each, worked out again whenever the clocks or the times change, so that every
  // access and step compares two integers.
  void check_fully();
  void plan_deadlines() const;
  uint64_t first_cycle_at(double seconds) const;
  void deadline_reached();

  static constexpr uint64_t kStale = ~uint64_t{0};
  mutable uint64_t epoch_ = kStale;  // the chip's clock epoch the deadlines were worked out for
  mutable uint64_t limit_cycle_ = 0;
  mutable uint64_t pause_cycle_ = 0;  // kStale: no pause
  mutable uint64_t deadline_ = 0;     // the sooner of the two
  uint64_t seen_alerts_ = kStale;     // the chip's alerts at the last full look with none due

  Chip& chip_;
  double time_limit_ = kDefaultTimeLimit;
  uint64_t passes_ = 0;
  uint64_t pass_limit_ = 0;  // absolute pass count at which to stop; 0: none
  int halt_depth_ = 0;       // nesting of catch_halt
  int fault_passes_ = 0;
  bool in_fault_loop_ = false;
  double pause_at_ = 0;
  std::function<void()> pause_hook_;  // empty: no pause
};

}  // namespace sim
