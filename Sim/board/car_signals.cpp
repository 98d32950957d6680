#include "car_signals.h"

namespace sim {

namespace {

PinSet signal_pins(const std::array<SignalWiring, kCarSignals>& wiring) {
  PinSet pins;
  for (const SignalWiring& w : wiring) pins |= pin_set({w.pin});
  return pins;
}

}  // namespace

CarSignals::CarSignals(Chip& chip, const std::array<SignalWiring, kCarSignals>& wiring)
    : chip_(chip),
      wiring_(wiring),
      observer_(chip.pins().add_observer([this](int pin, int level) { on_pin(pin, level); },
                                         signal_pins(wiring))) {}

CarSignals::~CarSignals() { chip_.pins().remove_observer(observer_); }

void CarSignals::power_on() { tracks_ = {}; }

// Keeps each on state, so the next level is still compared with the present one.
void CarSignals::clear() {
  for (Track& t : tracks_) t.changes.clear();
}

void CarSignals::on_pin(int pin, int level) {
  for (size_t i = 0; i < wiring_.size(); ++i) {
    if (wiring_[i].pin != pin) continue;
    Track& t = tracks_[i];
    const bool on = level == wiring_[i].on_level;
    if (on == t.on) return;
    t.on = on;
    if (t.changes.size() == kMaxChanges) t.changes.pop_front();
    t.changes.push_back({.ms = chip_.seconds() * 1000.0, .on = on});
    return;
  }
}

}  // namespace sim
