// Glyph tables of the display library and of the OLED panel driver.
#pragma once

#include "TAVI_Type.h"

// Library fonts: glyph g (character code g + 32) is FontHeight bytes, byte 0 the top row, bit 7
// the leftmost pixel.
constexpr unsigned FONT6X8_GLYPHS = 106;  // codes 32..137: printable ASCII and library symbols
constexpr unsigned FONT8X10_GLYPHS = 95;  // codes 32..126
extern const u8 _Font6x8[FONT6X8_GLYPHS * 8];
extern const u8 _Font8x10[FONT8X10_GLYPHS * 10];

// Panel driver fonts, in the panel's byte format (a byte is a column of 8 pixels, bit 0 on top).
// F6x8: codes 32..123, 6 columns each. F8X16: codes 32..126, 8 columns of the upper page, then 8
// of the lower page.
extern const u8 F6x8[92][6];
extern const u8 F8X16[1520];
