// Frame buffer, pixel primitive, start-up and bitmaps of the display library.
#include <cstring>
#include <vector>

#include "tavi_test_support.h"
#include "test_support.h"

namespace {

using namespace tavi_test;

using TaviPixel = TaviTest;

// Where each pixel lives: the byte TAVI_GRAM[x][band] and its bit.
struct Address {
  u32 x, y;
  unsigned band;
  u8 mask;
};
constexpr Address ADDRESSES[] = {
    {0, 0, 7, 0x80},   // bottom-left: bit 7 of the bottom band
    {0, 63, 0, 0x01},  // top-left corner of the glass
    {5, 8, 6, 0x80},   // lowest row of the second band from the bottom
    {3, 13, 6, 0x04}, {127, 0, 7, 0x80}, {127, 63, 0, 0x01}, {64, 31, 4, 0x01}, {64, 32, 3, 0x80},
};

TEST_F(TaviPixel, LightsAndClearsExactlyItsBit) {
  for (const Address& a : ADDRESSES) {
    SCOPED_TRACE(testing::Message() << "pixel (" << a.x << ", " << a.y << ")");
    TAVI_Clean();
    TAVI_DrawPoint(a.x, a.y, 1);
    Gram expected{};
    expected[a.x * 8 + a.band] = a.mask;
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(lit_pixels(), (PixelSet{{int(a.x), int(a.y)}}));

    light_screen();
    TAVI_DrawPoint(a.x, a.y, 0);
    expected.fill(0xFF);
    expected[a.x * 8 + a.band] = static_cast<u8>(~a.mask);
    EXPECT_EQ(snapshot(), expected);
  }
}

TEST_F(TaviPixel, AnyNonZeroValueLights) {
  for (u8 t : {u8{1}, u8{0x80}, u8{0x08}, u8{0xFF}}) {
    TAVI_Clean();
    TAVI_DrawPoint(10, 20, t);
    EXPECT_EQ(lit_pixels(), (PixelSet{{10, 20}})) << "t = " << int(t);
  }
}

TEST_F(TaviPixel, OffScreenPixelsAreDropped) {
  constexpr u32 minus_one = static_cast<u32>(-1);
  const std::vector<std::pair<u32, u32>> outside = {
      {128, 0},  {0, 64},     {minus_one, 0}, {0, minus_one}, {minus_one, minus_one},
      {1000, 5}, {5, 0x10000}};
  for (auto [x, y] : outside) {
    TAVI_Clean();
    TAVI_DrawPoint(x, y, 1);
    EXPECT_EQ(snapshot(), Gram{}) << "(" << x << ", " << y << ") t = 1";
    light_screen();
    TAVI_DrawPoint(x, y, 0);
    EXPECT_EQ(dark_pixels(), PixelSet{}) << "(" << x << ", " << y << ") t = 0";
  }
}

using TaviFrame = test::SimTest;

TEST_F(TaviFrame, RefreshAndCleanEmptyTheBuffer) {
  light_screen();
  TAVI_Refresh();
  EXPECT_EQ(snapshot(), Gram{});
  light_screen();
  TAVI_Clean();
  EXPECT_EQ(snapshot(), Gram{});
}

TEST_F(TaviFrame, InitEmptiesBufferAndKeyQueueAndSetsHomePage) {
  start_clocks();
  static MENU_PAGE home{reinterpret_cast<const u8*>("Home"), nullptr, [] {}};
  light_screen();
  TAVI_InputKey(TAVI_KEY_OK);
  TAVI_InputKey(TAVI_KEY_UP);

  TAVI_Init(&home);

  EXPECT_EQ(snapshot(), Gram{});
  EXPECT_EQ(current_page, &home);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_NONE);
  TAVI_InputKey(TAVI_KEY_DOWN);
  EXPECT_EQ(FIFO_DeQueue(), TAVI_KEY_DOWN);
}

using TaviPicture = TaviTest;

// Bitmaps holding one foreground pixel, placed at (20, 30).
struct OnePixelPicture {
  const char* what;
  u32 x_len, y_len;
  unsigned byte;
  u8 mask;
  int screen_dx, screen_dy;  // where the pixel lands, from the bottom-left of the box
};
constexpr OnePixelPicture ONE_PIXEL_PICTURES[] = {
    {"8x8, top-left", 8, 8, 0, 0x80, 0, 7},
    {"8x8, bottom-right", 8, 8, 7, 0x01, 7, 0},
    {"8x8, column 3 row 2", 8, 8, 3, 0x20, 3, 5},
    {"16x16, column 2 row 9", 16, 16, 18, 0x40, 2, 6},
    {"3x10, column 1 of the last row, in the half-used band", 3, 10, 4, 0x40, 1, 0},
    {"3x10, column 2 row 8", 3, 10, 5, 0x80, 2, 1},
};

TEST_F(TaviPicture, PlacesEachPixelAndPaintsTheWholeBox) {
  constexpr int x0 = 20, y0 = 30;
  for (const auto& c : ONE_PIXEL_PICTURES) {
    SCOPED_TRACE(c.what);
    std::vector<u8> pic((c.y_len + 7) / 8 * c.x_len, 0);
    pic[c.byte] = c.mask;
    const Pixel fg{x0 + c.screen_dx, y0 + c.screen_dy};
    PixelSet whole = box(x0, y0, x0 + int(c.x_len) - 1, y0 + int(c.y_len) - 1);

    // Normal: only the foreground pixel lit, and the rest of the box cleared (opaque).
    light_screen();
    TAVI_Pictrue(x0, y0, pic.data(), c.x_len, c.y_len, 1);
    PixelSet background = whole;
    background.erase(fg);
    EXPECT_EQ(dark_pixels(), background);

    // Mode 0: inverted, every pixel of the box but the foreground one lit.
    TAVI_Clean();
    TAVI_Pictrue(x0, y0, pic.data(), c.x_len, c.y_len, 0);
    EXPECT_EQ(lit_pixels(), background);
  }
}

TEST_F(TaviPicture, AnyNonZeroModeDrawsNormally) {
  const u8 pic[8] = {0x80};
  TAVI_Pictrue(0, 0, pic, 8, 8, 0x80);
  EXPECT_EQ(lit_pixels(), (PixelSet{{0, 7}}));
}

TEST_F(TaviPicture, IsClippedAtTheScreenEdgesWithoutWrapping) {
  u8 solid[16];
  std::memset(solid, 0xFF, sizeof solid);
  TAVI_Pictrue(124, 60, solid, 8, 16, 1);
  EXPECT_EQ(lit_pixels(), box(124, 60, 127, 63));
  TAVI_Clean();
  // Computed as negative: only the part on the screen remains.
  TAVI_Pictrue(static_cast<u32>(-3), static_cast<u32>(-4), solid, 8, 16, 1);
  EXPECT_EQ(lit_pixels(), box(0, 0, 4, 11));
}

TEST(TaviGetPixel, ReadsBitOfItsBandByte) {
  // Row 9, column 2 of a 16-column picture is bit 6 of byte 16 * 1 + 2.
  u8 pic[32] = {};
  pic[18] = 0x40;
  EXPECT_EQ(TAVI_GetPixel(2, 9, pic, 16, 16), 1);
  std::memset(pic, 0xFF, sizeof pic);
  pic[18] = static_cast<u8>(~0x40);
  EXPECT_EQ(TAVI_GetPixel(2, 9, pic, 16, 16), 0);
  EXPECT_EQ(TAVI_GetPixel(2, 8, pic, 16, 16), 1);
  EXPECT_EQ(TAVI_GetPixel(2, 10, pic, 16, 16), 1);
}

}  // namespace
