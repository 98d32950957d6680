// The board's OLED panel model on its own terms: how the serial link is sampled, how commands
// and their arguments are taken, the addressing modes, resets, and what the glass shows for the
// controller's settings. Bytes reach it through the panel driver or, where the driver never
// does such a thing, through pins driven by hand.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "KEA_gpio.h"
#include "PanelDriver.h"
#include "oled_support.h"

namespace {

using oled_test::Link;
using oled_test::lit_pixels;
using oled_test::ram;
using Pixels = std::vector<std::pair<int, int>>;

// A started panel with an empty link log.
class PanelModel : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    OLED_Init();
    // OLED_Init sends its own bytes over the link, so the log is cleared afterwards. Tests that
    // compare the whole log then see only what they sent.
    sim::oled_link_clear();
  }
  static void commands(std::initializer_list<int> bytes) {
    for (int b : bytes) OLED_WrCmd(static_cast<u8>(b));
  }
  // Clocks the `count` low bits of value out by hand, most significant first.
  static void clock_bits(unsigned value, int count, int dc) {
    // The data/command level is set once and held for the whole run of bits, so a byte can be
    // split over two calls with a different level in each.
    gpio_set(PTG2, static_cast<uint8>(dc));
    for (int i = count - 1; i >= 0; --i) {
      // The data bit has to be in place before the clock rises. The clock is left low, so the next
      // call starts with a clean rising edge.
      gpio_set(PTG0, static_cast<uint8>((value >> i) & 1u));
      gpio_set(PTE1, 1);
      gpio_set(PTE1, 0);
    }
  }
};

// ---- Link ---------------------------------------------------------------------------------

TEST_F(PanelModel, ChipSelectHighDropsAPartialByte) {
  // Three one-bits start a byte that is never finished. If they survived the deselect, the 0x81
  // sent later would be taken as 111 followed by 10000, which is 0xF0.
  clock_bits(0x7, 3, 1);
  gpio_set(PTG3, 1);
  clock_bits(0xFF, 8, 1);  // deselected: not taken
  gpio_set(PTG3, 0);
  OLED_WrDat(0x81);
  EXPECT_EQ(sim::oled_link(), Link().dat_repeat(0x81, 1).bytes());
  EXPECT_EQ(ram(0, 0), 0x81);
}

TEST_F(PanelModel, DataCommandIsTakenWithTheEighthBit) {
  // Seven bits, 0x53, go out with the line at data level and only the last bit at command level.
  // Taking the level from any earlier bit would store 0xA7 in RAM instead of inverting the
  // display.
  clock_bits(0xA7 >> 1, 7, 1);
  clock_bits(0xA7 & 1, 1, 0);
  EXPECT_EQ(sim::oled_link(), Link().cmd({0xA7}).bytes());
  EXPECT_TRUE(sim::oled_state().inverted);
}

// ---- Commands -----------------------------------------------------------------------------

TEST_F(PanelModel, ArgumentBytesAreNotTakenAsCommands) {
  // The position is a marker: column 37 is 0x25, so a 0x00 wrongly run as a command would clear
  // the low nibble and leave column 32.
  OLED_Set_Pos(37, 3);
  commands({0x81, 0xAE});  // contrast 0xAE, not "display off"
  commands({0x26, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF});
  // The argument is the row count minus one, so 0x0E asks for 15 rows and the start-up value 63,
  // meaning 64 rows, stays.
  commands({0xA8, 0x0E});
  commands({0xFF});
  const sim::OledState s = sim::oled_state();
  EXPECT_EQ(s.contrast, 0xAE);
  EXPECT_TRUE(s.display_on);
  EXPECT_EQ(s.column, 37) << "scroll arguments 0x00 are not column nibbles";
  EXPECT_EQ(s.page, 3) << "scroll argument 0x07 is not a page";
  EXPECT_EQ(s.multiplex, 63) << "a ratio below 16 is refused";
  const auto& notes = sim::oled_unmodelled();
  // A command that is not carried out leaves one note holding the command with all its arguments,
  // in the order sent. The contrast and position commands leave none.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].bytes, (std::vector<uint8_t>{0x26, 0x00, 0x00, 0x00, 0x07, 0x00, 0xFF}));
  EXPECT_EQ(notes[1].bytes, (std::vector<uint8_t>{0xA8, 0x0E}));
  EXPECT_EQ(notes[2].bytes, (std::vector<uint8_t>{0xFF}));
  for (const auto& n : notes) EXPECT_FALSE(n.what.empty());
}

TEST_F(PanelModel, ColumnBeyond127IsNoted) {
  // Column 200 is 0xC8 and is sent as two nibbles. The upper one goes out as 0x1C, beyond the 0x17
  // that reaches column 127, so only that byte is noted.
  OLED_Set_Pos(200, 0);
  ASSERT_EQ(sim::oled_unmodelled().size(), 1u);
  EXPECT_EQ(sim::oled_unmodelled()[0].bytes, (std::vector<uint8_t>{0x1C}));
}

// Where consecutive data bytes land in each addressing mode, within the window set.
TEST_F(PanelModel, AddressingModesMoveThePointerThroughTheirWindow) {
  struct Case {
    const char* name;
    std::vector<int> setup;
    std::vector<std::pair<int, int>> landing;  // (page, column) of byte 1, 2, ...
  };
  // In the first case 0xB3 picks page 3, and 0x17 with 0x0E gives column 0x7E, or 126. Horizontal
  // mode steps the column first and vertical mode the page first. Both small windows hold four
  // places, so the fifth byte is back at the first.
  const Case cases[] = {
      {"page mode wraps within the page", {0xB3, 0x17, 0x0E}, {{3, 126}, {3, 127}, {3, 0}}},
      {"horizontal, full window", {0x20, 0x00, 0x21, 0, 127, 0x22, 0, 7}, {{0, 0}, {0, 1}}},
      {"horizontal window",
       {0x20, 0x00, 0x21, 10, 11, 0x22, 2, 3},
       {{2, 10}, {2, 11}, {3, 10}, {3, 11}, {2, 10}}},
      {"vertical window",
       {0x20, 0x01, 0x21, 5, 6, 0x22, 6, 7},
       {{6, 5}, {7, 5}, {6, 6}, {7, 6}, {6, 5}}},
  };
  for (const Case& c : cases) {
    OLED_Init();
    for (int b : c.setup) OLED_WrCmd(static_cast<u8>(b));
    for (size_t i = 0; i < c.landing.size(); ++i) OLED_WrDat(static_cast<u8>(i + 1));
    std::map<std::pair<int, int>, size_t> last;  // the last byte written to each place
    // In the horizontal window bytes 1 and 5 both land on page 2, column 10, so the map ends up
    // expecting 5 there.
    for (size_t i = 0; i < c.landing.size(); ++i) last[c.landing[i]] = i + 1;
    for (const auto& [place, byte] : last) {
      EXPECT_EQ(ram(place.first, place.second), byte) << c.name << ", byte " << byte;
    }
  }
  // Horizontal mode over the whole panel: the 129th byte starts page 1.
  OLED_Init();
  commands({0x20, 0x00, 0x21, 0, 127, 0x22, 0, 7});
  for (int i = 0; i < 129; ++i) OLED_WrDat(static_cast<u8>(i == 128 ? 0xEE : 0x11));
  EXPECT_EQ(ram(1, 0), 0xEE);
  EXPECT_EQ(ram(0, 0), 0x11);
}

TEST_F(PanelModel, PagePointerCommandsOnlyActInPageMode) {
  // In page mode 0xB5 and 0x03 would move the pointer to page 5, column 3. Here it stays at the
  // start of the window and each of the two is noted.
  commands({0x20, 0x00, 0x21, 0, 127, 0x22, 0, 7, 0xB5, 0x03});
  OLED_WrDat(0x42);
  EXPECT_EQ(ram(0, 0), 0x42);
  EXPECT_EQ(sim::oled_unmodelled().size(), 2u);
}

// ---- Resets -------------------------------------------------------------------------------

TEST_F(PanelModel, ResetLineRestoresPowerOnSettingsAndKeepsTheRam) {
  OLED_PutPixel(3, 3);
  commands({0xA7, 0x81, 0x10});
  gpio_set(PTG1, 0);
  EXPECT_TRUE(sim::oled_state().in_reset);
  EXPECT_TRUE(lit_pixels().empty());
  OLED_WrCmd(0xAF);  // not taken while held in reset
  // Four bytes come from drawing the pixel and three from the commands. The 0xAF sent during reset
  // is not logged.
  EXPECT_EQ(sim::oled_link().size(), 4u + 3u);
  gpio_set(PTG1, 1);
  const sim::OledState s = sim::oled_state();
  EXPECT_FALSE(s.in_reset || s.display_on || s.charge_pump || s.inverted);
  EXPECT_FALSE(s.segment_remap || s.com_reversed);
  EXPECT_EQ(s.contrast, 0x7F);
  EXPECT_EQ(s.addressing_mode, 2);
  // Row 3 is bit 3 of page 0, hence 0x08. RAM is read directly because the glass is dark after a
  // reset.
  EXPECT_EQ(ram(0, 3), 0x08);
  EXPECT_TRUE(lit_pixels().empty()) << "display off after reset";
}

TEST_F(PanelModel, PowerOnResetClearsRamLogsAndSettings) {
  OLED_Fill(0xFF);
  commands({0xFF});
  sim::reset();
  EXPECT_TRUE(sim::oled_link().empty());
  EXPECT_TRUE(sim::oled_unmodelled().empty());
  EXPECT_FALSE(sim::oled_state().display_on);
  // 1024 bytes are 128 columns times 8 pages.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(sim::oled_gddram()[i], 0);
}

// ---- Glass --------------------------------------------------------------------------------

// A pixel written into RAM at (column, RAM row) seen on the glass under re-map, COM scan
// direction and start line.
TEST_F(PanelModel, GlassFollowsRemapScanDirectionAndStartLine) {
  struct Case {
    const char* name;
    std::vector<int> commands;
    int ram_column, ram_row;
    std::pair<int, int> glass;
  };
  const Case cases[] = {
      {"start-up settings", {}, 10, 20, {10, 20}},
      {"segment not re-mapped: mirrored", {0xA0}, 10, 20, {117, 20}},
      {"normal COM scan: upside down", {0xC0}, 10, 20, {10, 43}},
      {"both", {0xA0, 0xC0}, 0, 0, {127, 63}},
      {"start line 8 moves RAM row 8 to the top", {0x48}, 5, 8, {5, 0}},
      {"start line 1 puts RAM row 0 at the bottom", {0x41}, 5, 0, {5, 63}},
  };
  for (const Case& c : cases) {
    // Starting again also drops the previous case's pixel, which would otherwise show up in the
    // exact list compared below.
    OLED_Init();
    for (int b : c.commands) OLED_WrCmd(static_cast<u8>(b));
    OLED_PutPixel(static_cast<u8>(c.ram_column), static_cast<u8>(c.ram_row));
    EXPECT_EQ(lit_pixels(), Pixels{c.glass}) << c.name;
  }
}

TEST_F(PanelModel, GlassHonoursInversionEntireOnDisplayOffAndMultiplex) {
  struct Case {
    const char* name;
    std::vector<int> commands;
    size_t lit;
    bool corner_lit;  // glass (0, 0), where RAM holds the one set pixel
  };
  // The full glass is 128 * 64 = 8192 pixels, so inverting one set pixel leaves 8191 lit and the
  // corner dark. In the multiplex case 0x1F means 32 rows, and the top glass row is not among
  // those driven.
  const Case cases[] = {
      {"normal", {}, 1, true},
      {"inverted", {0xA7}, 8191, false},
      {"inverted back", {0xA7, 0xA6}, 1, true},
      {"entire display on", {0xA5}, 8192, true},
      {"entire display on, then RAM again", {0xA5, 0xA4}, 1, true},
      {"display off", {0xAE}, 0, false},
      {"display off wins over entire on and inversion", {0xA5, 0xA7, 0xAE}, 0, false},
      {"charge pump off: no panel supply", {0xA7, 0x8D, 0x10}, 0, false},
      {"display off and on", {0xAE, 0xAF}, 1, true},
      {"multiplex 32: half the rows driven", {0xA8, 0x1F, 0xA5}, 32 * 128, false},
  };
  for (const Case& c : cases) {
    OLED_Init();
    OLED_PutPixel(0, 0);
    for (int b : c.commands) OLED_WrCmd(static_cast<u8>(b));
    EXPECT_EQ(lit_pixels().size(), c.lit) << c.name;
    EXPECT_EQ(sim::oled_pixel(0, 0), c.corner_lit) << c.name;
  }
}

TEST_F(PanelModel, TextAndPbmShowTheGlass) {
  OLED_PutPixel(0, 0);
  OLED_PutPixel(1, 1);
  OLED_PutPixel(127, 63);
  const std::string ascii = sim::oled_screen_text(true);
  const std::string rule = "+" + std::string(128, '-') + "+\n";
  EXPECT_EQ(ascii.substr(0, rule.size()), rule);
  EXPECT_EQ(ascii.substr(rule.size(), 4), "|#..");
  EXPECT_EQ(ascii.substr(rule.size() * 2, 4), "|.#.");
  // A text row is 128 cells, two borders and a newline, as long as a rule. The 66 lines are 64
  // rows and two rules, so line n starts at n times the rule size.
  EXPECT_EQ(ascii.size(), rule.size() * 66);
  const std::string blocks = sim::oled_screen_text();
  // Each block character covers two glass rows and takes three bytes in UTF-8, hence a length of 1
  // + 3 + 3 + 1.
  EXPECT_EQ(blocks.substr(rule.size(), 1 + 3 + 3 + 1), "|\u2580\u2584 ");
  EXPECT_NE(blocks.find("\u2584|\n" + rule), std::string::npos) << "bottom-right pixel";

  const std::string pbm = sim::oled_pbm();
  const std::string head = "P1\n128 64\n";
  ASSERT_EQ(pbm.substr(0, head.size()), head);
  // Each glass row takes 130 bytes, two lines of 64 digits and a newline, so row 1 starts 130
  // bytes after the header.
  EXPECT_EQ(pbm.size(), head.size() + 64 * 2 * 65);
  EXPECT_EQ(pbm.substr(head.size(), 3), "100");
  EXPECT_EQ(pbm.substr(head.size() + 130, 3), "010") << "row 1";
  EXPECT_EQ(pbm.substr(pbm.size() - 3), "01\n");
}

TEST_F(PanelModel, PngHoldsTheGlassScaled) {
  OLED_PutPixel(0, 0);
  OLED_PutPixel(100, 50);
  commands({0xA0});  // mirrored: the PNG shows the glass, not the RAM
  const std::string path = testing::TempDir() + "panel_model_test.png";
  ASSERT_TRUE(sim::oled_write_png(path, 2));
  png_image image;
  // libpng's simplified reader needs the structure zeroed and its version set before the read
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  // The format is chosen after the header is read and before the buffer is sized. Gray gives one
  // byte per pixel, which the y * 256 + x index relies on.
  image.format = PNG_FORMAT_GRAY;
  ASSERT_EQ(image.width, 256u);
  ASSERT_EQ(image.height, 128u);
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool lit = pixels[static_cast<size_t>(y * 256 + x)] > 127;
      ASSERT_EQ(lit, sim::oled_pixel(x / 2, y / 2)) << "x " << x << " y " << y;
    }
  }
  // The loop only shows that file and glass agree. This pins the mirrored places themselves: 127 -
  // 0 = 127 and 127 - 100 = 27.
  EXPECT_TRUE(sim::oled_pixel(127, 0) && sim::oled_pixel(27, 50));
  std::remove(path.c_str());
  EXPECT_FALSE(sim::oled_write_png("/nonexistent-dir/x.png"));
}

}  // namespace
