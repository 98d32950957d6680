#include "vcd_probe.h"

#include <cmath>

#include "models.h"
#include "sim.h"
#include "simulator.h"

namespace runner {

VcdProbe::VcdProbe(std::ostream& out, const std::vector<int>& pins)
    : writer_(out), chip_(&sim::Simulator::current().chip()) {
  signal_of_pin_.assign(sim::Pins::kCount, -1);
  for (int pin : pins) {
    if (pin < 0 || pin >= sim::Pins::kCount || signal_of_pin_[static_cast<size_t>(pin)] >= 0) {
      continue;
    }
    signal_of_pin_[static_cast<size_t>(pin)] = writer_.add_wire(vcd_signal_name(pin));
  }
  static const char* const kDuty[4] = {"motor_right_fwd_duty", "motor_right_rev_duty",
                                       "motor_left_fwd_duty", "motor_left_rev_duty"};
  for (int ch = 0; ch < 4; ++ch) duty_[ch] = writer_.add_real(kDuty[ch]);
  writer_.begin();
  for (int pin = 0; pin < sim::Pins::kCount; ++pin) {
    if (signal_of_pin_[static_cast<size_t>(pin)] >= 0) update(pin);
  }
  listener_ = chip_->pins().add_level_listener([this](int pin, int, bool) { update(pin); });
}

VcdProbe::~VcdProbe() { chip_->pins().remove_level_listener(listener_); }

uint64_t VcdProbe::now_ns() const {
  // Rounded, since a truncated product could land one nanosecond short.
  return static_cast<uint64_t>(std::llround(chip_->seconds() * 1e9));
}

// The level a probe on the pin would see: what the chip drives, else what is driven from
// outside, else the pull-up's high, else a floating line.
void VcdProbe::update(int pin) {
  const int signal = signal_of_pin_[static_cast<size_t>(pin)];
  if (signal < 0) return;
  // A negative level means this source does not drive the pin; a 0 from the chip ends the search.
  int level = chip_->pin_driven(pin);
  if (level < 0) level = chip_->pins().external(pin);
  if (level < 0 && chip_->port().pull_up(pin)) level = 1;
  writer_.wire(signal, level, now_ns());
}

void VcdProbe::sample() {
  const double period = sim::ftm_period_counts(2);
  for (int ch = 0; ch < 4; ++ch) {
    // A period of 0 counts gives duty 0 instead of a division by zero; 250 of 1000 counts gives
    // 0.25.
    const double duty = period > 0 ? sim::ftm_duty_counts(2, ch) / period : 0.0;
    writer_.real(duty_[ch], duty, now_ns());
  }
}

void VcdProbe::finish() { writer_.end(now_ns()); }

}  // namespace runner
