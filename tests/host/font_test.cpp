// The glyph tables and pictures, checked for what the text output, the panel driver and the
// start-up screen rely on. The tables are generated from the art in tools/fontgen/; the ctest
// "fontgen_tables_match_art" keeps them in step with it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Font/TAVI_Fonts.h"
#include "PanelDriver.h"

// Every code the library and the widgets print has a glyph, up to the last library symbol.
static_assert(sizeof(_Font6x8) == (137 - 32 + 1) * 8);
static_assert(sizeof(_Font8x10) == (126 - 32 + 1) * 10);
static_assert(sizeof(F6x8) == (123 - 32 + 1) * 6);
static_assert(sizeof(F8X16) == (126 - 32 + 1) * 16);

namespace {

// A font seen as pixels: character code, column from the left, row from the top.
struct FontView {
  const char* name;
  unsigned last;  // every table starts at code 32
  unsigned columns;
  unsigned rows;
  bool (*pixel)(unsigned code, unsigned column, unsigned row);
};

bool Library6x8(unsigned code, unsigned column, unsigned row) {
  return (_Font6x8[(code - 32) * 8 + row] >> (7 - column)) & 1;
}
bool Library8x10(unsigned code, unsigned column, unsigned row) {
  return (_Font8x10[(code - 32) * 10 + row] >> (7 - column)) & 1;
}
bool PanelF6x8(unsigned code, unsigned column, unsigned row) {
  return (F6x8[code - 32][column] >> row) & 1;
}
bool PanelF8X16(unsigned code, unsigned column, unsigned row) {
  return (F8X16[(code - 32) * 16 + (row / 8) * 8 + column] >> (row % 8)) & 1;
}

const FontView kFonts[] = {
    {"Library6x8", 137, 8, 8, Library6x8},
    {"Library8x10", 126, 8, 10, Library8x10},
    {"PanelF6x8", 123, 6, 8, PanelF6x8},
    {"PanelF8X16", 126, 8, 16, PanelF8X16},
};

std::vector<bool> Glyph(const FontView& font, unsigned code) {
  std::vector<bool> pixels;
  for (unsigned row = 0; row < font.rows; ++row) {
    for (unsigned column = 0; column < font.columns; ++column) {
      pixels.push_back(font.pixel(code, column, row));
    }
  }
  return pixels;
}

bool Blank(const std::vector<bool>& glyph) {
  for (bool pixel : glyph) {
    if (pixel) return false;
  }
  return true;
}

// Codes 127..129 have no use and may stay blank; everything else past the space is drawn.
bool MustBeDrawn(unsigned code) { return code > 32 && (code < 127 || code > 129); }

void PrintTo(const FontView& font, std::ostream* os) { *os << font.name; }

class FontGlyphs : public ::testing::TestWithParam<FontView> {};

TEST_P(FontGlyphs, SpaceIsBlankAndEveryOtherCharacterIsDrawnAndDistinct) {
  const FontView& font = GetParam();
  EXPECT_TRUE(Blank(Glyph(font, 32)));
  for (unsigned code = 33; code <= font.last; ++code) {
    if (!MustBeDrawn(code)) continue;
    const std::vector<bool> glyph = Glyph(font, code);
    EXPECT_FALSE(Blank(glyph)) << "code " << code << " has no pixels";
    for (unsigned other = 33; other < code; ++other) {
      if (MustBeDrawn(other)) {
        EXPECT_NE(glyph, Glyph(font, other)) << "codes " << other << " and " << code;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontGlyphs, ::testing::ValuesIn(kFonts),
                         [](const auto& font) { return std::string(font.param.name); });

// Where each kind of glyph must stay inside its cell. A 6 x 8 cell is printed 8 columns wide
// and overlapped by the next cell from column 6 on, so columns 6 and 7 stay blank, or the last
// character of a text (inverted text most visibly) would show a stray edge. Letters keep a
// blank column to their right so that neighbours never touch.
struct GlyphBox {
  const FontView* font;
  unsigned first;
  unsigned last;
  unsigned columns;  // columns 0 .. columns - 1 may be lit
};

const GlyphBox kBoxes[] = {
    {&kFonts[0], 32, 126, 5},   // library 6 x 8, printable ASCII
    {&kFonts[0], 127, 137, 6},  // library 6 x 8, the library's symbols
    {&kFonts[1], 32, 126, 7},   // library 8 x 10
    {&kFonts[3], 32, 126, 7},   // panel 8 x 16: pen advance 8
};

TEST(FontCells, GlyphsStayInsideTheirBox) {
  for (const GlyphBox& box : kBoxes) {
    for (unsigned code = box.first; code <= box.last; ++code) {
      for (unsigned column = box.columns; column < box.font->columns; ++column) {
        for (unsigned row = 0; row < box.font->rows; ++row) {
          EXPECT_FALSE(box.font->pixel(code, column, row))
              << box.font->name << " code " << code << " column " << column << " row " << row;
        }
      }
    }
  }
}

// The panel driver's small font is the library's 6 x 8 art turned into column bytes; its large
// font is the 8 x 10 art three rows down in a 16-row cell.
TEST(FontPanel, F6x8IsTheLibrary6x8Art) {
  for (unsigned code = 32; code <= 123; ++code) {
    for (unsigned column = 0; column < 6; ++column) {
      for (unsigned row = 0; row < 8; ++row) {
        ASSERT_EQ(PanelF6x8(code, column, row), Library6x8(code, column, row))
            << "code " << code << " column " << column << " row " << row;
      }
    }
  }
}

TEST(FontPanel, F8X16IsTheLibrary8x10ArtThreeRowsDown) {
  for (unsigned code = 32; code <= 126; ++code) {
    for (unsigned column = 0; column < 8; ++column) {
      for (unsigned row = 0; row < 16; ++row) {
        const bool art = row >= 3 && row < 13 && Library8x10(code, column, row - 3);
        ASSERT_EQ(PanelF8X16(code, column, row), art)
            << "code " << code << " column " << column << " row " << row;
      }
    }
  }
}

// Panel pictures: page p, column x, bit b is row 8 p + b from the top.
bool PicturePixel(const u8* picture, unsigned columns, unsigned x, unsigned y) {
  return (picture[(y / 8) * columns + x] >> (y % 8)) & 1;
}

unsigned LitPixels(const u8* picture, unsigned columns, unsigned rows) {
  unsigned lit = 0;
  for (unsigned y = 0; y < rows; ++y) {
    for (unsigned x = 0; x < columns; ++x) lit += PicturePixel(picture, columns, x, y);
  }
  return lit;
}

TEST(PictureStartup, LeavesPage7AndTheNameInPage6ToTheStartupText) {
  EXPECT_GT(LitPixels(tesk_logo, 128, 56), 0u);
  for (unsigned x = 0; x < 128; ++x) EXPECT_EQ(tesk_logo[7 * 128 + x], 0) << "page 7 column " << x;
  // "TESK" goes to columns 52..75 of page 6 in whole bytes; keep one clear column either side.
  for (unsigned x = 51; x <= 76; ++x) EXPECT_EQ(tesk_logo[6 * 128 + x], 0) << "page 6 column " << x;
}

TEST(PictureLibLogo, Is58RowsHigh) {
  EXPECT_GT(LitPixels(LIBLOGO60x58, 60, 58), 0u);
  for (unsigned y = 58; y < 64; ++y) {
    for (unsigned x = 0; x < 60; ++x) {
      EXPECT_FALSE(PicturePixel(LIBLOGO60x58, 60, x, y)) << "row " << y << " column " << x;
    }
  }
}

}  // namespace
