// Mixed-script text on the colour LCD: where each character cell goes (read back from the
// windows the panel was sent), what one glyph bitmap sends, and the text in the panel model's
// picture.
#include <string>
#include <vector>

#include "ZELT_LCD_CH.h"
#include "lcd_support.h"

namespace {

using lcd_test::LcdTest;
using lcd_test::Window;
using lcd_test::windows;

// RGB565 values. kGrey differs from the black the panel is cleared to, so a glyph's painted
// background can be told from pixels that were not touched.
constexpr uint16_t kWhite = 0xFFFF, kBlack = 0x0000, kGreen = 0x07E0, kGrey = 0x8410;

// GB2312 codes of three characters the font holds: middle, small, car.
#define ZHONG "\xD6\xD0"
// Separate literals end each hex escape at its own quote: ZHONG "A" gives D6 D0 41, while \xD0A
// inside one literal would be read as a single escape that is too large for a byte.
#define XIAO "\xD0\xA1"
#define CHE "\xB3\xB5"

// Three glyph bitmaps in a row for LCD_FStr_CH.
uint8_t glyphs[3 * 32] = {};

// Selects the drawing function of a case, and with it whether text or num is used.
enum class Call { str_ch, str_ench, fstr_ch };

// One call and the windows it must open. For fstr_ch text is null and num counts the bitmaps; the
// string functions leave num unused.
struct LayoutCase {
  const char* what;
  uint8_t orientation;
  Call call;
  Site_t site;
  const char* text;  // for the string functions
  uint16_t num;      // for LCD_FStr_CH
  // Inclusive bounds in drawing order, so a 16-pixel cell at x = 112 ends at 127. Empty means that
  // the bus must stay silent.
  std::vector<Window> cells;
};

// Orientation 0 is 128 x 160 and orientation 1 is 160 x 128. A cell stays while x + width fits:
// 112 + 16 = 128 stays, 113 + 16 = 129 wraps. Lines are 16 high, so from (120, 134) the wrap leads
// to y = 150, and 150 + 16 = 166 exceeds 160, which restarts at (0, 0).
const LayoutCase kLayoutCases[] = {
    {"ASCII at the right edge, then a two-byte character on the next line",
     0,
     Call::str_ench,
     {120, 0},
     "A" ZHONG,
     0,
     {{120, 0, 127, 15}, {0, 16, 15, 31}}},
    {"two-byte character at x = 113 moves to the next line",
     0,
     Call::str_ch,
     {113, 0},
     ZHONG,
     0,
     {{0, 16, 15, 31}}},
    {"two-byte character at x = 112 stays",
     0,
     Call::str_ch,
     {112, 0},
     ZHONG XIAO,
     0,
     {{112, 0, 127, 15}, {0, 16, 15, 31}}},
    {"ASCII at x = 121 moves, at x = 120 it stays",
     0,
     Call::str_ench,
     {121, 32},
     "ab",
     0,
     {{0, 48, 7, 63}, {8, 48, 15, 63}}},
    {"a line that would start at y = 150 starts at the top-left corner",
     0,
     Call::str_ch,
     {120, 134},
     ZHONG XIAO,
     0,
     {{0, 0, 15, 15}, {16, 0, 31, 15}}},
    {"the last line, y = 144, is kept",
     0,
     Call::str_ench,
     {0, 144},
     "x" CHE,
     0,
     {{0, 144, 7, 159}, {8, 144, 23, 159}}},
    {"a start below the bottom restarts at the top-left corner",
     0,
     Call::str_ench,
     {40, 150},
     "1",
     0,
     {{0, 0, 7, 15}}},
    {"landscape: the width asked again, x = 144 stays",
     1,
     Call::str_ch,
     {144, 0},
     ZHONG ZHONG,
     0,
     {{144, 0, 159, 15}, {0, 16, 15, 31}}},
    {"landscape: the height asked again, y = 112 is the last line",
     1,
     Call::str_ch,
     {150, 96},
     ZHONG ZHONG,
     0,
     {{0, 112, 15, 127}, {16, 112, 31, 127}}},
    {"glyph bitmaps wrap like text",
     0,
     Call::fstr_ch,
     {96, 0},
     nullptr,
     3,
     {{96, 0, 111, 15}, {112, 0, 127, 15}, {0, 16, 15, 31}}},
    {"no glyph bitmaps, nothing drawn", 0, Call::fstr_ch, {0, 0}, nullptr, 0, {}},
    {"an empty string draws nothing", 0, Call::str_ench, {0, 0}, "", 0, {}},
    {"a two-byte string stops at a zero in either byte",
     0,
     Call::str_ch,
     {0, 0},
     ZHONG "A",
     0,
     {{0, 0, 15, 15}}},
    {"a mixed string stops at a first byte followed by the zero",
     0,
     Call::str_ench,
     {0, 0},
     "A\xD6",
     0,
     {{0, 0, 7, 15}}},
};

// The cases share one simulator without a reset between them, so each sets its own orientation and
// starts from an empty log.
TEST_F(LcdTest, CharactersAreLaidOutInLinesThatWrapAndRestartAtTheTop) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.what);
    LCD_ST7735S_dir(c.orientation);
    // Must follow the orientation call, whose own traffic would otherwise fail the cases that
    // expect a silent bus.
    sim::lcd_bus_clear();
    const auto* text = reinterpret_cast<const uint8_t*>(c.text);
    switch (c.call) {
      case Call::str_ch:
        LCD_Str_CH(c.site, text, kWhite, kBlack);
        break;
      case Call::str_ench:
        LCD_Str_ENCH(c.site, text, kWhite, kBlack);
        break;
      case Call::fstr_ch:
        LCD_FStr_CH(c.site, glyphs, c.num, kWhite, kBlack);
        break;
    }
    EXPECT_EQ(windows(), c.cells);
    // windows() reports only memory writes, so stray address commands would go unnoticed without
    // this check of the raw log.
    if (c.cells.empty()) {
      EXPECT_TRUE(sim::lcd_bus().empty()) << "nothing at all on the bus";
    }
  }
}

TEST_F(LcdTest, AnAllZeroGlyphPaintsTheSquareInTheBackgroundColour) {
  const uint8_t blank[32] = {};
  lcd_clear(kBlack);
  sim::lcd_bus_clear();
  // The two bytes of 0x8A51 differ, so sending them in the wrong order would show.
  LCD_FChar_CH({20, 30}, blank, kWhite, 0x8A51);
  // Columns 20 to 20 + 15 = 35, rows 30 to 30 + 15 = 45, then the memory write.
  std::vector<sim::LcdByte> expected = {{false, 0x2A}, {true, 0},     {true, 20},   {true, 0},
                                        {true, 35},    {false, 0x2B}, {true, 0},    {true, 30},
                                        {true, 0},     {true, 45},    {false, 0x2C}};
  // 16 x 16 = 256 pixels, each sent as two bytes, high byte first.
  for (int n = 0; n < 256; ++n) {
    expected.push_back({true, 0x8A});
    expected.push_back({true, 0x51});
  }
  EXPECT_EQ(sim::lcd_bus(), expected);
  // Goes one pixel beyond the square on each side, to catch drawing that spills over its edge.
  for (int y = 29; y <= 46; ++y) {
    for (int x = 19; x <= 36; ++x) {
      const bool inside = x >= 20 && x <= 35 && y >= 30 && y <= 45;
      ASSERT_EQ(sim::lcd_pixel(x, y), inside ? 0x8A51 : kBlack) << x << "," << y;
    }
  }
}

// Pixel (x, y) is bit 7 - x % 8 of byte 2 * y + x / 8; for (7, 1) that is bit 0 of byte 2.
TEST_F(LcdTest, AGlyphBitmapIsRowsOfTwoBytesLeftByteFirstHighBitLeftmost) {
  uint8_t glyph[32] = {};
  glyph[0] = 0x80;   // row 0, x = 0
  glyph[1] = 0x01;   // row 0, x = 15
  glyph[2] = 0x01;   // row 1, x = 7
  glyph[31] = 0x01;  // row 15, x = 15
  lcd_clear(kBlack);
  LCD_FChar_CH({0, 0}, glyph, kGreen, kGrey);
  // The total catches extra lit pixels that the four position checks below would miss.
  int lit = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) lit += sim::lcd_pixel(x, y) == kGreen;
  }
  EXPECT_EQ(lit, 4);
  EXPECT_EQ(sim::lcd_pixel(0, 0), kGreen);
  EXPECT_EQ(sim::lcd_pixel(15, 0), kGreen);
  EXPECT_EQ(sim::lcd_pixel(7, 1), kGreen);
  EXPECT_EQ(sim::lcd_pixel(15, 15), kGreen);
  // Right neighbour of (7, 1) across the byte boundary, taken from the clear high bit of glyph[3].
  EXPECT_EQ(sim::lcd_pixel(8, 1), kGrey);
}

TEST_F(LcdTest, MixedTextShowsInThePicture) {
  lcd_clear(kBlack);
  LCD_Str_ENCH({0, 0}, reinterpret_cast<const uint8_t*>("A" ZHONG), kWhite, kBlack);
  const uint8_t zhong[] = {0xD6, 0xD0};
  // The same cells drawn one by one, beside the text, must look the same.
  lcd_char({0, 32}, 'A', kWhite, kBlack);
  // x = 8 follows the 8-pixel 'A'; together the cells span the 24 columns compared below.
  LCD_Char_CH({8, 32}, zhong, kWhite, kBlack);
  EXPECT_EQ(sim::lcd_screen_text(0, 0, 24, 16), sim::lcd_screen_text(0, 32, 24, 16));
  // Rows 16 to 31 were cleared and not drawn on, so they serve as the blank reference; two blank
  // areas would also pass the equality check above.
  EXPECT_NE(sim::lcd_screen_text(0, 0, 24, 16), sim::lcd_screen_text(0, 16, 24, 16))
      << "the text is not blank";
}

}  // namespace
