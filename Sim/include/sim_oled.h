// The OLED panel on the simulated board: a model of its SSD1306-type controller on the 4-wire
// serial link (clock PTE1, data PTG0, reset PTG1, data/command PTG2, chip select PTG3) and of
// the 128 x 64 glass. The car board has it from the simulator's making on, so it watches the
// pins from program start; it comes back to its power-on state at every sim::reset().
// sim::oled_gddram() (sim.h) is its display RAM. These functions reach the panel of the current
// simulator's board; one without a panel throws sim::Error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kOledColumns = 128;
constexpr int kOledRows = 64;

// One byte the controller took from the link.
struct OledByte {
  bool data;  // the data/command line at the byte's eighth rising clock edge: true = data
  uint8_t value;
  bool operator==(const OledByte&) const = default;
};
// Every byte taken since power-on reset or the last oled_link_clear(), in order.
const std::vector<OledByte>& oled_link();
void oled_link_clear();
// The command bytes among them (commands with their argument bytes), in order.
std::vector<uint8_t> oled_commands();

// A command the controller took but the model does not carry out (scrolling, settings it only
// stores), or a byte that is no command at all, with its argument bytes and why.
struct OledUnmodelled {
  std::vector<uint8_t> bytes;
  std::string what;
};
// Those since power-on reset or the last oled_link_clear().
const std::vector<OledUnmodelled>& oled_unmodelled();

// The controller's settings and write pointer.
struct OledState {
  bool in_reset;       // the reset line is low
  bool display_on;     // 0xAF
  bool charge_pump;    // 0x8D 0x14: the module's panel supply; no light without it
  bool inverted;       // 0xA7
  bool entire_on;      // 0xA5: every pixel lit whatever the RAM holds
  bool segment_remap;  // 0xA1: column 127 drives SEG0
  bool com_reversed;   // 0xC8: COM scan from COM[N-1] to COM0
  uint8_t contrast;
  uint8_t start_line;
  uint8_t multiplex;  // rows - 1
  uint8_t display_offset;
  uint8_t com_pins;
  uint8_t clock_divide;
  uint8_t precharge;
  uint8_t vcomh;
  uint8_t addressing_mode;  // 0 horizontal, 1 vertical, 2 page
  uint8_t page;             // write pointer
  uint8_t column;
};
OledState oled_state();

// Whether the glass lights the pixel at (column, row): column 0 at the left edge, row 0 at the
// top, as the panel is mounted. Out-of-range positions are dark.
bool oled_pixel(int column, int row);
// The glass as text for a terminal: two pixel rows per line drawn with half blocks (UTF-8),
// framed, or with ascii = true one row per line, '#' lit and '.' dark.
std::string oled_screen_text(bool ascii = false);
// The glass as a plain PBM image (P1), 1 = lit: small and readable in a diff.
std::string oled_pbm();
// Writes the glass as a grey-scale PNG, each pixel a square of scale x scale. Returns false
// when the file cannot be written.
bool oled_write_png(const std::string& path, int scale = 4);

}  // namespace sim
