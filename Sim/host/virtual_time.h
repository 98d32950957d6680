// Virtual time on the host engine. Firmware code takes no time by itself on the host: register
// accesses, poll points and delays spend bus cycles, and time runs in steps that end at every
// event of the chip's models, so that an interrupt is taken on time: after the access that made
// it due, or at the cycle its event falls due while the firmware waits.
#pragma once

#include <cstdint>

namespace sim {

class Chip;
class CoreState;
class StopRules;

class VirtualTime {
 public:
  VirtualTime(Chip& chip, CoreState& core, StopRules& stops)
      : chip_(chip), core_(core), stops_(stops) {}

  // `cycles` bus cycles of the code running now; time in handlers taken meanwhile is extra.
  void spend(uint64_t cycles);
  // Until the absolute bus cycle `end`; time spent in handlers counts towards it.
  void run_until(uint64_t end);
  // `seconds` from now, with the time limit extended for the span.
  void run_for(double seconds);
  // A delay of `core_cycles` core clock cycles.
  void delay_core_cycles(uint32_t core_cycles);

 private:
  // One step of at most `most` cycles, ending at the next event or the time limit; due
  // interrupts are taken and the stop rules checked after it. Returns its length.
  uint64_t step(uint64_t most);

  Chip& chip_;
  CoreState& core_;
  StopRules& stops_;
  uint64_t ratio_epoch_ = ~uint64_t{0};  // the clock epoch ratio_ was worked out for
  uint32_t ratio_ = 0;                   // core cycles per bus cycle when whole, else 0
};

}  // namespace sim
