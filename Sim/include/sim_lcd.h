// The colour LCD on the simulated LCD board (attach_colour_lcd_board): a model of its ST7735S
// controller on the 8080-style 8-bit parallel bus (data PTG0..PTG7, register select PTI2, read
// strobe PTI3, chip select PTI4, write strobe PTI5) and of its 128 x 160 RGB565 frame memory.
// It comes back to its power-on state at every sim::reset(). These functions reach the LCD of
// the current simulator's board; one without an LCD throws sim::Error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kLcdWidth = 128;
constexpr int kLcdHeight = 160;

// One byte the controller latched on a rising edge of the write strobe.
struct LcdByte {
  bool data;  // register select at the edge: true = data, false = command
  uint8_t value;
  bool operator==(const LcdByte&) const = default;
};
// Every byte taken since power-on or the last lcd_bus_clear(), in order.
const std::vector<LcdByte>& lcd_bus();
void lcd_bus_clear();
// The command bytes among them, in order.
std::vector<uint8_t> lcd_commands();

// A command the controller took but the model does not carry out, with the data bytes that
// followed it, or pixel data it could not take, and why.
struct LcdUnmodelled {
  std::vector<uint8_t> bytes;
  std::string what;
};
// Those since power-on or the last lcd_bus_clear().
const std::vector<LcdUnmodelled>& lcd_unmodelled();

// The controller's settings and write pointer.
struct LcdState {
  bool sleeping;     // SLPIN 0x10 / SLPOUT 0x11; asleep after reset
  bool display_on;   // DISPON 0x29 / DISPOFF 0x28
  uint8_t madctl;    // memory access control 0x36: MY 0x80, MX 0x40, MV 0x20
  uint8_t colmod;    // interface pixel format 0x3A; only 0x05 (16 bits) is modelled
  uint16_t x_start;  // column window (CASET 0x2A), in the orientation MADCTL sets
  uint16_t x_end;
  uint16_t y_start;  // row window (RASET 0x2B)
  uint16_t y_end;
  uint16_t x;  // memory write pointer inside the window
  uint16_t y;
  bool writing;  // inside a memory write (RAMWR 0x2C) since its command
  uint32_t software_resets;
};
LcdState lcd_state();

// The RGB565 colour the frame memory holds for the glass pixel at (x, y): x 0..127 from the
// left, y 0..159 from the top of the panel mounted upright. Out of range: sim::Error.
uint16_t lcd_pixel(int x, int y);
// Whether the glass shows the frame memory: display on and out of sleep.
bool lcd_showing();
// The frame as text for a terminal: one character per pixel, '.' black, '#' any other colour,
// framed; x and y narrow it to a part (defaults: all).
std::string lcd_screen_text(int x = 0, int y = 0, int width = kLcdWidth, int height = kLcdHeight);
// Writes the frame memory as an RGB PNG, each pixel a square of scale x scale. Returns false
// when the file cannot be written.
bool lcd_write_png(const std::string& path, int scale = 2);

}  // namespace sim
