// Shared helpers of the key and parameter-variable tests: keys pressed on their pins, the key
// queue taken apart, and the text lines the panel shows read back from its glass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "KEY.h"
#include "TAVI_Printf.h"
#include "sim.h"
#include "sim_oled.h"
#include "sim_radio.h"

inline bool operator==(const KEY_MSG_t& a, const KEY_MSG_t& b) {
  return a.key == b.key && a.status == b.status;
}
inline void PrintTo(const KEY_MSG_t& m, std::ostream* os) {
  static const char* const kStatus[] = {"DOWN", "UP", "HOLD"};
  *os << "{key " << int{m.key} << ", "
      << (m.status <= KEY_HOLD ? kStatus[m.status] : std::to_string(int{m.status})) << "}";
}

namespace key_test {

// The key's pin driven low (pressed) or high (released) from outside.
inline void press(KEY_e key, bool pressed = true) {
  sim::pin_input(KEY_PTxn[key], pressed ? 0 : 1);
}
inline void release(KEY_e key) { press(key, false); }

// Every message the queue holds, oldest first; the queue is empty afterwards.
inline std::vector<KEY_MSG_t> take_all() {
  std::vector<KEY_MSG_t> out;
  KEY_MSG_t m{};
  for (int guard = 0; guard <= KEY_MSG_FIFO_SIZE && get_key_msg(&m) != 0; ++guard) {
    out.push_back(m);
  }
  return out;
}

// The first `bytes` bytes of each packet the car's radio delivered to the peer since the last
// take, in order: the messages the variable module sent, without the packets' padding.
inline std::vector<std::vector<uint8_t>> messages_sent(size_t bytes = 12) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& packet : sim::radio_take_sent()) {
    out.emplace_back(packet.begin(), packet.begin() + std::min(bytes, packet.size()));
  }
  return out;
}

// A text line of the 6 x 8 font as the glass shows it: the characters in the cells at columns
// 0, 6, 12, .. of panel page `page`, each recognised from the font's glyph rows (its six left
// columns; the next cell covers the other two). A cell that matches no glyph reads '?'.
struct PanelLine {
  std::string text;
  bool inverse = false;  // the cells were drawn in inverse video (dark glyphs, lit cell)
  bool operator==(const PanelLine&) const = default;
};
inline void PrintTo(const PanelLine& l, std::ostream* os) {
  *os << (l.inverse ? "inverse \"" : "\"") << l.text << "\"";
}

// The cell's six left columns as glyph rows: bit 7 the leftmost column, row 0 the top one.
inline std::vector<uint8_t> panel_cell(int page, int cell) {
  std::vector<uint8_t> rows(8, 0);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 6; ++c) {
      if (sim::oled_pixel(cell * 6 + c, page * 8 + r)) rows[r] |= static_cast<uint8_t>(0x80 >> c);
    }
  }
  return rows;
}

// The line read in one colour: flip 0 lit glyphs on a dark cell, 0xFC the inverse.
inline std::string panel_text(int page, int cells, uint8_t flip) {
  const FontInfo& font = _fontInfo_6x8;
  std::string text;
  for (int cell = 0; cell < cells; ++cell) {
    const std::vector<uint8_t> rows = panel_cell(page, cell);
    char found = '?';
    for (int g = 0; g < font.FontCount && found == '?'; ++g) {
      bool same = true;
      for (int r = 0; r < 8 && same; ++r) {
        same =
            ((font.Fontp[g * font.FontHeight + r] ^ flip) & 0xFC) == rows[static_cast<size_t>(r)];
      }
      if (same) found = static_cast<char>(' ' + g);
    }
    text += found;
  }
  return text;
}

// The line in whichever colour reads with fewer unknown cells (normal on a tie), without its
// trailing blanks.
inline PanelLine panel_line(int page, int cells = sim::kOledColumns / 6) {
  PanelLine normal{panel_text(page, cells, 0x00), false};
  PanelLine inverse{panel_text(page, cells, 0xFC), true};
  const auto unknown = [](const PanelLine& l) {
    return std::count(l.text.begin(), l.text.end(), '?');
  };
  PanelLine line = unknown(inverse) < unknown(normal) ? inverse : normal;
  while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
  return line;
}

}  // namespace key_test
