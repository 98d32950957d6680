#include "ZELT_LCD_CH.h"

namespace {

constexpr int kLine = 16;   // line height for both scripts
constexpr int kWide = 16;   // a two-byte character or a glyph bitmap
constexpr int kNarrow = 8;  // an ASCII character
constexpr int kGlyphBytes = 32;

// Where a character `width` pixels wide goes: on the next line when it would pass the right
// edge, at the top-left corner when its line would pass the bottom. The panel's size is asked
// for every character, so a change of orientation between calls is followed.
void place(Site_t& site, int width) {
  const int w = ST7735S_get_w();
  const int h = ST7735S_get_h();
  if (static_cast<int>(site.x) > w - width) {
    site.x = 0;
    site.y = static_cast<uint16>(site.y + kLine);
  }
  if (static_cast<int>(site.y) > h - kLine) {
    site.x = 0;
    site.y = 0;
  }
}

void advance(Site_t& site, int width) { site.x = static_cast<uint16>(site.x + width); }

}  // namespace

// A two-byte character whose second byte is the terminating zero is cut off: drawing stops
// there instead of stepping over the end of the string.
void LCD_Str_CH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor) {
  while (str[0] != 0 && str[1] != 0) {
    place(site, kWide);
    LCD_Char_CH(site, str, Color, bkColor);
    advance(site, kWide);
    str += 2;
  }
}

void LCD_Str_ENCH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor) {
  while (str[0] != 0) {
    if (str[0] < 0x80) {
      place(site, kNarrow);
      lcd_char(site, str[0], Color, bkColor);
      advance(site, kNarrow);
      str += 1;
    } else {
      if (str[1] == 0) return;
      place(site, kWide);
      LCD_Char_CH(site, str, Color, bkColor);
      advance(site, kWide);
      str += 2;
    }
  }
}

void LCD_FChar_CH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor) {
  lcd_bitmap(site, {kWide, kLine}, str, Color, bkColor);
}

void LCD_FStr_CH(Site_t site, const uint8* str, uint16 num, uint16 Color, uint16 bkColor) {
  for (uint16 n = 0; n < num; ++n) {
    place(site, kWide);
    LCD_FChar_CH(site, str, Color, bkColor);
    advance(site, kWide);
    str += kGlyphBytes;
  }
}
