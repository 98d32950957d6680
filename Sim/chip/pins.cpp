#include "pins.h"

#include <algorithm>

namespace sim {

void Pins::reset() {
  for (auto& level : external_) level = -1;
}

int Pins::add_observer(std::function<void(int, int)> fn) {
  observers_.push_back({next_id_, std::move(fn)});
  return next_id_++;
}

void Pins::remove_observer(int id) {
  std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void Pins::notify(int pin, int level) const {
  for (const auto& o : observers_) o.fn(pin, level);
}

}  // namespace sim
