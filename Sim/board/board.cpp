#include "board.h"

namespace sim {

// Popping from the back fixes the reverse order, which the vector's own destructor does not
// guarantee.
Board::~Board() {
  while (!devices_.empty()) devices_.pop_back();
}

void Board::power_on() {
  for (const auto& device : devices_) device->power_on();
}

}  // namespace sim
