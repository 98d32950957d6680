// Text: characters, strings and printf-style formatted text in the frame buffer.
//
// A character cell drawn at (x, y) covers columns x .. x + 7 and rows y .. y + FontHeight - 1,
// (x, y) its bottom-left pixel; every pixel of the cell is written (text is opaque). The pen then
// advances by FontWidth, so 6 x 8 cells overlap the next by two columns. Nothing is wrapped; the
// screen edges cut the text.
//
// Mode byte: 8 and 247 choose the 8 x 10 font, any other value the 6 x 8 font. The mode's bit
// FontMask of that font gives the colour: set draws lit glyphs on a dark cell, clear draws dark
// glyphs on a lit cell.
#pragma once

#include <cstdarg>

#include "TAVI_Type.h"

struct FontInfo {
  u8 FontMask;    // bit of the mode byte that gives the colour
  u8 FontWidth;   // pen advance per character, in pixels
  u8 FontHeight;  // rows of a glyph, which is also its number of bytes
  u8 FontCount;   // glyphs in the table, from character code 32 on
  const u8* Fontp;
};

extern const FontInfo _fontInfo_6x8;
extern const FontInfo _fontInfo_8x10;

constexpr u8 TAVI_FONT_6X8 = 1;       // 6 x 8, normal
constexpr u8 TAVI_FONT_6X8_R = 254;   // 6 x 8, inverted (0 acts the same)
constexpr u8 TAVI_FONT_8X10 = 8;      // 8 x 10, normal
constexpr u8 TAVI_FONT_8X10_R = 247;  // 8 x 10, inverted

FontInfo TAVI_SwitchFont(u8 mode);

// One character cell. A code without a glyph in the font (below 32, past the table) is an empty
// cell.
void TAVI_PutChar(u32 x, u32 y, u8 ch, u8 mode);
// The characters of a zero-terminated string, one FontWidth apart; none is interpreted (no line
// feed, tab or wrap).
void TAVI_PutString(u32 x, u32 y, const u8* str, u8 mode);
void TAVI_PutString(u32 x, u32 y, const char* str, u8 mode);

// Formatted print at (x, y). Conversions: "%" [flag] [digits] ["l" | "L"] letter.
//   flag: "0" pads numbers with zeros, "-" left-justifies, "." makes the digits the precision of
//         "f" for this and every later conversion of the call (at most 7, 3 at the start);
//   digits: the field width, 8 bits;
//   letter, any case: b o u d x (32-bit word in base 2, 8, 10, signed 10, 16; "X" upper-case
//         digits), c (a character), s (a string, padded with blanks), f (a double, fraction
//         truncated); any other letter prints itself, so "%%" prints "%".
// The pen is 8 bits: text running past x = 255 goes on at x - 256. Zero padding goes before the
// sign ("%05d" of -42 is 00-42). A float's integer part is 16 bits: magnitudes from 32768 on print
// as 32767 with an all-nines fraction.
void __TAVI_printf(u32 x, u32 y, u8 mode, const u8* str, va_list arp);
inline void __TAVI_printf(u32 x, u32 y, u8 mode, const char* str, va_list arp) {
  __TAVI_printf(x, y, mode, reinterpret_cast<const u8*>(str), arp);
}
void TAVI_printf(u32 x, u32 y, u8 mode, const u8* str, ...);
void TAVI_printf(u32 x, u32 y, u8 mode, const char* str, ...);
