// Shared helpers of the colour LCD tests: a simulator with the colour-LCD board made current for
// each test, and the drawing windows read back from the bytes the panel took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "KEA_uart.h"
#include "KEA_wdog.h"
#include "ST7735S.h"
#include "colour_lcd_board.h"
#include "sim.h"
#include "sim_lcd.h"
#include "simulator.h"
#include "startup.h"

namespace sim {
inline void PrintTo(const LcdByte& b, std::ostream* os) {
  char text[16];
  std::snprintf(text, sizeof text, "%s 0x%02X", b.data ? "dat" : "cmd", b.value);
  *os << text;
}
}  // namespace sim

namespace lcd_test {

// Every test runs on a simulator of its own with the colour-LCD board, after power-on reset and
// with the watchdog off; the panel driven by LCD_ST7735S_init, the bus log cleared.
class LcdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    wdog_disable();
    LCD_ST7735S_init();
    sim::lcd_bus_clear();
  }

  // Clocks and UART0 as start-up leaves them: where a failed argument check reports.
  static void start_uart0() {
    ics_init();
    uart_init(UART0, 115200);
  }

  sim::Simulator board_{sim::Simulator::host_engine, sim::attach_colour_lcd_board};
  sim::Simulator::Scope use_{board_};
};

// A drawing window opened by column and row address commands and then filled by a memory
// write, as the panel took them: inclusive bounds.
struct Window {
  int x0, y0, x1, y1;
  bool operator==(const Window&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Window& w) {
    return os << "(" << w.x0 << "," << w.y0 << ")-(" << w.x1 << "," << w.y1 << ")";
  }
};

// The windows of the memory writes in the bus log, in order, decoded from the bytes alone.
inline std::vector<Window> windows() {
  std::vector<Window> out;
  int x[2] = {0, 0}, y[2] = {0, 0};
  const auto& bus = sim::lcd_bus();
  for (size_t i = 0; i < bus.size(); ++i) {
    if (bus[i].data) continue;
    const uint8_t cmd = bus[i].value;
    if ((cmd == ST7735S_CASET || cmd == ST7735S_RASET) && i + 4 < bus.size()) {
      int* bounds = cmd == ST7735S_CASET ? x : y;
      bounds[0] = bus[i + 1].value << 8 | bus[i + 2].value;
      bounds[1] = bus[i + 3].value << 8 | bus[i + 4].value;
    } else if (cmd == ST7735S_RAMWR) {
      out.push_back({x[0], y[0], x[1], y[1]});
    }
  }
  return out;
}

// A 16 x 16 (or 8 x 16) cell of a glyph in the 1-bit row format as the text lcd_screen_text
// shows it, '#' for a set bit.
inline std::string cell_text(const uint8_t* rows, int width) {
  const int row_bytes = (width + 7) / 8;
  std::string out = "+" + std::string(static_cast<size_t>(width), '-') + "+\n";
  const std::string rule = out;
  for (int y = 0; y < 16; ++y) {
    out += '|';
    for (int x = 0; x < width; ++x) {
      out += (rows[y * row_bytes + x / 8] >> (7 - x % 8)) & 1u ? '#' : '.';
    }
    out += "|\n";
  }
  return out + rule;
}

}  // namespace lcd_test
