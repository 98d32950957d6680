// The whole display path: the library draws into the frame buffer, TAVI_Refresh sends it through
// the display port and the bit-banged link, and the panel model shows it on the glass. What the
// glass shows must be the frame buffer pixel for pixel (the library's y runs from the bottom, the
// glass's rows from the top). Two screens are also kept as golden screenshots in tests/golden/;
// after a deliberate change of glyphs or drawing, regenerate them with
//   OLED_UPDATE_GOLDEN=1 build/host/tests/host/host_tests --gtest_filter='DisplayEndToEnd*'
#include <array>
#include <chrono>
#include <cstring>

#include "TAVI_Include.h"
#include "oled_support.h"

namespace {

using oled_test::expect_golden;

class DisplayEndToEnd : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    TAVI_Init(nullptr);  // panel started and blanked, buffer emptied
  }

  // Refreshes and checks that the glass shows what the buffer held, and that the buffer is empty
  // afterwards.
  void refresh_and_compare() {
    std::array<u8, sizeof TAVI_GRAM> drawn;
    std::memcpy(drawn.data(), TAVI_GRAM, sizeof TAVI_GRAM);
    TAVI_Refresh();
    int lit = 0;
    for (int x = 0; x < 128; ++x) {
      for (int y = 0; y < 64; ++y) {
        const bool in_buffer = (drawn[static_cast<size_t>(x * 8 + 7 - y / 8)] >> (7 - y % 8)) & 1;
        ASSERT_EQ(sim::oled_pixel(x, 63 - y), in_buffer) << "pixel (" << x << ", " << y << ")";
        lit += in_buffer;
      }
    }
    EXPECT_GT(lit, 0) << "nothing was drawn";
    for (int x = 0; x < 128; ++x) {
      for (int b = 0; b < 8; ++b) ASSERT_EQ(TAVI_GRAM[x][b], 0) << "buffer not emptied";
    }
  }
};

// A text screen in both fonts, normal and inverted, with the library's own symbols.
void draw_text_screen() {
  TAVI_printf(0, 56, TAVI_FONT_6X8_R, "%c  Text screen   %c", 133, 132);
  TAVI_printf(0, 46, TAVI_FONT_6X8, "%c DirKp %c%5d%c", 134, 130, 900, 131);
  TAVI_printf(0, 37, TAVI_FONT_6X8, "  float %.2f %f", 3.14159, -0.5);
  TAVI_printf(0, 28, TAVI_FONT_6X8, "  hex %X bin %b %c%c", 0xBEEF, 5, 135, 136);
  TAVI_printf(0, 12, TAVI_FONT_8X10, "8x10 Ag");
  TAVI_printf(64, 12, TAVI_FONT_8X10_R, "Inv%c", '!');
  TAVI_printf(0, 0, TAVI_FONT_6X8, "%c%c%c <- empty cells", 137, 137, 137);
}

// Every kind of shape and stroke.
void draw_shapes_screen() {
  TAVI_GBasic_Rectangle(0, 0, 127, 63, TAVI_LINE_PLAIN);
  TAVI_GBasic_Line(4, 4, 60, 59, TAVI_LINE_PLAIN);
  TAVI_GBasic_Line(4, 59, 60, 4, TAVI_LINE_DOT);
  TAVI_GBasic_Line(4, 31, 60, 31, TAVI_LINE_DASH);
  TAVI_GBasic_Circle(94, 42, 15, TAVI_LINE_PLAIN);
  TAVI_GBasic_Circle(94, 42, 6, TAVI_FILL);
  TAVI_GBasic_Rectangle(70, 6, 90, 20, TAVI_FILL);
  TAVI_GBasic_Rectangle(76, 10, 84, 16, 0);  // a cleared hole in the filled block
  const u32 zigzag[] = {96, 6, 102, 20, 108, 6, 114, 20, 120, 6};
  TAVI_GBasic_MultiLine(zigzag, 5, TAVI_LINE_PLAIN);
  static const u8 arrow[] = {0x18, 0x3C, 0x7E, 0xFF, 0x18, 0x18, 0x18, 0x18};  // 8 x 8, rows
  // the bitmap format is column bytes per band: build an upward arrow from its rows
  u8 picture[8] = {};
  for (int row = 0; row < 8; ++row) {
    for (int x = 0; x < 8; ++x) {
      if ((arrow[row] >> (7 - x)) & 1) picture[x] |= static_cast<u8>(0x80 >> row);
    }
  }
  TAVI_Pictrue(64, 50, picture, 8, 8, 1);
}

TEST_F(DisplayEndToEnd, TextScreenReachesTheGlass) {
  draw_text_screen();
  refresh_and_compare();
  expect_golden("display_text_screen");
}

TEST_F(DisplayEndToEnd, ShapesScreenReachesTheGlass) {
  draw_shapes_screen();
  refresh_and_compare();
  expect_golden("display_shapes_screen");
}

TEST_F(DisplayEndToEnd, EveryPixelPositionReachesItsPlaceOnTheGlass) {
  // One pixel per column, on a diagonal that visits every band and bit: a wrong page order,
  // column order or bit order moves it.
  for (u32 x = 0; x < 128; ++x) TAVI_DrawPoint(x, (x * 5) % 64, 1);
  refresh_and_compare();
}

// A refresh is the menu's bottleneck on the car: 8 pages of 3 commands and 128 data bytes over
// the bit-banged link. Its register accesses and virtual time are fixed by the algorithm; this
// test keeps them from growing.
TEST_F(DisplayEndToEnd, RefreshCostStaysWhatTheLinkRequires) {
  draw_shapes_screen();
  sim::log_start();
  const uint64_t before = sim::now_cycles();
  const auto host_start = std::chrono::steady_clock::now();
  TAVI_Refresh();
  const auto host_time = std::chrono::steady_clock::now() - host_start;
  const uint64_t cycles = sim::now_cycles() - before;
  const size_t accesses = sim::log_take().size();
  sim::log_stop();
  // (24 command + 1024 data bytes) x (1 data/command + 8 x (data, clock up, clock down) + clock
  // down before the bits) read-modify-writes of PDOR, two accesses each.
  EXPECT_EQ(accesses, 1048u * 52u);
  // About 7.9 ms of the 100 ms user-interface cycle at 40 MHz: the accesses and the link's code
  // between them, as long as on the chip.
  EXPECT_LT(cycles, 330000u);
  RecordProperty("refresh_register_accesses", static_cast<int>(accesses));
  RecordProperty("refresh_bus_cycles", static_cast<int>(cycles));
  RecordProperty(
      "refresh_host_microseconds",
      static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(host_time).count()));
}

}  // namespace
