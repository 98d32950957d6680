// The car's buzzer and LEDs as seen from outside: a recorder of the levels the chip drives on
// their pins, with the virtual time of every change, so that a test or the runner can ask when
// the buzzer sounded or fell silent.
#pragma once

#include <array>
#include <deque>

#include "board.h"
#include "sim_car.h"

namespace sim {

struct SignalWiring {
  int pin;
  int on_level;  // the level that sounds the buzzer or lights the LED
};

class CarSignals : public Device {
 public:
  // Most changes kept per signal; the oldest go first.
  static constexpr size_t kMaxChanges = 65536;

  // Signals by CarSignal.
  CarSignals(Chip& chip, const std::array<SignalWiring, kCarSignals>& wiring);
  ~CarSignals() override;

  // Nothing recorded; every signal off (the pins are inputs after reset).
  void power_on() override;

  const std::deque<SignalChange>& changes(CarSignal s) const { return at(s).changes; }
  bool on(CarSignal s) const { return at(s).on; }
  void clear();

 private:
  struct Track {
    bool on = false;
    std::deque<SignalChange> changes;
  };
  const Track& at(CarSignal s) const { return tracks_[static_cast<size_t>(s)]; }
  void on_pin(int pin, int level);

  Chip& chip_;
  std::array<SignalWiring, kCarSignals> wiring_;
  int observer_;
  std::array<Track, kCarSignals> tracks_{};
};

}  // namespace sim
