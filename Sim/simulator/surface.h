// What the units of the test surface share: the current simulator's chip, and changes from the
// board side made between two bus cycles.
#pragma once

#include "simulator.h"

namespace sim {

inline Chip& current_chip() { return Simulator::current().chip(); }

// The chip's models are brought up to the present first, and their next events planned again
// after the change.
template <typename Fn>
void on_board(Fn fn) {
  Chip& chip = current_chip();
  chip.sync();
  fn();
  chip.sync();
}

}  // namespace sim
