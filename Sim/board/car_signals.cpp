/*
 * Turns pin levels into a timed on/off history per signal: the pin observer calls on_pin, which
 * finds the pin in the wiring table and records real changes.
 */
#include "car_signals.h"

namespace sim {

namespace {

// By CarSignal.
constexpr std::array<SignalWiring, kCarSignals> kCarSignalWiring = {{
    {pin('D', 4), 1},  // buzzer
    {pin('G', 0), 0},  // LED0
    {pin('G', 1), 0},  // LED1
    {pin('G', 2), 0},  // LED2
    {pin('G', 3), 0},  // LED3
}};

}  // namespace

CarSignals::CarSignals(Chip& chip)
    : chip_(chip),
      observer_(chip.pins().add_observer([this](int pin, int level) { on_pin(pin, level); })) {}

CarSignals::~CarSignals() { chip_.pins().remove_observer(observer_); }

void CarSignals::power_on() { tracks_ = {}; }

// Keeps each on state, so the next level is still compared with the present one.
void CarSignals::clear() {
  for (Track& t : tracks_) t.changes.clear();
}

void CarSignals::on_pin(int pin, int level) {
  for (size_t i = 0; i < kCarSignalWiring.size(); ++i) {
    if (kCarSignalWiring[i].pin != pin) continue;
    Track& t = tracks_[i];
    // LED0 has on_level 0, so level 0 on PTG0 gives true.
    const bool on = level == kCarSignalWiring[i].on_level;
    // A repeated level adds no entry, so entries alternate between on and off.
    if (on == t.on) return;
    t.on = on;
    if (t.changes.size() == kMaxChanges) t.changes.pop_front();
    t.changes.push_back({.ms = chip_.seconds() * 1000.0, .on = on});
    return;
  }
}

}  // namespace sim
