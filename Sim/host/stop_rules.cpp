#include "stop_rules.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "chip.h"
#include "models.h"

namespace sim {

namespace {

// Thrown by a fault hook's loop pass inside catch_halt once it has looped twice, and by a power
// cut there.
struct HaltCaught {};

}  // namespace

void StopRules::reset() {
  time_limit_ = kDefaultTimeLimit;
  passes_ = 0;
  pass_limit_ = 0;
  fault_passes_ = 0;
  in_fault_loop_ = false;
  pause_hook_ = nullptr;
  epoch_ = kStale;
  seen_alerts_ = kStale;
}

// The first bus cycle from now on whose time (Chip::seconds) is at least `seconds`: the cycles
// follow the clock set since the last change, so the search starts from the cycles that time is
// worth at that clock and steps to the exact one.
uint64_t StopRules::first_cycle_at(double seconds) const {
  const uint64_t now = chip_.cycles();
  if (chip_.seconds() >= seconds) return now;
  const double ahead = (seconds - chip_.seconds()) * chip_.clocks().bus;
  if (!(ahead < 1e18)) return kStale;  // beyond any run
  uint64_t c = now + static_cast<uint64_t>(ahead);
  while (c > now && chip_.seconds_at(c - 1) >= seconds) --c;
  while (chip_.seconds_at(c) < seconds) ++c;
  return c;
}

void StopRules::plan_deadlines() const {
  epoch_ = chip_.clock_epoch();
  limit_cycle_ = first_cycle_at(time_limit_);
  pause_cycle_ = pause_hook_ ? first_cycle_at(pause_at_) : kStale;
  deadline_ = std::min(limit_cycle_, pause_cycle_);
}

void StopRules::deadline_reached() {
  if (pause_hook_ && chip_.cycles() >= pause_cycle_) {
    const std::function<void()> hook = std::exchange(pause_hook_, nullptr);
    epoch_ = kStale;
    hook();
  }
  if (epoch_ != chip_.clock_epoch()) plan_deadlines();
  if (chip_.cycles() >= limit_cycle_) stop_for_time();
}

void StopRules::check_fully() {
  seen_alerts_ = kStale;
  if (!chip_.reset_request().empty()) throw ChipReset("chip reset: " + chip_.reset_request());
  if (chip_.ftmre().power_failed()) stop_for_power_cut();
  if (epoch_ != chip_.clock_epoch()) plan_deadlines();
  if (chip_.cycles() >= deadline_) deadline_reached();
  if (epoch_ != chip_.clock_epoch()) plan_deadlines();
  seen_alerts_ = chip_.alerts();
}

uint64_t StopRules::cycles_to_limit() const {
  if (epoch_ != chip_.clock_epoch()) plan_deadlines();
  const uint64_t now = chip_.cycles();
  return deadline_ > now ? deadline_ - now : 1;
}

void StopRules::stop_for_time() const {
  char what[160];
  std::snprintf(what, sizeof what, "virtual time limit of %.3f s reached%s", time_limit_,
                in_fault_loop_ ? " while the firmware looped in a fault hook" : "");
  std::string message = what;
  if (in_fault_loop_) {
    chip_.sync();
    message += "; UART0 sent: " + chip_.uart(0).sent();
  }
  throw TimeLimit(message);
}

// The power failed during a flash operation: the firmware stops where it is, as a fault hook's
// loop does inside catch_halt.
void StopRules::stop_for_power_cut() const {
  if (halt_depth_ > 0) throw HaltCaught{};
  const auto& ops = chip_.ftmre().operations();
  if (ops.empty()) throw PowerCut("power failed during a flash operation");
  char what[96];
  std::snprintf(what, sizeof what, "power failed during the flash %s at 0x%05X",
                ops.back().erase ? "erase" : "program", ops.back().address);
  throw PowerCut(what);
}

void StopRules::foreground_pass() {
  in_fault_loop_ = false;
  ++passes_;
  // A limit of 3 set after 5 passes is stored as 8, so the third pass from then throws.
  if (pass_limit_ != 0 && passes_ >= pass_limit_) {
    throw PassLimit("foreground loop pass limit reached");
  }
}

void StopRules::fault_loop_pass() {
  in_fault_loop_ = true;
  // Outside catch_halt nothing is counted, and the loop goes on until check() stops it.
  if (halt_depth_ > 0 && ++fault_passes_ >= 2) throw HaltCaught{};
}

Halt StopRules::catch_halt(const std::function<void()>& fn) {
  chip_.sync();
  UartModel& uart0 = chip_.uart(0);
  const size_t mark = uart0.sent().size();
  // A nested call counts its own passes; the outer count is put back on every way out.
  const int saved_passes = fault_passes_;
  ++halt_depth_;
  fault_passes_ = 0;
  bool halted = false;
  try {
    fn();
  } catch (const HaltCaught&) {
    halted = true;
  } catch (...) {
    --halt_depth_;
    fault_passes_ = saved_passes;
    throw;
  }
  --halt_depth_;
  fault_passes_ = saved_passes;
  in_fault_loop_ = false;
  chip_.sync();
  // With 10 bytes sent before fn and 14 after, the last 4 are returned; if the output has become
  // shorter than the mark, all of it is.
  const std::string sent = mark <= uart0.sent().size() ? uart0.sent().substr(mark) : uart0.sent();
  uart0.erase_sent(std::min(mark, uart0.sent().size()));
  return {halted, sent};
}

}  // namespace sim
