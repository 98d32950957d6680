// The OLED panel driver against the panel model of the board: what goes over the link, at pin
// level and as bytes, where it lands in the panel's RAM, what the glass shows, and the cost.
//
// Glyph and picture tables are compared by content, never by shape. Drawing tests start from a
// panel filled with a background byte, so that bytes written from any table are visible.
//
// Golden screenshots live in tests/golden/oled_*.pbm (plain PBM, 1 = lit). After a deliberate
// change of the drawing, regenerate them and review the diff:
//   OLED_UPDATE_GOLDEN=1 build/host/tests/host_tests --gtest_filter='OledGolden*'
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "KEA_gpio.h"
#include "PanelDriver.h"
#include "ToSting.h"
#include "oled_support.h"

namespace {

using oled_test::expect_golden;
using oled_test::Link;
using oled_test::lit_pixels;
using oled_test::PinDecoder;
using oled_test::ram;

const u8* text(const char* s) { return reinterpret_cast<const u8*>(s); }

constexpr uint8_t kBackground = 0xA5;
// Block 1's PDOR as the driver reaches it: through the single-cycle I/O port.
constexpr uint32_t kGpioBPdor = 0xF8000040u;

// The link traffic of OLED_Fill(value).
Link& fill_link(Link& link, uint8_t value) {
  for (int page = 0; page < 8; ++page) link.cmd({0xB0 + page, 0x01, 0x10}).dat_repeat(value, 128);
  return link;
}

// The expected traffic of one 6 x 8 or 8 x 16 character cell, from the font tables.
void cell6x8(Link& link, int x, int page, char c) {
  link.pos(x, page).dat(F6x8[static_cast<u8>(c) - 32], 6);
}
void cell8x16(Link& link, int x, int page, char c, uint8_t invert) {
  const u8* glyph = &F8X16[(static_cast<u8>(c) - 32) * 16];
  link.pos(x, page).dat(glyph, 8, invert).pos(x, page + 1).dat(glyph + 8, 8, invert);
}

// Clock from reset, no panel set-up yet.
class OledStart : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
  }
};

// A started panel; the link log starts empty.
class OledDriver : public OledStart {
 protected:
  void SetUp() override {
    OledStart::SetUp();
    OLED_Init();
    sim::oled_link_clear();
  }
  // Fills the panel with the background byte and forgets that traffic.
  static void background() {
    OLED_Fill(kBackground);
    sim::oled_link_clear();
  }
};

// ---- Start-up -------------------------------------------------------------------------------

TEST_F(OledStart, InitSendsTheCommandTableThenBlanksThePanel) {
  PinDecoder pins;
  OLED_Init();
  Link expected;
  expected.cmd({0xAE, 0x00, 0x10, 0x40, 0x81, 0xCF, 0xA1, 0xC8, 0xA6, 0xA8,
                0x3F, 0xD3, 0x00, 0xD5, 0x80, 0xD9, 0xF1, 0xDA, 0x12, 0xDB,
                0x40, 0x20, 0x02, 0x8D, 0x14, 0xA4, 0xA6, 0xAF});
  fill_link(expected, 0x00).pos(0, 0);
  EXPECT_EQ(sim::oled_link(), expected.bytes());
  EXPECT_EQ(pins.bytes(), expected.bytes()) << "decoded from the pins";
  EXPECT_TRUE(sim::oled_unmodelled().empty());
}

TEST_F(OledStart, InitDrivesThePinsInOrderAndHoldsReset50ms) {
  PinDecoder pins;
  OLED_Init();
  std::vector<int> first_seen;
  double reset_low = -1, reset_high = -1, cs_low = -1;
  for (const auto& c : pins.changes()) {
    if (std::find(first_seen.begin(), first_seen.end(), c.pin) == first_seen.end()) {
      first_seen.push_back(c.pin);
    }
    // The reset pulse of step 2, not the glitch while the pin becomes an output.
    if (c.pin == oled_test::kResetPin && c.level == 0 && cs_low >= 0) reset_low = c.seconds;
    if (c.pin == oled_test::kResetPin && c.level == 1 && reset_low >= 0) reset_high = c.seconds;
    if (c.pin == oled_test::kCsPin && c.level == 0) cs_low = c.seconds;
  }
  EXPECT_EQ(first_seen, (std::vector<int>{33, 48, 49, 50, 51}));
  ASSERT_GE(reset_low, 0);
  // OLED_DLY_ms(50): 50 passes of the count at the cost a step has on the chip.
  const double reset_ms = 50.0 * kPanelDelayStepsPerMs * kPanelDelayCyclesPerStep / 80e3;
  EXPECT_NEAR((reset_high - reset_low) * 1e3, reset_ms, 0.5);
  EXPECT_EQ(sim::pin_output(oled_test::kCsPin), 0) << "chip select stays low";
  EXPECT_EQ(sim::pin_output(oled_test::kResetPin), 1);
}

TEST_F(OledStart, InitLeavesThePanelOnAndDarkEachTimeItRuns) {
  OLED_Init();
  OLED_Fill(0xFF);
  OLED_Init();
  const sim::OledState s = sim::oled_state();
  EXPECT_TRUE(s.display_on && s.charge_pump && s.segment_remap && s.com_reversed);
  EXPECT_FALSE(s.inverted || s.entire_on || s.in_reset);
  EXPECT_EQ(s.contrast, 0xCF);
  EXPECT_EQ(s.multiplex, 63);
  EXPECT_EQ(s.addressing_mode, 2);
  EXPECT_EQ(s.page, 0);
  EXPECT_EQ(s.column, 0);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(sim::oled_gddram()[i], 0) << "byte " << i;
  EXPECT_TRUE(lit_pixels().empty());
}

// ---- Serial link ----------------------------------------------------------------------------

TEST_F(OledDriver, SetPosSendsPageAndBothColumnNibbles) {
  struct Case {
    u8 x, y;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {0, 0, {0xB0, 0x10, 0x00}}, {37, 5, {0xB5, 0x12, 0x05}}, {127, 7, {0xB7, 0x17, 0x0F}}};
  for (const Case& c : cases) {
    sim::oled_link_clear();
    OLED_Set_Pos(c.x, c.y);
    Link expected;
    for (int b : c.bytes) expected.cmd({b});
    EXPECT_EQ(sim::oled_link(), expected.bytes()) << "x " << +c.x << " y " << +c.y;
    EXPECT_EQ(sim::oled_state().column, c.x);
    EXPECT_EQ(sim::oled_state().page, c.y);
  }
}

TEST_F(OledDriver, BytesGoOutMsbFirstOnRisingEdgesWithDataCommandSet) {
  struct Case {
    void (*write)(u8);
    u8 value;
    int dc;
  };
  for (const Case& c : {Case{OLED_WrDat, 0xA5, 1}, Case{OLED_WrCmd, 0x3C, 0}}) {
    PinDecoder pins;
    c.write(c.value);
    ASSERT_EQ(pins.edges().size(), 8u);
    for (int i = 0; i < 8; ++i) {
      const PinDecoder::Edge& e = pins.edges()[static_cast<size_t>(i)];
      EXPECT_EQ(e.data, (c.value >> (7 - i)) & 1) << "bit " << 7 - i << " of " << +c.value;
      EXPECT_EQ(e.dc, c.dc);
      EXPECT_EQ(e.cs, 0);
    }
    EXPECT_EQ(sim::pin_output(oled_test::kClockPin), 0) << "clock idles low after a byte";
  }
}

// Per byte: data/command and clock low, then per bit data, clock high, clock low; each a read
// and a write of block 1's PDOR changing one pin, leaving every other pin of the block alone.
TEST_F(OledDriver, EachPinChangeIsOneReadModifyWriteOfPdor) {
  gpio_init(PTH0, GPO, 1);  // another output of block 1
  sim::log_start();
  OLED_WrDat(0xA5);
  OLED_WrCmd(0x5A);
  const std::vector<sim::Access> log = sim::log_take();
  ASSERT_EQ(log.size(), 2u * 2u * (2u + 8u * 3u));
  for (size_t i = 0; i < log.size(); i += 2) {
    const sim::Access& read = log[i];
    const sim::Access& write = log[i + 1];
    ASSERT_FALSE(read.write) << "access " << i;
    ASSERT_TRUE(write.write) << "access " << i + 1;
    EXPECT_EQ(read.address, kGpioBPdor);
    EXPECT_EQ(write.address, kGpioBPdor);
    EXPECT_LE(std::popcount(read.value ^ write.value), 1) << "access " << i + 1;
    EXPECT_EQ((read.value ^ write.value) & ~0x000F0002u, 0u) << "only the panel's pins change";
    EXPECT_NE(write.value & (1u << 24), 0u) << "PTH0 kept";
  }
}

// The heartbeat LED toggles the data line between driver calls; without clock edges the panel
// takes nothing, and the next byte is still aligned.
TEST_F(OledDriver, DataLineTogglingWithoutClockChangesNothing) {
  OLED_PutPixel(10, 20);
  sim::oled_link_clear();
  std::vector<uint8_t> before(sim::oled_gddram(), sim::oled_gddram() + 1024);
  for (int i = 0; i < 101; ++i) {
    gpio_turn(PTG0);
    sim::run_ms(5);
  }
  EXPECT_TRUE(sim::oled_link().empty());
  EXPECT_EQ(std::vector<uint8_t>(sim::oled_gddram(), sim::oled_gddram() + 1024), before);
  OLED_WrDat(0x3C);
  EXPECT_EQ(sim::oled_link(), Link().dat_repeat(0x3C, 1).bytes());
  EXPECT_EQ(ram(2, 11), 0x3C);
}

// ---- Whole-panel operations -----------------------------------------------------------------

TEST_F(OledDriver, FillStartsAtColumnOneAndWrapsOverTheWholePage) {
  background();
  OLED_Fill(0x5A);
  Link expected;
  EXPECT_EQ(sim::oled_link(), fill_link(expected, 0x5A).bytes());
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(sim::oled_gddram()[i], 0x5A) << "byte " << i;
  EXPECT_EQ(sim::oled_state().column, 1) << "the 128th byte went to column 0";
}

TEST_F(OledDriver, FillScreenCopiesTheBufferPageByPage) {
  u8 gram[128][8];
  for (int x = 0; x < 128; ++x) {
    for (int p = 0; p < 8; ++p) gram[x][p] = static_cast<u8>(x * 7 + p * 31 + 1);
  }
  pixelC_HW_OLED_FillScreen(gram);
  Link expected;
  for (int p = 0; p < 8; ++p) {
    expected.pos(0, p);
    for (int x = 0; x < 128; ++x) expected.dat(&gram[x][p], 1);
  }
  EXPECT_EQ(sim::oled_link(), expected.bytes());
  for (int p = 0; p < 8; ++p) {
    for (int x = 0; x < 128; ++x) ASSERT_EQ(ram(p, x), gram[x][p]) << "page " << p << " col " << x;
  }
}

TEST_F(OledDriver, FillScreenByteZeroBitZeroIsTheTopLeftPixel) {
  u8 gram[128][8] = {};
  gram[0][0] = 0x01;
  pixelC_HW_OLED_FillScreen(gram);
  EXPECT_EQ(lit_pixels(), (std::vector<std::pair<int, int>>{{0, 0}}));
}

// One full-screen copy: 8 x 3 commands and 1024 data bytes, 52 PDOR accesses each, and the
// time the link's code (its port accesses included) takes on the chip between them: each byte's
// shift, each set bit's, each command's call and each frame-buffer byte's.
TEST_F(OledDriver, FillScreenCostsFiftyTwoAccessesPerByte) {
  u8 gram[128][8] = {};
  gram[5][2] = 0xFF;  // one byte without clear bits
  const double start = sim::now_seconds();
  sim::log_start();
  pixelC_HW_OLED_FillScreen(gram);
  const size_t accesses = sim::log_take().size();
  const double elapsed = sim::now_seconds() - start;
  EXPECT_EQ(accesses, (8u * 3u + 1024u) * 52u);
  // The commands of page p: 0xB0 + p, 0x10, 0x00, each through OLED_WrCmd; the data bytes are
  // zero but for one 0xFF.
  const auto shift = [](unsigned byte) {
    return kPanelShiftCycles + std::popcount(byte) * kPanelSetBitEighths / 8;
  };
  double code_cycles = 1023.0 * shift(0) + shift(0xFF) + 1024.0 * kPanelFrameByteCycles;
  for (unsigned page = 0; page < 8; ++page) {
    for (const unsigned cmd : {0xB0u + page, 0x10u, 0x00u})
      code_cycles += shift(cmd) + kPanelCallCycles;
  }
  EXPECT_NEAR(elapsed, code_cycles / 80e6, 1e-6)
      << "the single-cycle port adds nothing to its loads' and stores' own time";
}

// ---- Direct drawing -------------------------------------------------------------------------

TEST_F(OledDriver, PutPixelWritesOneBitOfItsPage) {
  background();
  OLED_PutPixel(10, 20);
  EXPECT_EQ(sim::oled_link(), Link().cmd({0xB2, 0x10, 0x0A}).dat_repeat(0x10, 1).bytes());
  EXPECT_EQ(ram(2, 10), 0x10);
  EXPECT_EQ(ram(2, 11), kBackground);
}

TEST_F(OledDriver, PutPixelLightsThatPixelOfTheGlass) {
  OLED_PutPixel(10, 20);
  EXPECT_EQ(lit_pixels(), (std::vector<std::pair<int, int>>{{10, 20}}));
}

TEST_F(OledDriver, SixByEightTextWrapsToTheNextPageAfter21Characters) {
  background();
  const char* s = "ABCDEFGHIJKLMNOPQRSTUV";
  OLED_P6x8Str(0, 0, text(s));
  Link expected;
  for (int i = 0; i < 21; ++i) cell6x8(expected, 6 * i, 0, s[i]);
  cell6x8(expected, 0, 1, s[21]);
  EXPECT_EQ(sim::oled_link(), expected.bytes());
  for (int col = 0; col < 128; ++col) {
    const uint8_t page0 = col < 126 ? F6x8[s[col / 6] - 32][col % 6] : kBackground;
    const uint8_t page1 = col < 6 ? F6x8['V' - 32][col] : kBackground;
    ASSERT_EQ(ram(0, col), page0) << "column " << col;
    ASSERT_EQ(ram(1, col), page1) << "column " << col;
  }
}

TEST_F(OledDriver, EightBySixteenTextWrapsTwoPagesDown) {
  for (u8 t : {0, 1}) {
    background();
    OLED_P8x16Str(120, 2, t, text("AB"));
    const uint8_t invert = t != 0 ? 0xFF : 0x00;
    Link expected;
    cell8x16(expected, 120, 2, 'A', invert);
    cell8x16(expected, 0, 4, 'B', invert);
    EXPECT_EQ(sim::oled_link(), expected.bytes()) << "t " << +t;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ram(2, 120 + i), F8X16[('A' - 32) * 16 + i] ^ invert);
      EXPECT_EQ(ram(3, 120 + i), F8X16[('A' - 32) * 16 + 8 + i] ^ invert);
      EXPECT_EQ(ram(4, i), F8X16[('B' - 32) * 16 + i] ^ invert);
      EXPECT_EQ(ram(5, i), F8X16[('B' - 32) * 16 + 8 + i] ^ invert);
      EXPECT_EQ(ram(4, 8 + i), kBackground);
    }
    EXPECT_EQ(ram(2, 119), kBackground);
  }
}

// Codes outside a font draw a blank cell (lit when inverted) and advance; the last code of each
// font still comes from its table.
TEST_F(OledDriver, CodesWithoutGlyphDrawBlankCells) {
  OLED_P6x8Str(0, 0, text("A\x1F|\xFF{"));
  Link expected;
  cell6x8(expected, 0, 0, 'A');
  for (int x : {6, 12, 18}) expected.pos(x, 0).dat_repeat(0x00, 6);
  cell6x8(expected, 24, 0, '{');
  EXPECT_EQ(sim::oled_link(), expected.bytes());

  sim::oled_link_clear();
  OLED_P8x16Str(0, 2, 1, text("\x7F\x1F~"));
  Link inverted;
  for (int x : {0, 8}) inverted.pos(x, 2).dat_repeat(0xFF, 8).pos(x, 3).dat_repeat(0xFF, 8);
  cell8x16(inverted, 16, 2, '~', 0xFF);
  EXPECT_EQ(sim::oled_link(), inverted.bytes());
}

TEST_F(OledDriver, DrawBmpWritesSevenFullPagesWhateverThePosition) {
  background();
  std::vector<u8> picture(1024);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<u8>(i * 13 + 1);
  Draw_BMP(40, 3, 10, 2, picture.data());
  Link expected;
  for (int p = 0; p < 7; ++p) expected.pos(0, p).dat(&picture[static_cast<size_t>(p) * 128], 128);
  EXPECT_EQ(sim::oled_link(), expected.bytes());
  for (int p = 0; p < 8; ++p) {
    for (int x = 0; x < 128; ++x) {
      ASSERT_EQ(ram(p, x), p < 7 ? picture[static_cast<size_t>(p * 128 + x)] : kBackground)
          << "page " << p << " column " << x;
    }
  }
}

TEST_F(OledDriver, LibLogoFillsColumns34To93OfEveryPage) {
  background();
  Draw_LibLogo();
  Link expected;
  for (int p = 0; p < 8; ++p) expected.pos(34, p).dat(&LIBLOGO60x58[p * 60], 60);
  EXPECT_EQ(sim::oled_link(), expected.bytes());
  for (int p = 0; p < 8; ++p) {
    for (int x = 0; x < 128; ++x) {
      const bool logo = x >= 34 && x <= 93;
      ASSERT_EQ(ram(p, x), logo ? LIBLOGO60x58[p * 60 + x - 34] : kBackground)
          << "page " << p << " column " << x;
    }
  }
}

TEST_F(OledDriver, StartUpLogoIsPictureAndTwoTextLines) {
  draw_tesk_logo();
  Link expected;
  for (int p = 0; p < 7; ++p) expected.pos(0, p).dat(&tesk_logo[p * 128], 128);
  const std::string title = "TESK", line = "Zirodedirer Ozi Zovo";
  for (size_t i = 0; i < title.size(); ++i)
    cell6x8(expected, 52 + 6 * static_cast<int>(i), 6, title[i]);
  for (size_t i = 0; i < line.size(); ++i)
    cell6x8(expected, 4 + 6 * static_cast<int>(i), 7, line[i]);
  EXPECT_EQ(sim::oled_link(), expected.bytes());
}

TEST_F(OledDriver, RectangleDrawsTheTwoHorizontalEdges) {
  background();
  OLED_Rectangle(10, 3, 20, 60, 0);
  EXPECT_EQ(sim::oled_link(),
            Link().pos(10, 0).dat_repeat(0x08, 11).pos(10, 7).dat_repeat(0x10, 11).bytes());
  for (int x = 0; x < 128; ++x) {
    const bool edge = x >= 10 && x <= 20;
    EXPECT_EQ(ram(0, x), edge ? 0x08 : kBackground) << "column " << x;
    EXPECT_EQ(ram(7, x), edge ? 0x10 : kBackground) << "column " << x;
    EXPECT_EQ(ram(3, x), kBackground) << "no vertical edges";
  }
}

TEST_F(OledDriver, RectangleUpToColumn255Ends) {
  OLED_Rectangle(250, 0, 255, 8, 0);
  EXPECT_EQ(sim::oled_link(),
            Link().pos(250, 0).dat_repeat(0x01, 6).pos(250, 1).dat_repeat(0x01, 6).bytes());
}

TEST_F(OledDriver, AnimatedRectanglePausesAfterEachByte) {
  struct Case {
    u8 gif;
    double pause_ms;  // asked of OLED_DLY_ms; the bytes themselves take well under a millisecond
  };
  for (const Case& c : {Case{1, 3 * 50 + 3 * 5}, Case{0, 0}, Case{2, 0}}) {
    const double ms = c.pause_ms * kPanelDelayStepsPerMs * kPanelDelayCyclesPerStep / 80e3;
    const double start = sim::now_seconds();
    OLED_Rectangle(0, 0, 2, 8, c.gif);
    EXPECT_NEAR((sim::now_seconds() - start) * 1e3, ms, 0.5 + ms * 0.01) << "gif " << +c.gif;
  }
}

TEST_F(OledDriver, DisplayValueDrawsTheNumberInTheLargeFont) {
  background();
  Display_Value(8, 2, 1, -2.5f);
  Link expected;
  for (int i = 0; i < 4; ++i) cell8x16(expected, 8 + 8 * i, 2, "-2.5"[i], 0xFF);
  EXPECT_EQ(sim::oled_link(), expected.bytes());
}

// ---- Busy loops -----------------------------------------------------------------------------

TEST_F(OledStart, BusyLoopsLastInProportionToTheirCount) {
  struct Case {
    const char* what;
    void (*wait)();
    double steps;  // of the count, each kPanelDelayCyclesPerStep core cycles at 80 MHz
  };
  const Case cases[] = {
      {"OLED_DLY_ms(50)", [] { OLED_DLY_ms(50); }, 50.0 * kPanelDelayStepsPerMs},
      {"OLED_DLY_ms(1)", [] { OLED_DLY_ms(1); }, 1.0 * kPanelDelayStepsPerMs},
      {"OLED_DLY_ms(0)", [] { OLED_DLY_ms(0); }, 0.0},
      {"Dly_ms(1)", [] { Dly_ms(1); }, 12 * 5341},
      {"Dly_ms(0)", [] { Dly_ms(0); }, 12 * 5341},
      {"Dly_ms(3)", [] { Dly_ms(3); }, 3 * 12 * 5341},
  };
  for (const Case& c : cases) {
    const double ms = c.steps * kPanelDelayCyclesPerStep / 80e3;
    const double start = sim::now_seconds();
    c.wait();
    EXPECT_NEAR((sim::now_seconds() - start) * 1e3, ms, 0.001 + ms * 1e-4) << c.what;
  }
}

// 5462 ms x 12 passes no longer fits 16 bits; the wait still lasts its full length.
TEST_F(OledStart, LongDlyMsDoesNotWrapItsPassCount) {
  sim::set_time_limit(120);
  const double start = sim::now_seconds();
  Dly_ms(5462);
  EXPECT_NEAR(sim::now_seconds() - start, 5462.0 * 12 * 5341 * kPanelDelayCyclesPerStep / 80e6,
              1e-3);
}

// ---- Number to text -------------------------------------------------------------------------

TEST(OledToSting, FormatsWithinNineCharacters) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {3.5, "3.5"},
      {-2.25, "-2.25"},
      {100.0, "100"},
      {static_cast<double>(3.14159f), "3.14159"},  // 7 significant digits of a float
      {1.0 / 3.0, "0.3333333"},
      {-1.0 / 3.0, "-0.333333"},
      {0.001234567, "0.0012346"},
      {1e-7, "0.0000001"},
      {-4e-9, "0"},
      {9.99999999, "10"},
      {123456789.0, "123456789"},
      {-12345678.4, "-12345678"},
      {999999999.7, "1e9"},
      {-123456789.0, "-1.2346e8"},
      {1.5e15, "1.5e15"},
      {-2.5e300, "-2.5e300"},
      {9.999999e20, "1e21"},
      {1.0 / 0.0, "inf"},
      {-1.0 / 0.0, "-inf"},
      {0.0 / 0.0, "nan"},
  };
  for (const Case& c : cases) {
    char buffer[11];
    std::memset(buffer, '#', sizeof buffer);
    ToSting(c.value, buffer);
    EXPECT_STREQ(buffer, c.text) << "value " << c.value;
    EXPECT_EQ(buffer[10], '#') << "wrote past the 10-byte buffer for " << c.value;
  }
}

TEST(OledToSting, AnyValueFitsAndReadsBackClose) {
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    const int exponent = static_cast<int>((state >> 3) % 40) - 20;
    const double value = mantissa * std::pow(10.0, exponent);
    char buffer[11];
    std::memset(buffer, '#', sizeof buffer);
    ToSting(value, buffer);
    ASSERT_EQ(buffer[10], '#') << value;
    ASSERT_LE(std::strlen(buffer), 9u) << value;
    const double back = std::strtod(buffer, nullptr);
    // Within 1e-3 of the value (a sign and a two-digit power of ten leave 4 significant
    // digits), or below the last fraction digit that 9 characters show.
    ASSERT_NEAR(back, value, std::max(std::fabs(value) * 1e-3, 1e-6)) << buffer;
  }
}

// ---- Golden screenshots ---------------------------------------------------------------------

// A start-up-like screen that needs no glyphs: a full-width picture in pages 0 to 6 (frame,
// diagonals, a checker block), pixels and a rectangle's edges below it.
void draw_test_screen() {
  static u8 picture[1024];
  for (int p = 0; p < 8; ++p) {
    for (int x = 0; x < 128; ++x) {
      u8 byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int y = p * 8 + bit;
        const bool frame = x == 0 || x == 127 || y == 0 || y == 55;
        const bool diagonal = x == y * 2 || 127 - x == y * 2;
        const bool checker = x >= 96 && x < 120 && y >= 8 && y < 32 && ((x / 4 + y / 4) % 2 == 0);
        if (frame || diagonal || checker) byte = static_cast<u8>(byte | (1u << bit));
      }
      picture[p * 128 + x] = byte;
    }
  }
  Draw_BMP(0, 0, 128, 64, picture);
  for (u8 x = 0; x < 128; x = static_cast<u8>(x + 9)) OLED_PutPixel(x, static_cast<u8>(57 + x % 7));
  OLED_Rectangle(20, 60, 100, 63, 0);
}

using OledGolden = OledDriver;

TEST_F(OledGolden, StartUpLikeScreen) {
  draw_test_screen();
  expect_golden("oled_test_screen");
}

// The same RAM seen through mirrored columns, normal COM scan, start line 8 and inversion.
TEST_F(OledGolden, RemappedInvertedScreen) {
  draw_test_screen();
  for (u8 cmd : {0xA0, 0xC0, 0x48, 0xA7}) OLED_WrCmd(cmd);
  expect_golden("oled_remapped_inverted");
}

}  // namespace
