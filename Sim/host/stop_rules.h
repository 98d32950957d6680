// How the host stops a firmware that does not return by itself. Every access, poll point and
// step of virtual time checks, in this order: a reset request of the chip (watchdog timeout,
// AIRCR) stops it with ChipReset; a power cut during a flash operation with PowerCut; reaching
// the time limit with TimeLimit. A poll point of the foreground loop counts a pass towards the
// pass limit (PassLimit). A fault hook's loop is stopped after its second pass inside catch_halt,
// and so is the firmware when the power fails there.
#pragma once

#include <cstdint>
#include <functional>

#include "sim.h"
#include "sim_probe.h"

namespace sim {

class Chip;

class StopRules {
 public:
  explicit StopRules(Chip& chip) : chip_(chip) {}
  // The default time limit, no pass limit, no passes counted, not in a fault hook.
  void reset();

  // Throws the Stop that is due now, if any.
  void check();
  // Bus cycles until the time limit, at least 1: no step of virtual time goes past it.
  uint64_t cycles_to_limit() const;

  double time_limit() const { return time_limit_; }
  void set_time_limit(double seconds) { time_limit_ = seconds; }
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

  Chip& chip_;
  double time_limit_ = kDefaultTimeLimit;
  uint64_t passes_ = 0;
  uint64_t pass_limit_ = 0;  // absolute pass count at which to stop; 0: none
  int halt_depth_ = 0;       // nesting of catch_halt
  int fault_passes_ = 0;
  bool in_fault_loop_ = false;
};

}  // namespace sim
