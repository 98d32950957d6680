// What a person types on a terminal in raw mode, decoded into the car's menu keys: one scheme for
// every program that drives the menu from the keyboard (kea_sim --interactive and tavi_demo), so
// that a key means the same in both:
//
//   arrows (ESC [ A..D, ESC O A..D), w a s d     up, left, down, right
//   Enter (CR or LF)                             ok
//   Backspace (DEL or BS), Esc on its own        back
//   1..4                                         toggle switch 1..4 (the car's; the demo has none)
//   space                                        a cycle with no key (the demo; the car ignores it)
//   q, Ctrl-C                                    quit
//
// Letters in either case. q always quits, never goes back; every other byte is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace runner {

// The car's six keys, as the scenario library names them.
using CarKey = scenario::Key;

struct InputEvent {
  enum Kind { key, toggle_switch, idle, quit } kind;
  CarKey car_key = CarKey::ok;
  int switch_number = 0;
  bool operator==(const InputEvent&) const = default;
};

// An Esc at the end of what was read is taken as a lone Esc only when flush() is called (a
// terminal sends a sequence's bytes together, so the caller flushes once nothing more came).
class KeyDecoder {
 public:
  std::vector<InputEvent> feed(std::string_view bytes);
  std::vector<InputEvent> flush();
  // Whether bytes wait for the rest of a sequence (or for flush()).
  bool pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace runner
