// The test surface of the OLED panel on the current simulator's board (sim_oled.h, and
// sim::oled_gddram of sim.h).
#include "oled_panel.h"
#include "png_writer.h"
#include "sim.h"
#include "simulator.h"

namespace sim {

namespace {

// Reads the OLED panel's memory, link record and state, and draws its picture as text, PBM or PNG.
// The three drawings take each dot from the same pixel query, so they agree on what is lit. No
// call here syncs the chip itself.
OledPanel& panel() { return Simulator::current().board().get<OledPanel>("OLED panel"); }

}  // namespace

const uint8_t* oled_gddram() { return panel().ram(); }

const std::vector<OledByte>& oled_link() { return panel().link(); }
void oled_link_clear() { panel().clear_logs(); }

// Keeps only the link bytes not flagged as data, in the order they were sent.
std::vector<uint8_t> oled_commands() {
  std::vector<uint8_t> out;
  for (const OledByte& b : panel().link()) {
    if (!b.data) out.push_back(b.value);
  }
  return out;
}

const std::vector<OledUnmodelled>& oled_unmodelled() { return panel().unmodelled(); }

OledState oled_state() { return panel().state(); }

bool oled_pixel(int column, int row) { return panel().pixel(column, row); }

std::string oled_screen_text(bool ascii) {
  const OledPanel& p = panel();
  std::string out;
  const std::string rule = "+" + std::string(kOledColumns, '-') + "+\n";
  out += rule;
  if (ascii) {
    for (int row = 0; row < kOledRows; ++row) {
      out += '|';
      for (int column = 0; column < kOledColumns; ++column) out += p.pixel(column, row) ? '#' : '.';
      out += "|\n";
    }
  } else {
    static const char* const kCells[] = {" ", "\u2580", "\u2584", "\u2588"};  // upper, lower, both
    // Each line of text carries two pixel rows, which halves the height. The loop reads row + 1,
    // so it relies on kOledRows being even.
    for (int row = 0; row < kOledRows; row += 2) {
      out += '|';
      for (int column = 0; column < kOledColumns; ++column) {
        // The index is a two-bit mask, upper pixel 1 and lower pixel 2: only the lower one lit
        // gives 2, the lower half block, and both give 3, the full block.
        out += kCells[(p.pixel(column, row) ? 1 : 0) | (p.pixel(column, row + 1) ? 2 : 0)];
      }
      out += "|\n";
    }
  }
  out += rule;
  return out;
}

std::string oled_pbm() {
  const OledPanel& p = panel();
  std::string out = "P1\n" + std::to_string(kOledColumns) + " " + std::to_string(kOledRows) + "\n";
  // Half a row per line keeps lines within the format's 70 characters.
  for (int row = 0; row < kOledRows; ++row) {
    for (int column = 0; column < kOledColumns; ++column) {
      out += p.pixel(column, row) ? '1' : '0';
      // Breaks after columns 63, 127 and so on. A pixel row ends with a line break only because
      // the column count is a multiple of 64.
      if (column % 64 == 63) out += '\n';
    }
  }
  return out;
}

bool oled_write_png(const std::string& path, int scale) {
  const OledPanel& p = panel();
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(kOledColumns * kOledRows));
  for (int row = 0; row < kOledRows; ++row) {
    for (int column = 0; column < kOledColumns; ++column) {
      pixels.push_back(p.pixel(column, row) ? 255 : 0);
    }
  }
  // The false goes with one grey byte per pixel, 255 for lit and 0 for dark; the colour LCD passes
  // true with three bytes per pixel.
  return write_png(path, kOledColumns, kOledRows, false, pixels, scale);
}

}  // namespace sim
