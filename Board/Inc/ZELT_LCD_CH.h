// Mixed ASCII and Chinese (GB2312) text on the colour LCD: characters laid out left to right in
// 16-pixel-high lines (16 pixels wide for a two-byte character or a glyph bitmap, 8 for ASCII),
// wrapped at the right edge, restarted at the top-left corner below the bottom line.
// Text is opaque: set glyph bits in Color, clear bits in bkColor.
#pragma once

#include "ST7735S.h"
#include "common.h"

// A string of two-byte GB2312 characters, each drawn with LCD_Char_CH.
void LCD_Str_CH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor);
// A mixed string: a byte below 0x80 is an ASCII character (lcd_char), a byte of 0x80 or more the
// first of a two-byte GB2312 character (LCD_Char_CH).
void LCD_Str_ENCH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor);
// One 16 x 16 glyph bitmap (32 bytes: rows from the top, left byte first, bit 7 leftmost),
// sent straight over the bus.
void LCD_FChar_CH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor);
// num glyph bitmaps, one after another in str, laid out as text.
void LCD_FStr_CH(Site_t site, const uint8* str, uint16 num, uint16 Color, uint16 bkColor);
