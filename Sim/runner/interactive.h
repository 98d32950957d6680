// The interactive mode's pieces that need no terminal: decoding what the keyboard sends into the
// car's keys, switches and quit, and the session that turns them into pin levels held long
// enough for the firmware's key scan (it samples every 100 ms, so a press is held 200 ms and
// the key stays released 100 ms before the next press of the queue goes down).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "car_board.h"
#include "globals.h"
#include "scenario.h"

namespace runner {

// The car's six keys and their wiring, as the scenario library names them.
using CarKey = scenario::Key;
using scenario::key_name;
// A key's pin on the car board.
constexpr int key_pin(CarKey key) { return sim::car_board::kKeyPins[static_cast<size_t>(key)]; }
// Switch 1..4's pin on the car board: on = low.
constexpr int switch_pin(int number) {
  return sim::car_board::kSwitchPins[static_cast<size_t>(number - 1)];
}

struct InputEvent {
  enum Kind { key, toggle_switch, quit } kind;
  CarKey car_key = CarKey::ok;
  int switch_number = 0;
  bool operator==(const InputEvent&) const = default;
};

// Bytes from a terminal in raw mode: arrows (ESC [ A..D, ESC O A..D), Enter (CR or LF) = ok,
// Backspace (DEL or BS) or a lone Esc = back, w/a/s/d, 1..4 toggle the switches, q or Ctrl-C
// quit. An Esc at the end of what was read is taken as a lone Esc only when flush() is called
// (the terminal sends a sequence's bytes together).
class KeyDecoder {
 public:
  std::vector<InputEvent> feed(std::string_view bytes);
  std::vector<InputEvent> flush();

 private:
  std::string pending_;
};

// Where the session puts its levels: the board's pins.
using PinDriver = std::function<void(int pin, int level)>;

class InteractiveSession {
 public:
  static constexpr double kHoldMs = 200;     // a press lasts this long
  static constexpr double kReleaseMs = 100;  // and the key stays up this long before the next

  explicit InteractiveSession(PinDriver drive) : drive_(std::move(drive)) {}
  // Every key up and every switch off (high).
  void start();
  // Events at virtual time `ms`: presses queue, switches toggle at once, quit ends the session.
  void handle(const std::vector<InputEvent>& events, double ms);
  // Applies what falls due by `ms`: releases and queued presses.
  void step(double ms);
  bool quit() const { return quit_; }
  bool switch_on(int number) const { return switches_[number - 1]; }
  size_t queued() const { return queue_.size(); }
  // The key held down now, or nullptr.
  const char* held() const { return holding_ ? key_name(held_key_) : nullptr; }

 private:
  PinDriver drive_;
  std::deque<CarKey> queue_;
  bool holding_ = false;
  CarKey held_key_ = CarKey::ok;
  double release_at_ = 0;
  double next_press_at_ = 0;
  bool switches_[4] = {};
  bool quit_ = false;
};

// The line under the panel: virtual time, flag_run, tilt, the roundabout state, the gains, the
// switches and the key held.
std::string status_line(double ms, const GlobalReader& read, const InteractiveSession& session);

}  // namespace runner
