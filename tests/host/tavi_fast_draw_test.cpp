// Text cells and straight lines are written into the frame buffer bytes directly rather than
// pixel by pixel. Here they are compared with the same drawing done one pixel at a time through
// TAVI_DrawPoint, at positions around every screen edge (negative ones as the large unsigned
// values callers compute), on a patterned background so that both lit and cleared pixels and the
// pixels outside the drawing are checked.
#include "tavi_test_support.h"

namespace {

using namespace tavi_test;

// On a chip just powered on with the watchdog off: drawing takes virtual time.
using TaviFastDraw = test::SimTest;

// A background with every pixel colour and every byte value different from its neighbours.
void patterned_screen() {
  u8* bytes = &TAVI_GRAM[0][0];
  for (u32 i = 0; i < sizeof TAVI_GRAM; ++i) bytes[i] = static_cast<u8>(i * 37u + 11u);
}

// A cell of TAVI_PutChar pixel by pixel: bottom glyph row first on row y, eight columns, bit 7
// the left one, inverted colours flipping every bit.
void reference_char(u32 x, u32 y, u8 ch, u8 mode) {
  const FontInfo fi = TAVI_SwitchFont(mode);
  const u32 flip = (mode & fi.FontMask) ? 0x00 : 0xFF;
  const u8 g = static_cast<u8>(ch - 32);
  const u8* glyph = g < fi.FontCount ? fi.Fontp + g * fi.FontHeight : nullptr;
  for (u32 t = fi.FontHeight; t-- > 0; ++y) {
    u32 bits = (glyph ? glyph[t] : 0u) ^ flip;
    for (u32 col = x; col != x + 8; ++col, bits <<= 1) {
      TAVI_DrawPoint(col, y, static_cast<u8>(bits & 0x80));
    }
  }
}

constexpr int EDGE_X[] = {-9, -8, -7, -1, 0, 1, 5, 60, 119, 120, 121, 126, 127, 128, 250};
constexpr int EDGE_Y[] = {-11, -10, -9, -8, -1, 0,  1,  3,  7,  8,  9,  15, 16,
                          30,  53,  54, 55, 56, 57, 58, 59, 62, 63, 64, 70};

TEST_F(TaviFastDraw, CharacterCellsMatchThePixelPath) {
  constexpr u8 MODES[] = {TAVI_FONT_6X8, TAVI_FONT_6X8_R, TAVI_FONT_8X10, TAVI_FONT_8X10_R};
  constexpr u8 CHARS[] = {'g', 'W', '@', '1', ' ', 31, 255};
  for (u8 mode : MODES) {
    for (u8 ch : CHARS) {
      for (int x : EDGE_X) {
        for (int y : EDGE_Y) {
          patterned_screen();
          reference_char(static_cast<u32>(x), static_cast<u32>(y), ch, mode);
          const Gram expected = snapshot();
          patterned_screen();
          TAVI_PutChar(static_cast<u32>(x), static_cast<u32>(y), ch, mode);
          ASSERT_EQ(snapshot(), expected)
              << "mode " << int(mode) << " char " << int(ch) << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
  TAVI_Clean();
}

// A horizontal or vertical line pixel by pixel: the k-th pixel from the start (k from 1) lit or
// cleared by the line mode.
void reference_straight_line(int x0, int y0, int x1, int y1, u8 mode) {
  const int dx = x1 > x0 ? 1 : (x1 < x0 ? -1 : 0);
  const int dy = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
  const int n = (x1 - x0) * dx + (y1 - y0) * dy;
  for (int k = 1; k <= n + 1; ++k) {
    bool on = false;
    switch (mode & 3) {
      case TAVI_LINE_ERASE:
        on = false;
        break;
      case TAVI_LINE_PLAIN:
        on = true;
        break;
      case TAVI_LINE_DOT:
        on = k % 2 == 1;
        break;
      case TAVI_LINE_DASH:
        on = k % 4 >= 2;
        break;
    }
    TAVI_DrawPoint(static_cast<u32>(x0 + (k - 1) * dx), static_cast<u32>(y0 + (k - 1) * dy),
                   on ? 1 : 0);
  }
}

TEST_F(TaviFastDraw, StraightLinesMatchThePixelPath) {
  constexpr int ENDS[] = {-20, -1, 0, 1, 3, 62, 63, 64, 100, 126, 127, 128, 140};
  constexpr int FIXED[] = {-5, -1, 0, 1, 7, 8, 40, 63, 64, 127, 128, 200};
  for (u8 mode = 0; mode < 4; ++mode) {
    for (int fixed : FIXED) {
      for (int a : ENDS) {
        for (int b : ENDS) {
          for (bool horizontal : {true, false}) {
            const int x0 = horizontal ? a : fixed, y0 = horizontal ? fixed : a;
            const int x1 = horizontal ? b : fixed, y1 = horizontal ? fixed : b;
            patterned_screen();
            reference_straight_line(x0, y0, x1, y1, mode);
            const Gram expected = snapshot();
            patterned_screen();
            TAVI_GBasic_Line(static_cast<u32>(x0), static_cast<u32>(y0), static_cast<u32>(x1),
                             static_cast<u32>(y1), mode);
            ASSERT_EQ(snapshot(), expected) << "mode " << int(mode) << " from (" << x0 << ", " << y0
                                            << ") to (" << x1 << ", " << y1 << ")";
          }
        }
      }
    }
  }
  TAVI_Clean();
}

}  // namespace
