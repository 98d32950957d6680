#include "pins.h"

#include <algorithm>

namespace sim {

void Pins::reset() {
  // Written directly rather than through drive(), so no listener is called.
  for (auto& level : external_) level = -1;
}

int Pins::add_observer(std::function<void(int, int)> fn, const PinSet& pins) {
  observers_.push_back({next_id_, std::move(fn), pins});
  return next_id_++;
}

void Pins::remove_observer(int id) {
  std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void Pins::notify(int pin, int level) const {
  for (const auto& o : observers_) {
    if (o.pins[static_cast<size_t>(pin)]) o.fn(pin, level);
  }
  for (const auto& l : level_listeners_) l.fn(pin, level, true);
}

int Pins::add_level_listener(LevelListener fn) {
  level_listeners_.push_back({next_id_, std::move(fn)});
  return next_id_++;
}

void Pins::remove_level_listener(int id) {
  std::erase_if(level_listeners_, [id](const Listener& l) { return l.id == id; });
}

}  // namespace sim
