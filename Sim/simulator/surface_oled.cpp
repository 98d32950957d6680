// The test surface of the OLED panel on the current simulator's board (sim_oled.h, and
// sim::oled_gddram of sim.h).
#include <png.h>

#include <cstring>

#include "oled_panel.h"
#include "sim.h"
#include "simulator.h"

namespace sim {

namespace {

OledPanel& panel() { return Simulator::current().board().get<OledPanel>("OLED panel"); }

}  // namespace

const uint8_t* oled_gddram() { return panel().ram(); }

const std::vector<OledByte>& oled_link() { return panel().link(); }
void oled_link_clear() { panel().clear_logs(); }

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
    for (int row = 0; row < kOledRows; row += 2) {
      out += '|';
      for (int column = 0; column < kOledColumns; ++column) {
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
      if (column % 64 == 63) out += '\n';
    }
  }
  return out;
}

bool oled_write_png(const std::string& path, int scale) {
  if (scale < 1) return false;
  const OledPanel& p = panel();
  const int width = kOledColumns * scale, height = kOledRows * scale;
  std::vector<png_byte> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          p.pixel(x / scale, y / scale) ? 255 : 0;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace sim
