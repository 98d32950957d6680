// Records chosen pins of the current simulator's chip into a value-change dump as they change,
// each edge at its own virtual time, and the motors' PWM duty (which the model keeps as a
// register, not as edges) whenever sample() is called.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "vcd.h"

namespace sim {
class Pins;
class Chip;
}  // namespace sim

namespace runner {

class VcdProbe {
 public:
  // Writes the dump to `out`. Watches the chip of the simulator current now.
  VcdProbe(std::ostream& out, const std::vector<int>& pins);
  ~VcdProbe();
  VcdProbe(const VcdProbe&) = delete;
  VcdProbe& operator=(const VcdProbe&) = delete;
  // The duty of FTM2's four channels (the motors) as a share of the period.
  void sample();
  // The final time stamp; the file is complete after it.
  void finish();
  size_t changes() const { return writer_.changes(); }

 private:
  void update(int pin);
  uint64_t now_ns() const;
  VcdWriter writer_;
  sim::Chip* chip_;
  int listener_ = 0;
  std::vector<int> signal_of_pin_;
  int duty_[4] = {};
};

}  // namespace runner
