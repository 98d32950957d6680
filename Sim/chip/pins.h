// The chip's pins as the board sees them: the level driven onto each from outside, observers of
// the levels the chip drives, and the models that sample a pin's outside level.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "instances.h"

namespace sim {

// The pins an observer hears of.
using PinSet = std::bitset<kPinCount>;
inline PinSet pin_set(std::initializer_list<int> pins) {
  PinSet set;
  for (const int pin : pins) {
    if (pin >= 0 && pin < kPinCount) set.set(static_cast<size_t>(pin));
  }
  return set;
}

class Pins {
 public:
  static constexpr int kCount = kPinCount;
  void reset();  // nothing driven from outside
  void drive(int pin, int level) {
    const int before = external_[static_cast<size_t>(pin)];
    external_[static_cast<size_t>(pin)] = static_cast<int8_t>(level);
    if (before != level) {
      for (const auto& listener : input_listeners_) listener(pin, before);
      for (const auto& l : level_listeners_) l.fn(pin, level, false);
    }
  }
  int external(int pin) const { return external_[static_cast<size_t>(pin)]; }  // -1: undriven

  // fn(pin, level) for each change of a level the chip drives on one of `pins` (every pin unless
  // said): a device hears only of its own lines.
  int add_observer(std::function<void(int, int)> fn, const PinSet& pins = PinSet().set());
  void remove_observer(int id);
  void notify(int pin, int level) const;
  bool observed() const { return !observers_.empty() || !level_listeners_.empty(); }
  // Models that sample a pin's external level (timer capture, clock inputs) hear of each change:
  // fn(pin, previous level), -1 when it was undriven. Kept across reset.
  void add_input_listener(std::function<void(int, int)> fn) {
    input_listeners_.push_back(std::move(fn));
  }

  // Hears every change of a pin from either side, as it happens (so a listener that reads the
  // virtual time gets the edge's time): fn(pin, level, true) when the level the chip drives
  // changes (as observers hear it), fn(pin, level, false) when the level driven from outside
  // changes (-1: no longer driven). Kept across reset; remove_level_listener takes it away.
  using LevelListener = std::function<void(int pin, int level, bool from_chip)>;
  int add_level_listener(LevelListener fn);
  void remove_level_listener(int id);

 private:
  int8_t external_[kCount] = {};
  struct Listener {
    int id;
    LevelListener fn;
  };
  std::vector<Listener> level_listeners_;
  struct Observer {
    int id;
    std::function<void(int, int)> fn;
    PinSet pins;
  };
  std::vector<Observer> observers_;
  int next_id_ = 1;
  std::vector<std::function<void(int, int)>> input_listeners_;
};

}  // namespace sim
