// The interactive mode's pieces that need no terminal: the session that turns the keyboard's keys
// (keyboard.h) into pin levels held long enough for the firmware's key scan (it samples every
// 100 ms, so a press is held 200 ms and the key stays released 100 ms before the next press of
// the queue goes down), and the screen's text: the panel, the status lines, the world's line.
//
// The screen fits a terminal of 80 columns and 24 lines. The 128 x 64 panel is drawn in Braille
// patterns (U+2800..U+28FF), each character cell a block of 2 x 4 pixels: 64 columns by 16 lines,
// 66 x 18 with its frame. Half blocks (1 x 2 pixels a cell) would need 128 columns and 32 lines,
// quadrant blocks (2 x 2) 64 columns but 32 lines, sextants (2 x 3) 22 lines and are missing from
// many fonts: only Braille's 2 x 4 leaves the 6 lines under the panel that the status, the
// world, UART0 and the keys' help take. The panel's 6 x 8 characters become 3 x 2 cells, which
// stay readable. Every pixel has a dot of its own, so the picture is exact.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "car_board.h"
#include "globals.h"
#include "keyboard.h"
#include "scenario.h"

namespace world {
struct WorldSample;
struct LapSummary;
}  // namespace world

namespace runner {

using scenario::key_name;
// A key's pin on the car board.
constexpr int key_pin(CarKey key) { return sim::car_board::kKeyPins[static_cast<size_t>(key)]; }
// Switch 1..4's pin on the car board: on = low.
constexpr int switch_pin(int number) {
  return sim::car_board::kSwitchPins[static_cast<size_t>(number - 1)];
}

// Where the session puts its levels: the board's pins.
using PinDriver = std::function<void(int pin, int level)>;

// The keys a person types, and the scenario's presses: the scenario presses its keys until the
// person's first key, which takes the keys over. From then on the scenario's presses and
// releases are dropped (on_take_over tells the run to), so that the two never press the keys at
// once and the person's presses land on the rows they see.
class InteractiveSession {
 public:
  static constexpr double kHoldMs = 200;     // a press lasts this long
  static constexpr double kReleaseMs = 100;  // and the key stays up this long before the next

  explicit InteractiveSession(PinDriver drive, std::function<void()> on_take_over = {})
      : drive_(std::move(drive)), on_take_over_(std::move(on_take_over)) {}
  // Every key up and every switch off (high).
  void start();
  // Events at virtual time `ms`: presses queue, switches toggle at once, quit ends the session.
  // The first key press takes the keys over: every key goes up (the scenario may have held one
  // down, and its release will not come) and the press follows kReleaseMs later.
  void handle(const std::vector<InputEvent>& events, double ms);
  // Applies what falls due by `ms`: releases and queued presses.
  void step(double ms);
  bool quit() const { return quit_; }
  bool taken_over() const { return taken_over_; }
  bool switch_on(int number) const { return switches_[number - 1]; }
  size_t queued() const { return queue_.size(); }
  // The key held down now, or nullptr.
  const char* held() const { return holding_ ? key_name(held_key_) : nullptr; }

 private:
  PinDriver drive_;
  std::function<void()> on_take_over_;
  std::deque<CarKey> queue_;
  bool holding_ = false;
  CarKey held_key_ = CarKey::ok;
  double release_at_ = 0;
  double next_press_at_ = 0;
  bool switches_[4] = {};
  bool quit_ = false;
  bool taken_over_ = false;
};

// ---- The screen ---------------------------------------------------------------------------
constexpr int kTerminalColumns = 80;
constexpr int kTerminalLines = 24;
// Pixels a Braille cell shows.
constexpr int kCellColumns = 2;
constexpr int kCellRows = 4;

// Whether the pixel at (column, row) is lit.
using PixelSource = std::function<bool(int column, int row)>;

// A picture of columns x rows pixels as lines of Braille cells in a frame of '+', '-' and '|':
// (columns / 2 + 2) characters by (rows / 4 + 2) lines (a partial cell's missing pixels are off).
std::vector<std::string> braille_picture(const PixelSource& lit, int columns, int rows);
// The Braille cell (U+2800 + dots) for a 2 x 4 block; bit (column, row) set = dot raised.
std::string braille_cell(uint8_t dots);
// The dots' bit of the pixel at (column 0..1, row 0..3) of a cell, as Unicode numbers them.
constexpr uint8_t braille_dot(int column, int row) {
  constexpr uint8_t kDots[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  return kDots[column][row];
}

// The columns a line takes on the terminal: one for each printable ASCII character, Braille cell
// or other byte (which fit_line shows as '.').
size_t display_width(std::string_view line);
// The line cut to at most `columns` characters; bytes that are not printable ASCII or whole
// Braille cells become '.' (UART0 sends what the firmware sends, telemetry records included).
std::string fit_line(std::string_view line, size_t columns = kTerminalColumns);

// The lines under the panel: virtual time, flag_run, tilt, the roundabout state, the switches,
// the key held and whose keys play; then the gains.
std::vector<std::string> status_lines(double ms, const GlobalReader& read,
                                      const InteractiveSession& session);
// The car in its world: position, speed, distance from the wire, laps, falls, and fallen, held by
// the hand or the ring it is on.
std::string world_line(const world::WorldSample& sample, const world::LapSummary& summary);

}  // namespace runner
