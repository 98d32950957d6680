// The ST7735S panel driver against the panel model on the colour-LCD board: the bus write
// strobe by strobe, start-up, orientations, windows, the fonts as the glass shows them, and the
// model's own rules (window wrap, unmodelled commands, the PNG picture).
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "kea128_regs.h"
#include "lcd_support.h"
#include "sim_probe.h"
#include "test_support.h"

namespace {

using lcd_test::LcdTest;

constexpr uint16_t kRed = 0xF800, kBlue = 0x001F, kWhite = 0xFFFF, kBlack = 0x0000;

// The driver's font tables are generated from art; this one glyph is copied here from the art
// by hand, so that a table out of step with its code (a shifted entry, a wrong GB2312 code, a
// swapped byte order) shows.
const char* const kZhong =
    "+----------------+\n"
    "|.......#........|\n"
    "|.......#........|\n"
    "|.......#........|\n"
    "|.#############..|\n"
    "|.#.....#.....#..|\n"
    "|.#.....#.....#..|\n"
    "|.#.....#.....#..|\n"
    "|.#.....#.....#..|\n"
    "|.#.....#.....#..|\n"
    "|.#############..|\n"
    "|.......#........|\n"
    "|.......#........|\n"
    "|.......#........|\n"
    "|.......#........|\n"
    "|.......#........|\n"
    "|................|\n"
    "+----------------+\n";

TEST_F(LcdTest, OneBusWriteDrivesTheLinesInOrderEachByReadModifyWrite) {
  sim::log_start();
  lcd_write_data(0xA5);
  const std::vector<sim::Access> log = sim::log_take();
  sim::log_stop();
  // After start-up the read, write and chip-select strobes rest high (PTI3, PTI5, PTI4) and
  // register select is low (the last byte was a command).
  EXPECT_EQ(test::writes(log), (std::vector<std::string>{
                                   "GPIOC.PDOR=0x38",     // read strobe high
                                   "GPIOC.PDOR=0x3C",     // register select: data
                                   "GPIOC.PDOR=0x2C",     // chip select low
                                   "GPIOB.PDOR.B2=0xA5",  // the byte on PTG0..7, one byte store
                                   "GPIOC.PDOR=0xC",      // write strobe low
                                   "GPIOC.PDOR=0x2C",     // write strobe high: latched
                                   "GPIOC.PDOR=0x3C",     // chip select high
                               }));
  // Every control line change reads the register first; the data byte is a plain store.
  for (size_t i = 0; i < log.size(); ++i) {
    if (!log[i].write || log[i].width != 4) continue;
    ASSERT_GT(i, 0u);
    EXPECT_FALSE(log[i - 1].write) << "write " << i << " is not preceded by its read";
    EXPECT_EQ(log[i - 1].address, log[i].address);
  }
  EXPECT_EQ(sim::lcd_bus(), (std::vector<sim::LcdByte>{{true, 0xA5}}));
}

TEST_F(LcdTest, TheDataByteLeavesTheOtherPortsOfTheBlockAlone) {
  GPIOB->PDDR.write(0xFFFFFFFFu);
  GPIOB->PDOR.write(0x12FF3456u);
  reg_block<Reg<uint8_t>>(GPIOB_BASE + 2)->write(0x5A);
  EXPECT_EQ(GPIOB->PDOR.read(), 0x125A3456u);
  GPIOB->PDDR.write(0x0000FFFFu);  // port G and H released: a lane store still sets the latch
  reg_block<Reg<uint8_t>>(GPIOB_BASE + 3)->write(0xC3);
  EXPECT_EQ(GPIOB->PDOR.read(), 0xC35A3456u);
}

TEST_F(LcdTest, StartUpWakesThePanelIn16BitPortrait) {
  sim::reset();
  wdog_disable();
  ics_init();  // 40 MHz bus, as start-up leaves it
  sim::log_start();
  LCD_ST7735S_init();
  const std::vector<sim::Access> log = sim::log_take();
  sim::log_stop();
  EXPECT_EQ(sim::lcd_bus(), (std::vector<sim::LcdByte>{{false, 0x01},
                                                       {false, 0x11},
                                                       {false, 0x3A},
                                                       {true, 0x05},
                                                       {false, 0x36},
                                                       {true, 0x00},
                                                       {false, 0x29}}));
  const sim::LcdState s = sim::lcd_state();
  EXPECT_FALSE(s.sleeping);
  EXPECT_TRUE(s.display_on);
  EXPECT_EQ(s.colmod, 0x05);
  EXPECT_EQ(s.software_resets, 1u);
  EXPECT_TRUE(sim::lcd_showing());
  EXPECT_TRUE(sim::lcd_unmodelled().empty());
  // Sleep out comes at least 120 ms after the reset, the next command 120 ms after sleep out:
  // the write-strobe rising edges (the last of each byte's PTI5 writes) are that far apart.
  std::vector<uint64_t> latched;
  bool strobe_low = false;
  for (const sim::Access& a : log) {
    if (!a.write || a.address != test::address_of(GPIOC->PDOR)) continue;
    const bool high = (a.value & BIT(5)) != 0;
    const bool selected = (a.value & BIT(4)) == 0;
    if (high && strobe_low && selected) latched.push_back(a.cycle);
    strobe_low = !high;
  }
  ASSERT_EQ(latched.size(), 7u);
  constexpr uint64_t k120ms = 120 * 40000;  // bus cycles
  EXPECT_GE(latched[1] - latched[0], k120ms);
  EXPECT_GE(latched[2] - latched[1], k120ms);
}

// Each orientation: the size it reports and where on the upright glass its own top-left pixel
// lands.
struct OrientationCase {
  uint8_t option;
  uint16_t w, h;
  int glass_x, glass_y;  // the orientation's (0, 0)
  int next_x, next_y;    // its (1, 0)
};
const OrientationCase kOrientationCases[] = {
    {0, 128, 160, 0, 0, 1, 0},
    {1, 160, 128, 127, 0, 127, 1},
    {2, 128, 160, 127, 159, 126, 159},
    {3, 160, 128, 0, 159, 0, 158},
};

TEST_F(LcdTest, OrientationsSwapTheSizeAndTurnThePicture) {
  for (const OrientationCase& c : kOrientationCases) {
    SCOPED_TRACE(testing::Message() << "orientation " << int{c.option});
    LCD_ST7735S_dir(c.option);
    EXPECT_EQ(ST7735S_get_w(), c.w);
    EXPECT_EQ(ST7735S_get_h(), c.h);
    lcd_clear(kBlack);
    LCD_rectangle({0, 0}, {1, 1}, kRed);
    LCD_rectangle({1, 0}, {1, 1}, kBlue);
    // The far corner of the orientation's own frame is on the glass too.
    LCD_rectangle({static_cast<uint16_t>(c.w - 1), static_cast<uint16_t>(c.h - 1)}, {1, 1}, kWhite);
    EXPECT_EQ(sim::lcd_pixel(c.glass_x, c.glass_y), kRed);
    EXPECT_EQ(sim::lcd_pixel(c.next_x, c.next_y), kBlue);
    EXPECT_EQ(sim::lcd_pixel(127 - c.glass_x, 159 - c.glass_y), kWhite);
  }
  start_uart0();
  test::expect_assertion("Board/src/ST7735S.cpp", [] { LCD_ST7735S_dir(4); });
}

TEST_F(LcdTest, AWindowIsSentHighByteFirstWithInclusiveEnds) {
  LCD_ST7735S_dir(1);  // landscape: columns up to 159
  sim::lcd_bus_clear();
  LCD_ST7735S_ptlon({140, 100}, {20, 28});
  EXPECT_EQ(sim::lcd_bus(), (std::vector<sim::LcdByte>{{false, 0x2A},
                                                       {true, 0x00},
                                                       {true, 140},
                                                       {true, 0x00},
                                                       {true, 159},
                                                       {false, 0x2B},
                                                       {true, 0x00},
                                                       {true, 100},
                                                       {true, 0x00},
                                                       {true, 127}}));
}

struct BadWindow {
  uint16_t x, y, w, h;
};
const BadWindow kBadWindows[] = {
    {113, 0, 16, 16},  // one column past the right edge
    {0, 145, 16, 16},  // one row past the bottom
    {0, 0, 0, 16},     // empty
    {0, 0, 16, 0},
};

TEST_F(LcdTest, AWindowOffThePanelEndsInTheAssertionHook) {
  start_uart0();
  for (const BadWindow& b : kBadWindows) {
    SCOPED_TRACE(testing::Message() << b.x << "," << b.y << " " << b.w << "x" << b.h);
    test::expect_assertion("Board/src/ST7735S.cpp", [&] {
      LCD_ST7735S_ptlon({b.x, b.y}, {b.w, b.h});
    });
  }
}

TEST_F(LcdTest, AnAsciiCharacterShowsItsGlyphInItsColours) {
  lcd_clear(kBlack);
  lcd_char({40, 64}, 'A', kWhite, kBlue);
  const uint8_t* glyph = &lcd_font8x16[('A' - 0x20) * 16];
  int set = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool on = (glyph[y] >> (7 - x)) & 1u;
      set += on;
      ASSERT_EQ(sim::lcd_pixel(40 + x, 64 + y), on ? kWhite : kBlue) << x << "," << y;
    }
  }
  EXPECT_GT(set, 10) << "the glyph of 'A' is not blank";
  EXPECT_EQ(sim::lcd_pixel(39, 64), kBlack);
  EXPECT_EQ(sim::lcd_pixel(48, 64), kBlack);
}

TEST_F(LcdTest, EveryChineseGlyphIsFoundByItsCode) {
  for (int i = 0; i < LCD_HANZI_GLYPHS; ++i) {
    const uint8_t code[2] = {static_cast<uint8_t>(lcd_hanzi_codes[i] >> 8),
                             static_cast<uint8_t>(lcd_hanzi_codes[i])};
    LCD_Char_CH({32, 48}, code, kWhite, kBlack);
    ASSERT_EQ(sim::lcd_screen_text(32, 48, 16, 16),
              lcd_test::cell_text(&lcd_hanzi16x16[i * 32], 16))
        << "code 0x" << std::hex << lcd_hanzi_codes[i];
  }
  const uint8_t zhong[] = {0xD6, 0xD0};  // GB2312 of the character for "middle"
  LCD_Char_CH({112, 144}, zhong, kRed, kBlack);
  EXPECT_EQ(sim::lcd_screen_text(112, 144, 16, 16), kZhong);
  EXPECT_EQ(sim::lcd_pixel(119, 144), kRed);
}

const char* const kAsciiBox =
    "+--------+\n"
    "|########|\n"
    "|#......#|\n|#......#|\n|#......#|\n|#......#|\n|#......#|\n|#......#|\n|#......#|\n"
    "|#......#|\n|#......#|\n|#......#|\n|#......#|\n|#......#|\n|#......#|\n|#......#|\n"
    "|########|\n"
    "+--------+\n";

TEST_F(LcdTest, CharactersTheFontsDoNotHoldAreDrawnAsBoxes) {
  std::string hanzi_box = "+----------------+\n|################|\n";
  for (int y = 1; y < 15; ++y) hanzi_box += "|#..............#|\n";
  hanzi_box += "|################|\n+----------------+\n";

  for (uint8_t ascii : {uint8_t{0x1F}, uint8_t{0x7F}, uint8_t{0x00}, uint8_t{0xFF}}) {
    lcd_char({0, 0}, ascii, kWhite, kBlack);
    EXPECT_EQ(sim::lcd_screen_text(0, 0, 8, 16), kAsciiBox) << int{ascii};
  }
  // Just outside the table at both ends, between two of its codes, and not GB2312 at all.
  for (uint16_t code : {uint16_t{0xB0A1}, uint16_t{0xD7F4}, uint16_t{0xB3B6}, uint16_t{0x4142}}) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    LCD_Char_CH({64, 64}, bytes, kWhite, kBlack);
    EXPECT_EQ(sim::lcd_screen_text(64, 64, 16, 16), hanzi_box) << std::hex << code;
  }
}

TEST_F(LcdTest, MemoryWritesWrapInsideTheirWindow) {
  lcd_clear(kBlack);
  LCD_ST7735S_ptlon({10, 20}, {2, 2});
  lcd_write_cmd(ST7735S_RAMWR);
  const uint16_t colours[] = {1, 2, 3, 4, 5, 6};  // four fill the window; two start it again
  for (uint16_t c : colours) lcd_write_data16(c);
  EXPECT_EQ(sim::lcd_pixel(10, 20), 5);
  EXPECT_EQ(sim::lcd_pixel(11, 20), 6);
  EXPECT_EQ(sim::lcd_pixel(10, 21), 3);
  EXPECT_EQ(sim::lcd_pixel(11, 21), 4);
  EXPECT_EQ(sim::lcd_pixel(12, 20), kBlack);
  EXPECT_EQ(sim::lcd_pixel(10, 22), kBlack);
}

TEST_F(LcdTest, TheModelListsWhatItDoesNotCarryOut) {
  lcd_write_cmd(0xB1);  // frame rate control, three data bytes
  lcd_write_data(0x01);
  lcd_write_data(0x2C);
  lcd_write_data(0x2D);
  lcd_write_cmd(ST7735S_COLMOD);
  lcd_write_data(0x06);  // 18-bit colour
  lcd_write_cmd(ST7735S_RAMWR);
  lcd_write_data(0xFC);
  ASSERT_EQ(sim::lcd_unmodelled().size(), 2u);
  EXPECT_EQ(sim::lcd_unmodelled()[0].bytes, (std::vector<uint8_t>{0xB1, 0x01, 0x2C, 0x2D}));
  EXPECT_EQ(sim::lcd_unmodelled()[1].bytes, (std::vector<uint8_t>{0x2C, 0xFC}));
  EXPECT_EQ(sim::lcd_pixel(0, 0), kBlack) << "no pixel taken in the 18-bit format";
  // Software reset: asleep, display off, 18-bit format; the frame memory kept.
  lcd_write_cmd(ST7735S_COLMOD);
  lcd_write_data(0x05);
  LCD_rectangle({0, 0}, {1, 1}, kRed);
  lcd_write_cmd(ST7735S_SWRESET);
  EXPECT_TRUE(sim::lcd_state().sleeping);
  EXPECT_FALSE(sim::lcd_showing());
  EXPECT_EQ(sim::lcd_state().colmod, 0x06);
  EXPECT_EQ(sim::lcd_pixel(0, 0), kRed);
}

TEST_F(LcdTest, BytesWithoutChipSelectAreNotTaken) {
  // The strobe toggled with chip select high, as another user of port I's pins would.
  gpio_set(PTI5, 0);
  gpio_set(PTI5, 1);
  EXPECT_TRUE(sim::lcd_bus().empty());
  gpio_set(PTI4, 0);
  gpio_set(PTI5, 0);
  EXPECT_TRUE(sim::lcd_bus().empty()) << "taken on the rising edge, not the falling one";
  gpio_set(PTI5, 1);
  EXPECT_EQ(sim::lcd_bus().size(), 1u);
}

TEST_F(LcdTest, TheFrameIsWrittenAsAnRgbPng) {
  lcd_clear(kBlack);
  LCD_rectangle({8, 4}, {2, 3}, 0xF81F);  // magenta
  const std::string path = testing::TempDir() + "st7735s_test.png";
  ASSERT_TRUE(sim::lcd_write_png(path, 2));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, 256u);
  ASSERT_EQ(image.height, 320u);
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  const auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 3;
    return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  EXPECT_EQ(at(16, 8), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(at(19, 13), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(at(20, 8), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(at(16, 14), (std::vector<int>{0, 0, 0}));
  EXPECT_FALSE(sim::lcd_write_png("/nonexistent-dir/x.png"));
}

TEST(LcdBoard, TheCarBoardHasNoLcd) { EXPECT_THROW(sim::lcd_bus(), sim::Error); }

}  // namespace
