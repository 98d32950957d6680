#include "virtual_time.h"

#include <algorithm>
#include <cmath>

#include "chip.h"
#include "core.h"
#include "stop_rules.h"

namespace sim {

uint64_t VirtualTime::step(uint64_t most) {
  const uint64_t n =
      std::max<uint64_t>(1, std::min({most, chip_.cycles_to_event(), stops_.cycles_to_limit()}));
  chip_.advance(n);
  core_.take_interrupts();
  stops_.check();
  return n;
}

// step() returns only its own length, so cycles that pass in handlers are not deducted here.
void VirtualTime::spend(uint64_t cycles) {
  stops_.check();
  while (cycles > 0) cycles -= step(cycles);
}

void VirtualTime::run_until(uint64_t end) {
  stops_.check();
  while (chip_.cycles() < end) step(end - chip_.cycles());
}

void VirtualTime::run_for(double seconds) {
  const double end = chip_.seconds() + seconds;
  const double saved_limit = stops_.time_limit();
  stops_.set_time_limit(std::max(saved_limit, end + kDefaultTimeLimit));
  // The destructor puts the limit back even when a Stop is thrown through this function.
  struct Restore {
    StopRules& stops;
    double limit;
    ~Restore() { stops.set_time_limit(limit); }
  } restore{stops_, saved_limit};
  core_.take_interrupts();
  // The tolerance keeps floating-point rounding from adding one more cycle at the end.
  while (chip_.seconds() < end - 1e-12) {
    run_until(chip_.cycles() +
              std::max<uint64_t>(1, chip_.seconds_to_cycles(end - chip_.seconds())));
  }
}

// Core cycles to bus cycles, rounded up: by the whole ratio of the two clocks when there is one
// (the same figure as the division gives, without it), else by the division.
void VirtualTime::delay_core_cycles(uint32_t core_cycles) {
  if (ratio_epoch_ != chip_.clock_epoch()) {
    const Clocks& clocks = chip_.clocks();
    const double ratio = clocks.core / clocks.bus;
    ratio_ =
        ratio >= 1 && ratio == std::floor(ratio) && ratio < 64 ? static_cast<uint32_t>(ratio) : 0;
    ratio_epoch_ = chip_.clock_epoch();
  }
  if (ratio_ != 0) {
    spend((uint64_t{core_cycles} + ratio_ - 1) / ratio_);
    return;
  }
  const Clocks& clocks = chip_.clocks();
  spend(static_cast<uint64_t>(std::ceil(core_cycles * clocks.bus / clocks.core)));
}

}  // namespace sim
