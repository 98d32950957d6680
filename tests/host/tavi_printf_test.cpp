// Text output and formatted print. The formatted print is compared with the same characters
// drawn one by one through TAVI_PutChar at the pen positions they should have. Inverted text
// lights the whole background of every cell, so that comparison checks the cell positions
// whatever the glyphs look like; which characters fill the cells is seen only where the glyph
// table tells them apart (see TaviFontTables.TellPrintedCharactersApart).
#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "Font/TAVI_Fonts.h"
#include "tavi_test_support.h"

namespace {

using namespace tavi_test;

// On a chip just powered on with the watchdog off: drawing takes virtual time.
using TaviPrintf = test::SimTest;

// The buffer after drawing `text` character by character from x, one font width apart on the
// 8-bit pen.
Gram drawn_by_chars(u32 x, u32 y, u8 mode, std::string_view text) {
  TAVI_Clean();
  const u8 advance = TAVI_SwitchFont(mode).FontWidth;
  u8 pen = static_cast<u8>(x);
  for (char ch : text) {
    TAVI_PutChar(pen, y, static_cast<u8>(ch), mode);
    pen = static_cast<u8>(pen + advance);
  }
  return snapshot();
}

using Printer = void (*)(u32 x, u32 y, u8 mode);
struct PrintCase {
  const char* call;  // the format and arguments, for the failure message
  Printer print;
  const char* printed;
  bool has_string = false;  // a "%s" conversion, whose characters go on a 32-bit pen
};
// clang-format off
#define PRINT_CASE(printed, ...) \
  {#__VA_ARGS__, [](u32 x, u32 y, u8 mode) { TAVI_printf(x, y, mode, __VA_ARGS__); }, printed}
#define PRINT_STRING_CASE(printed, ...) \
  {#__VA_ARGS__, [](u32 x, u32 y, u8 mode) { TAVI_printf(x, y, mode, __VA_ARGS__); }, printed, true}

const PrintCase PRINT_CASES[] = {
    // integers
    PRINT_CASE("-42", "%d", -42),
    PRINT_CASE("   42", "%5d", 42),
    PRINT_CASE("42   ", "%-5d", 42),
    PRINT_CASE("00-42", "%05d", -42),  // zeros before the sign
    PRINT_CASE("007", "%03d", 7),
    PRINT_CASE("-7  ", "%-4d", -7),
    PRINT_CASE("-42", "%2d", -42),  // a width below the length pads nothing
    PRINT_CASE("ff", "%x", 255),
    PRINT_CASE("FF", "%X", 255),
    PRINT_CASE("deadbeef", "%x", 0xDEADBEEFu),
    PRINT_CASE("0", "%x", 0),
    PRINT_CASE("10", "%o", 8),
    PRINT_CASE("101", "%b", 5),
    PRINT_CASE("0100000000000101", "%b", 0x14005),  // 17 digits: the 16 lowest only
    PRINT_CASE("4294967295", "%u", -1),
    PRINT_CASE("-2147483648", "%d", INT_MIN),
    PRINT_CASE("2147483647", "%d", INT_MAX),
    PRINT_CASE("42", "%D", 42),  // letters in any case
    PRINT_CASE("42", "%ld", 42),
    PRINT_CASE("FF", "%LX", 255),
    // floats: fraction truncated, precision 3 unless a "." conversion changed it
    PRINT_CASE("3.141", "%f", 3.14159),
    PRINT_CASE("2.999", "%f", 2.9999),
    PRINT_CASE("9.999", "%f", 9.9996),  // truncated, not rounded up to 10.000
    PRINT_CASE("0.500", "%f", 0.5),
    PRINT_CASE("-0.50", "%.2f", -0.5),
    PRINT_CASE("12.", "%.0f", 12.7),  // the point stays
    PRINT_CASE("2.", "%.f", 2.5),     // "." without digits: precision 0
    PRINT_CASE("0.5000000", "%.7f", 0.5),
    PRINT_CASE("0.5000000", "%.9f", 0.5),  // clamped to 7
    PRINT_CASE("0.5000000", "%.300f", 0.5),
    PRINT_CASE("0.5000000", "%.256f", 0.5),
    PRINT_CASE("1.2 2.5", "%.1f %f", 1.25, 2.5),  // the precision carries over
    PRINT_CASE("-1.500 2.500", "%f %f", -1.5, 2.5),  // the sign belongs to its conversion
    PRINT_CASE("0.000", "%f", -0.0),      // -0.0 is not negative
    PRINT_CASE("-0.000", "%f", -0.0001),  // a negative value keeps its sign
    PRINT_CASE("  1.500", "%7f", 1.5),
    PRINT_CASE("1.500  ", "%-7f", 1.5),
    PRINT_CASE("0-1.500", "%07f", -1.5),
    PRINT_CASE("32767.250", "%f", 32767.25),
    PRINT_CASE("32767.999", "%f", 40000.0),  // beyond the 16-bit integer part: saturated
    PRINT_CASE("-32767.999", "%f", -1e9),
    PRINT_CASE(".2f7", "%5.2f%d", 7),  // after the width the point is the letter: no argument
    // characters and strings
    PRINT_CASE("A", "%c", 65),
    PRINT_CASE("A", "%5c", 65),    // width ignored
    PRINT_CASE("A", "%c", 0x141),  // the low byte
    PRINT_CASE("\x85", "%c", 133),
    PRINT_STRING_CASE("    ab", "%6s", "ab"),
    PRINT_STRING_CASE("ab    ", "%-6s", "ab"),
    PRINT_STRING_CASE("    ab", "%06s", "ab"),  // blanks, never zeros
    PRINT_STRING_CASE("ab", "%1s", "ab"),
    PRINT_STRING_CASE("   ", "%3s", ""),
    PRINT_STRING_CASE("[ Debug ]", "[ %s ]", "Debug"),
    PRINT_STRING_CASE("<ab|cd>", "<%s|%s>", "ab", reinterpret_cast<const u8*>("cd")),
    // any other letter prints itself; a format ending inside a conversion stops there
    PRINT_CASE("%", "%%"),
    PRINT_CASE("q", "%q"),
    PRINT_CASE("Q", "%5Q"),
    PRINT_CASE("ab", "ab%"),
    PRINT_CASE("x", "x%-"),
    PRINT_CASE("x", "x%05"),
    PRINT_CASE("x", "x%l"),
    PRINT_CASE("x", "x%.2"),
    PRINT_CASE("a\x1f~\x89", "a\x1f~\x89"),  // characters are drawn as they are
};
// clang-format on

// Each case in both fonts, normal and inverted, and with the pen starting where it wraps (the
// wrap of a string's own characters is checked in TaviText.PutStringAdvancesOnA32BitPen).
TEST_F(TaviPrintf, DrawsTheFormattedTextAtThePenPositions) {
  struct Placement {
    u32 x, y;
  };
  for (const PrintCase& c : PRINT_CASES) {
    for (u8 mode : {TAVI_FONT_6X8, TAVI_FONT_6X8_R, TAVI_FONT_8X10, TAVI_FONT_8X10_R}) {
      for (Placement at : {Placement{2, 30}, Placement{250, 0}, Placement{300, 54}}) {
        if (c.has_string && at.x == 250) continue;
        TAVI_Clean();
        c.print(at.x, at.y, mode);
        const Gram printed = snapshot();
        EXPECT_EQ(printed, drawn_by_chars(at.x, at.y, mode, c.printed))
            << "TAVI_printf(" << at.x << ", " << at.y << ", " << int(mode) << ", " << c.call
            << ") should print \"" << c.printed << "\"";
      }
    }
  }
  TAVI_Clean();
}

TEST_F(TaviPrintf, PrecisionLastsForOneCall) {
  TAVI_printf(0, 0, TAVI_FONT_6X8_R, "%.1f %f", 1.25, 2.5);
  TAVI_printf(0, 20, TAVI_FONT_6X8_R, "%f", 2.5);
  const Gram printed = snapshot();

  drawn_by_chars(0, 0, TAVI_FONT_6X8_R, "1.2 2.5");
  const Gram first = snapshot();
  drawn_by_chars(0, 20, TAVI_FONT_6X8_R, "2.500");
  const Gram second = snapshot();
  Gram both;
  for (size_t i = 0; i < both.size(); ++i) both[i] = first[i] | second[i];
  EXPECT_EQ(printed, both);
  TAVI_Clean();
}

using TaviText = TaviTest;

TEST_F(TaviText, InvertedCellsReachTwoColumnsPastTheLastCharacter) {
  TAVI_printf(10, 20, TAVI_FONT_6X8_R, "AB");
  // The 6 x 8 glyphs keep their two right-hand columns as background.
  for (int y = 20; y < 28; ++y) {
    EXPECT_TRUE(lit(22, y) && lit(23, y)) << "row " << y;
  }
  for (const Pixel& p : lit_pixels()) {
    EXPECT_TRUE(p.first >= 10 && p.first <= 23 && p.second >= 20 && p.second <= 27)
        << "lit outside the cells: (" << p.first << ", " << p.second << ")";
  }
}

// The cells a two-character text covers, found by printing blanks on the opposite background:
// opaque text rewrites every pixel of its cells.
TEST_F(TaviText, ModeChoosesFontAndColour) {
  struct FontCase {
    u8 mode;
    int advance, height;
    bool inverted;
  };
  constexpr FontCase CASES[] = {{1, 6, 8, false},   {254, 6, 8, true}, {0, 6, 8, true},
                                {9, 6, 8, false},   {246, 6, 8, true}, {8, 8, 10, false},
                                {247, 8, 10, true}, {24, 6, 8, true},  {255, 6, 8, false}};
  for (const FontCase& c : CASES) {
    if (c.inverted) {
      TAVI_Clean();
    } else {
      light_screen();
    }
    TAVI_printf(40, 30, c.mode, "  ");
    const PixelSet changed = c.inverted ? lit_pixels() : dark_pixels();
    EXPECT_EQ(changed, box(40, 30, 40 + c.advance + 7, 30 + c.height - 1))
        << "mode " << int(c.mode);
  }
}

TEST_F(TaviText, CellAtTheTopKeepsItsLowerRows) {
  // The cell at y = 60 shows the four bottom glyph rows of the one at y = 56.
  TAVI_PutChar(20, 56, 'g', TAVI_FONT_6X8_R);
  const Gram whole = snapshot();
  TAVI_Clean();
  TAVI_PutChar(20, 60, 'g', TAVI_FONT_6X8_R);
  PixelSet expected;
  for (int x = 20; x < 28; ++x) {
    for (int y = 56; y < 60; ++y) {
      if ((whole[x * 8 + 0] >> (7 - y % 8)) & 1) expected.insert({x, y + 4});
    }
  }
  EXPECT_EQ(lit_pixels(), expected);
  EXPECT_FALSE(expected.empty());
}

TEST_F(TaviText, CellLeftOfAndBelowTheScreenIsCut) {
  TAVI_PutChar(static_cast<u32>(-3), static_cast<u32>(-2), ' ', TAVI_FONT_6X8_R);
  EXPECT_EQ(lit_pixels(), box(0, 0, 4, 5));
}

TEST_F(TaviText, CodesWithoutGlyphAreEmptyCells) {
  struct Code {
    u8 ch, mode;
    int advance, height;
  };
  constexpr Code CODES[] = {{31, TAVI_FONT_6X8_R, 6, 8},
                            {0x01, TAVI_FONT_6X8_R, 6, 8},
                            {32 + FONT6X8_GLYPHS, TAVI_FONT_6X8_R, 6, 8},
                            {255, TAVI_FONT_6X8_R, 6, 8},
                            {32 + FONT8X10_GLYPHS, TAVI_FONT_8X10_R, 8, 10},
                            {137, TAVI_FONT_8X10_R, 8, 10}};
  for (const Code& c : CODES) {
    TAVI_Clean();
    const u8 text[] = {c.ch, c.ch, 0};
    TAVI_PutString(3, 4, text, c.mode);
    EXPECT_EQ(lit_pixels(), box(3, 4, 3 + c.advance + 7, 4 + c.height - 1)) << int(c.ch);
  }
}

TEST_F(TaviText, PutStringAdvancesOnA32BitPen) {
  // Unlike the formatted print's 8-bit pen, the string's pen does not come back at 256.
  TAVI_PutString(250, 0, "ABCD", TAVI_FONT_6X8_R);
  EXPECT_EQ(lit_pixels(), PixelSet{});
  // Through "%s" the string keeps the 32-bit pen, while the print's own pen wraps after it:
  // 250 + 4 x 6 = 274, so "Z" lands at 18.
  const Gram z_at_18 = drawn_by_chars(18, 0, TAVI_FONT_6X8_R, "Z");
  TAVI_Clean();
  TAVI_printf(250, 0, TAVI_FONT_6X8_R, "%sZ", "ABCD");
  EXPECT_EQ(snapshot(), z_at_18);
  const PixelSet cell = box(18, 0, 25, 7), lit = lit_pixels();
  EXPECT_FALSE(lit.empty());
  EXPECT_TRUE(std::includes(cell.begin(), cell.end(), lit.begin(), lit.end()));
}

TEST_F(TaviText, PenOfThePrintWrapsAt256) {
  // From x = 200 the cells of characters 0..9 lie off the screen (200..254); character 10 comes
  // back at 260 - 256 = 4.
  const Gram from_4 = drawn_by_chars(4, 0, TAVI_FONT_6X8_R, "KLMN");
  TAVI_Clean();
  TAVI_printf(200, 0, TAVI_FONT_6X8_R, "ABCDEFGHIJKLMN");
  EXPECT_EQ(snapshot(), from_4);
  // The pen starts at x mod 256.
  const Gram at_40 = drawn_by_chars(40, 0, TAVI_FONT_6X8_R, "5");
  TAVI_Clean();
  TAVI_printf(256 + 40, 0, TAVI_FONT_6X8_R, "%d", 5);
  EXPECT_EQ(snapshot(), at_40);
}

// Each glyph row lands on the screen as the table holds it: byte 0 the top row, bit 7 the left
// column; glyph pixels lit and the rest of the cell dark, or the other way round when inverted.
TEST_F(TaviText, GlyphsAreDrawnFromTheirTable) {
  struct Font {
    u8 normal, inverted;
    const u8* table;
    unsigned glyphs, height;
  };
  const Font FONTS[] = {{TAVI_FONT_6X8, TAVI_FONT_6X8_R, _Font6x8, FONT6X8_GLYPHS, 8},
                        {TAVI_FONT_8X10, TAVI_FONT_8X10_R, _Font8x10, FONT8X10_GLYPHS, 10}};
  for (const Font& f : FONTS) {
    for (unsigned g = 0; g < f.glyphs; ++g) {
      PixelSet glyph;
      for (unsigned row = 0; row < f.height; ++row) {
        const u8 bits = f.table[g * f.height + row];
        for (int col = 0; col < 8; ++col) {
          if ((bits << col) & 0x80) glyph.insert({30 + col, 40 + int(f.height - 1 - row)});
        }
      }
      const u8 ch = static_cast<u8>(g + 32);
      TAVI_Clean();
      TAVI_PutChar(30, 40, ch, f.normal);
      EXPECT_EQ(lit_pixels(), glyph) << "code " << int(ch);

      TAVI_Clean();
      TAVI_PutChar(30, 40, ch, f.inverted);
      PixelSet background = box(30, 40, 37, 40 + int(f.height) - 1);
      for (const Pixel& p : glyph) background.erase(p);
      EXPECT_EQ(lit_pixels(), background) << "code " << int(ch) << " inverted";
    }
  }
}

// The print tables above tell characters apart only through their glyphs, so the glyphs they
// print must all differ.
TEST(TaviFontTables, TellPrintedCharactersApart) {
  const std::string_view used = "0123456789abcdefABCDEF-. %qQx[]|<>W";
  auto glyph = [](char ch) {
    return std::string_view(reinterpret_cast<const char*>(&_Font6x8[(ch - 32) * 8]), 8);
  };
  for (size_t i = 0; i < used.size(); ++i) {
    for (size_t j = i + 1; j < used.size(); ++j) {
      EXPECT_NE(glyph(used[i]), glyph(used[j])) << "'" << used[i] << "' and '" << used[j] << "'";
    }
  }
}

}  // namespace
