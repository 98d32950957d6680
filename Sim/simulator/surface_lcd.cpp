// The test surface of the colour LCD on the current simulator's board (sim_lcd.h).
#include "png_writer.h"
#include "sim_probe.h"
#include "simulator.h"
#include "st7735s.h"

namespace sim {

namespace {

// Reads the panel's picture, state and recorded bus bytes from the device, and turns the picture
// into text or a PNG. No call here syncs the chip itself. Calls that take coordinates check them
// against the frame before reading pixels, while the PNG walks the whole frame and needs no check.
St7735s& lcd() { return Simulator::current().board().get<St7735s>("colour LCD"); }

// An area may touch the far edge: x = 127 with width 1 fits a 128-wide frame, x = 128 with width 1
// does not. Zero width or height passes.
void check_area(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > kLcdWidth ||
      y + height > kLcdHeight) {
    throw Error("colour LCD: area outside the 128 x 160 frame");
  }
}

}  // namespace

const std::vector<LcdByte>& lcd_bus() { return lcd().bus(); }
void lcd_bus_clear() { lcd().clear_logs(); }

// Filters the bus record by its data flag, so command arguments and pixel bytes sent as data are
// left out and the commands keep their order.
std::vector<uint8_t> lcd_commands() {
  std::vector<uint8_t> out;
  for (const LcdByte& b : lcd().bus()) {
    if (!b.data) out.push_back(b.value);
  }
  return out;
}

const std::vector<LcdUnmodelled>& lcd_unmodelled() { return lcd().unmodelled(); }

LcdState lcd_state() { return lcd().state(); }

uint16_t lcd_pixel(int x, int y) {
  check_area(x, y, 1, 1);
  return lcd().pixel(x, y);
}

bool lcd_showing() {
  const LcdState s = lcd().state();
  return s.display_on && !s.sleeping;
}

// One character per pixel: any colour but 0 is '#'. A 3 x 1 area with only its middle pixel set
// gives +---+, |.#.|, +---+ on three lines; zero height gives just the two rules.
std::string lcd_screen_text(int x, int y, int width, int height) {
  check_area(x, y, width, height);
  const St7735s& panel = lcd();
  const std::string rule = "+" + std::string(static_cast<size_t>(width), '-') + "+\n";
  std::string out = rule;
  for (int row = y; row < y + height; ++row) {
    out += '|';
    for (int column = x; column < x + width; ++column) {
      out += panel.pixel(column, row) != 0 ? '#' : '.';
    }
    out += "|\n";
  }
  return out + rule;
}

bool lcd_write_png(const std::string& path, int scale) {
  const St7735s& panel = lcd();
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(kLcdWidth * kLcdHeight * 3));
  for (int row = 0; row < kLcdHeight; ++row) {
    for (int column = 0; column < kLcdWidth; ++column) {
      // 5-6-5 to 8 bits a channel, the high bits repeated into the low ones.
      const unsigned c = panel.pixel(column, row);
      const unsigned r = (c >> 11) & 0x1Fu, g = (c >> 5) & 0x3Fu, b = c & 0x1Fu;
      // Full scale reaches 255 this way: 31 gives 248 | 7, where the shift alone would stop at
      // 248. Green has six bits, so its shifts differ: 63 gives 252 | 3.
      pixels.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
      pixels.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
      pixels.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
    }
  }
  return write_png(path, kLcdWidth, kLcdHeight, true, pixels, scale);
}

}  // namespace sim
