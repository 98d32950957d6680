// The ST7735S colour TFT panel (128 x 160, RGB565) on an 8080-style 8-bit parallel bus: the bus
// write, the panel's start-up and orientation, drawing windows, filled rectangles and the 8 x 16
// ASCII and 16 x 16 GB2312 character cells.
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"

// A position in pixels; (0, 0) is the top-left corner in the panel's current orientation.
struct Site_t {
  uint16 x;
  uint16 y;
};

// A size in pixels.
struct Size_t {
  uint16 W;
  uint16 H;
};

// The bus lines. The eight data lines are one whole port, written as one byte of its GPIO
// block's data output register; the control lines are single pins.
struct LcdBusPins {
  PTXn_e data0;  // data bit 0; bits 1..7 follow on the same port
  PTXn_e rs;     // register select: 0 command, 1 data
  PTXn_e rd;     // read strobe, held high (the panel is never read)
  PTXn_e cs;     // chip select, active low
  PTXn_e wr;     // write strobe, active low; the panel latches on its rising edge
};
inline constexpr LcdBusPins LCD_BUS = {PTG0, PTI2, PTI3, PTI4, PTI5};
static_assert(LCD_BUS.data0 % 8 == 0, "the data lines must be a whole port");

// Panel size in portrait orientation.
constexpr uint16 ST7735S_WIDTH = 128;
constexpr uint16 ST7735S_HEIGHT = 160;

// Controller commands the driver sends.
enum : uint8 {
  ST7735S_SWRESET = 0x01,
  ST7735S_SLPOUT = 0x11,
  ST7735S_DISPON = 0x29,
  ST7735S_CASET = 0x2A,
  ST7735S_RASET = 0x2B,
  ST7735S_RAMWR = 0x2C,
  ST7735S_MADCTL = 0x36,
  ST7735S_COLMOD = 0x3A,
};

// One bus write: a command byte, a data byte, or a 16-bit value as two data bytes, high first.
void lcd_write_cmd(uint8 cmd);
void lcd_write_data(uint8 data);
void lcd_write_data16(uint16 data);

// Bus lines as outputs at rest, then software reset, sleep out (120 ms), 16-bit colour,
// portrait orientation, display on.
void LCD_ST7735S_init();

// Orientation: 0 portrait, 1 landscape (turned clockwise), 2 portrait upside down, 3 landscape
// (turned anticlockwise). Landscape swaps width and height. Other values end in the assertion
// hook.
void LCD_ST7735S_dir(uint8 option);
// Width and height in pixels in the current orientation.
uint16 ST7735S_get_w();
uint16 ST7735S_get_h();

// Opens a drawing window of size at site (both within the panel); the pixels sent after a
// memory-write command fill it row by row.
void LCD_ST7735S_ptlon(Site_t site, Size_t size);

// Fills a rectangle (within the panel) with one colour; lcd_clear fills the whole panel.
void LCD_rectangle(Site_t site, Size_t size, uint16 color);
void lcd_clear(uint16 color);

// Draws a 1-bit bitmap of size in a window at site: rows from the top, each row
// (W + 7) / 8 bytes, most significant bit leftmost; set bits in Color, clear bits in bkColor.
void lcd_bitmap(Site_t site, Size_t size, const uint8* bits, uint16 Color, uint16 bkColor);

// One ASCII character in an 8 x 16 cell; codes outside 0x20..0x7E are drawn as a box.
void lcd_char(Site_t site, uint8 ascii, uint16 Color, uint16 bkColor);
// The 16 x 16 GB2312 character whose two-byte code starts at str; a code the font does not hold
// is drawn as a box (the outline of the cell).
void LCD_Char_CH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor);

// Fonts (ST7735S_font.cpp, generated from art).
constexpr uint8 LCD_ASCII_FIRST = 0x20;
constexpr uint8 LCD_ASCII_LAST = 0x7E;
constexpr int LCD_ASCII_GLYPHS = LCD_ASCII_LAST - LCD_ASCII_FIRST + 1;
// 16 rows per character, top row first, bit 7 leftmost.
extern const uint8 lcd_font8x16[LCD_ASCII_GLYPHS * 16];
// The GB2312 codes the font holds (first byte high), in ascending order, and their glyphs:
// 32 bytes each, rows from the top, two bytes per row (left byte first), bit 7 leftmost.
constexpr int LCD_HANZI_GLYPHS = 17;
extern const uint16 lcd_hanzi_codes[LCD_HANZI_GLYPHS];
extern const uint8 lcd_hanzi16x16[LCD_HANZI_GLYPHS * 32];
