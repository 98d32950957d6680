// Helpers of the display library tests: the frame buffer read back as screen pixels.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>

#include "TAVI_Include.h"
#include "test_support.h"

namespace tavi_test {

using Pixel = std::pair<int, int>;  // (x, y), y from the bottom
using PixelSet = std::set<Pixel>;
using Gram = std::array<u8, sizeof TAVI_GRAM>;

inline bool lit(int x, int y) { return (TAVI_GRAM[x][7 - y / 8] >> (7 - y % 8)) & 1; }

inline PixelSet pixels_with(bool value) {
  PixelSet out;
  for (int x = 0; x < 128; ++x) {
    for (int y = 0; y < 64; ++y) {
      if (lit(x, y) == value) out.insert({x, y});
    }
  }
  return out;
}
inline PixelSet lit_pixels() { return pixels_with(true); }
inline PixelSet dark_pixels() { return pixels_with(false); }

// Every pixel of the box x0..x1 x y0..y1, clipped to the screen.
inline PixelSet box(int x0, int y0, int x1, int y1) {
  PixelSet out;
  for (int x = x0; x <= x1; ++x) {
    for (int y = y0; y <= y1; ++y) {
      if (x >= 0 && x < 128 && y >= 0 && y < 64) out.insert({x, y});
    }
  }
  return out;
}

inline void light_screen() { std::memset(TAVI_GRAM, 0xFF, sizeof TAVI_GRAM); }

inline Gram snapshot() {
  Gram g;
  std::memcpy(g.data(), TAVI_GRAM, sizeof TAVI_GRAM);
  return g;
}
// A pixel of a snapshot, as lit() reads the frame buffer.
inline bool lit(const Gram& g, int x, int y) { return (g[x * 8 + 7 - y / 8] >> (7 - y % 8)) & 1; }

// Every test starts and ends with a dark frame buffer, on a chip just powered on with the
// watchdog off: drawing takes virtual time, as it takes time on the chip.
class TaviTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    TAVI_Clean();
  }
  void TearDown() override { TAVI_Clean(); }
};

}  // namespace tavi_test
