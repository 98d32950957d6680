// Shared helpers of the OLED panel tests: expected link traffic, an independent decoder of the
// panel's pins, and views of the panel model's RAM and glass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim.h"
#include "sim_oled.h"
#include "sim_probe.h"
#include "test_support.h"

namespace sim {
inline void PrintTo(const OledByte& b, std::ostream* os) {
  char text[16];
  std::snprintf(text, sizeof text, "%s 0x%02X", b.data ? "dat" : "cmd", b.value);
  *os << text;
}
}  // namespace sim

namespace oled_test {

constexpr int kClockPin = 33, kDataPin = 48, kResetPin = 49, kDcPin = 50, kCsPin = 51;

// Link traffic as a sequence of command and data bytes.
class Link {
 public:
  Link& cmd(std::initializer_list<int> bytes) {
    for (int b : bytes) bytes_.push_back({false, static_cast<uint8_t>(b)});
    return *this;
  }
  // The three commands that put the write pointer at column x of page `page`.
  Link& pos(int x, int page) { return cmd({0xB0 + page, 0x10 | (x >> 4), x & 0x0F}); }
  Link& dat(const uint8_t* bytes, size_t n, uint8_t invert = 0) {
    for (size_t i = 0; i < n; ++i)
      bytes_.push_back({true, static_cast<uint8_t>(bytes[i] ^ invert)});
    return *this;
  }
  Link& dat_repeat(uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes_.push_back({true, value});
    return *this;
  }
  const std::vector<sim::OledByte>& bytes() const { return bytes_; }

 private:
  std::vector<sim::OledByte> bytes_;
};

// Watches the panel's pins on its own and decodes the link from them: a bit on every rising
// clock edge while chip select is low, data/command with the eighth bit.
class PinDecoder {
 public:
  struct Edge {
    int data, dc, cs, reset;
  };
  struct Change {
    int pin, level;
    double seconds;
  };

  // Starts from the levels driven now; an undriven chip select or reset counts as high.
  PinDecoder() {
    for (int pin : {kClockPin, kDataPin, kResetPin, kDcPin, kCsPin}) {
      const int driven = sim::pin_output(pin);
      level_[pin] = driven >= 0 ? driven : (pin == kCsPin || pin == kResetPin ? 1 : 0);
    }
  }

  const std::vector<Edge>& edges() const { return edges_; }
  const std::vector<Change>& changes() const { return changes_; }
  std::vector<sim::OledByte> bytes() const {
    std::vector<sim::OledByte> out;
    unsigned bits = 0, value = 0;
    for (const Edge& e : edges_) {
      if (e.cs != 0 || e.reset == 0) continue;
      value = (value << 1) | static_cast<unsigned>(e.data);
      if (++bits == 8) {
        out.push_back({e.dc != 0, static_cast<uint8_t>(value)});
        bits = value = 0;
      }
    }
    return out;
  }

 private:
  int level_[72] = {};
  std::vector<Edge> edges_;
  std::vector<Change> changes_;
  sim::PinObserver observer_{[this](int pin, int level) {
    if (pin != kClockPin && pin != kDataPin && pin != kResetPin && pin != kDcPin && pin != kCsPin) {
      return;
    }
    changes_.push_back({pin, level, sim::now_seconds()});
    if (pin == kClockPin && level == 1 && level_[pin] == 0) {
      edges_.push_back({level_[kDataPin], level_[kDcPin], level_[kCsPin], level_[kResetPin]});
    }
    level_[pin] = level;
  }};
};

// Byte `column` of page `page` of the panel's RAM.
inline uint8_t ram(int page, int column) { return sim::oled_gddram()[page * 128 + column]; }

// Positions of the lit pixels of the glass, (column, row).
inline std::vector<std::pair<int, int>> lit_pixels() {
  std::vector<std::pair<int, int>> out;
  for (int row = 0; row < sim::kOledRows; ++row) {
    for (int column = 0; column < sim::kOledColumns; ++column) {
      if (sim::oled_pixel(column, row)) out.emplace_back(column, row);
    }
  }
  return out;
}

// Checks the glass against tests/golden/<name>.pbm, or writes that file when
// OLED_UPDATE_GOLDEN is set.
inline void expect_golden(const std::string& name) {
  const std::string path = std::string(KEA_SOURCE_ROOT) + "/tests/golden/" + name + ".pbm";
  const std::string actual = sim::oled_pbm();
  if (std::getenv("OLED_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << actual;
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream file(path);
  ASSERT_TRUE(file) << "missing " << path << "; run with OLED_UPDATE_GOLDEN=1 to create it";
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(actual, golden.str()) << "the glass differs from " << path << "; it shows:\n"
                                  << sim::oled_screen_text();
}

}  // namespace oled_test
