#include "TAVI_Printf.h"

#include "Font/TAVI_Fonts.h"
#include "TAVI_Common.h"

const FontInfo _fontInfo_6x8 = {0x01, 6, 8, FONT6X8_GLYPHS, _Font6x8};
const FontInfo _fontInfo_8x10 = {0x08, 8, 10, FONT8X10_GLYPHS, _Font8x10};

// Integer conversions read 32-bit words as int and unsigned, as callers pass them.
static_assert(sizeof(int) == 4, "int is a 32-bit word");
static_assert(FONT6X8_GLYPHS <= 0xFF && FONT8X10_GLYPHS <= 0xFF, "glyph counts are bytes");

FontInfo TAVI_SwitchFont(u8 mode) {
  return (mode == TAVI_FONT_8X10 || mode == TAVI_FONT_8X10_R) ? _fontInfo_8x10 : _fontInfo_6x8;
}

void TAVI_PutChar(u32 x, u32 y, u8 ch, u8 mode) {
  const FontInfo fi = TAVI_SwitchFont(mode);
  // Inverted text flips the glyph bits, so that a set bit is a lit pixel in both colours.
  const u32 flip = (mode & fi.FontMask) ? 0x00 : 0xFF;
  const u8 g = static_cast<u8>(ch - 32);
  const u8* glyph = g < fi.FontCount ? fi.Fontp + g * fi.FontHeight : nullptr;
  // Bottom glyph row first, on row y; bit 7 is the left column.
  for (u32 t = fi.FontHeight; t-- > 0; ++y) {
    u32 bits = (glyph ? glyph[t] : 0u) ^ flip;
    for (u32 col = x; col != x + 8; ++col, bits <<= 1) {
      TAVI_DrawPoint(col, y, static_cast<u8>(bits & 0x80));
    }
  }
}

void TAVI_PutString(u32 x, u32 y, const u8* str, u8 mode) {
  const u8 advance = TAVI_SwitchFont(mode).FontWidth;
  for (; *str; ++str, x += advance) TAVI_PutChar(x, y, *str, mode);
}

void TAVI_PutString(u32 x, u32 y, const char* str, u8 mode) {
  TAVI_PutString(x, y, reinterpret_cast<const u8*>(str), mode);
}

namespace {

// Pen of one formatted print: 8 bits wide, so it wraps at 256.
struct Pen {
  u8 x;
  u32 y;
  u8 mode;
  u8 advance;

  void put(u8 ch) {
    TAVI_PutChar(x, y, ch, mode);
    x = static_cast<u8>(x + advance);
  }
  void pad(u8 ch, u8 count) {
    for (; count > 0; --count) put(ch);
  }
};

// Text of one number conversion, least significant character first. The longest is a float:
// 7 fraction digits, the point, 5 integer digits and the sign.
struct Digits {
  static constexpr u8 CAPACITY = 16;
  u8 text[CAPACITY];
  u8 n = 0;

  void push(u8 ch) { text[n++] = ch; }
  // At least one digit, at most CAPACITY (the lowest ones of a longer number).
  void push_number(u32 v, u32 base, bool upper) {
    const char* digit = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
      push(static_cast<u8>(digit[v % base]));
      v /= base;
    } while (v != 0 && n < CAPACITY);
  }
  // Padded to width, most significant character first.
  void print(Pen& pen, u8 width, u8 pad, bool left) const {
    const u8 fill = width > n ? static_cast<u8>(width - n) : 0;
    if (!left) pen.pad(pad, fill);
    for (u8 i = n; i > 0; --i) pen.put(text[i - 1]);
    if (left) pen.pad(' ', fill);
  }
};

constexpr u8 MAX_PRECISION = 7;
constexpr u32 POW10[MAX_PRECISION + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Fixed point with `precision` fraction digits, truncated. The integer part is 16 bits; larger
// magnitudes (and NaN) saturate to 32767 with an all-nines fraction.
void float_digits(Digits& out, double v, u8 precision) {
  const bool negative = v < 0;  // -0.0 is not
  if (negative) v = -v;
  u32 whole = 32767;
  u32 fraction = POW10[precision] - 1;
  if (v < 32768.0) {
    const s16 i = static_cast<s16>(v);
    whole = static_cast<u32>(i);
    fraction = static_cast<u32>((v - i) * static_cast<double>(POW10[precision]));
  }
  for (u8 k = 0; k < precision; ++k) {
    out.push(static_cast<u8>('0' + fraction % 10));
    fraction /= 10;
  }
  out.push('.');
  out.push_number(whole, 10, false);
  if (negative) out.push('-');
}

bool is_digit(u8 c) { return c >= '0' && c <= '9'; }

}  // namespace

void __TAVI_printf(u32 x, u32 y, u8 mode, const u8* str, va_list arp) {
  const FontInfo fi = TAVI_SwitchFont(mode);
  Pen pen{static_cast<u8>(x), y, mode, fi.FontWidth};
  u8 precision = 3;  // of "f"; a "." conversion changes it for the rest of the call

  for (u8 c = *str++; c != 0; c = *str++) {
    if (c != '%') {
      pen.put(c);
      continue;
    }
    c = *str++;
    const bool zero = c == '0';
    const bool left = c == '-';
    const bool dot = c == '.';
    if (zero || left || dot) c = *str++;
    u8 width = 0;      // the digits modulo 256
    u8 requested = 0;  // the digits, saturating just above MAX_PRECISION
    for (; is_digit(c); c = *str++) {
      const u8 d = static_cast<u8>(c - '0');
      width = static_cast<u8>(width * 10 + d);
      if (requested <= MAX_PRECISION) requested = static_cast<u8>(requested * 10 + d);
    }
    if (dot) {
      precision = requested > MAX_PRECISION ? MAX_PRECISION : requested;
      width = 0;
    }
    if (c == 'l' || c == 'L') c = *str++;
    if (c == 0) return;

    Digits digits;
    switch (c | 0x20) {  // the letter in lower case
      case 'b':
        digits.push_number(va_arg(arp, unsigned), 2, false);
        break;
      case 'o':
        digits.push_number(va_arg(arp, unsigned), 8, false);
        break;
      case 'u':
        digits.push_number(va_arg(arp, unsigned), 10, false);
        break;
      case 'x':
        digits.push_number(va_arg(arp, unsigned), 16, c == 'X');
        break;
      case 'd': {
        const int v = va_arg(arp, int);
        digits.push_number(v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v), 10,
                           false);
        if (v < 0) digits.push('-');
        break;
      }
      case 'f':
        float_digits(digits, va_arg(arp, double), precision);
        break;
      case 'c':
        pen.put(static_cast<u8>(va_arg(arp, int)));
        continue;
      case 's': {
        // A pointer to void reads a pointer to any character type.
        const u8* s = static_cast<const u8*>(va_arg(arp, const void*));
        u8 n = 0;  // length modulo 256
        for (const u8* p = s; *p; ++p) ++n;
        const u8 fill = width > n ? static_cast<u8>(width - n) : 0;
        if (!left) pen.pad(' ', fill);
        TAVI_PutString(pen.x, y, s, mode);
        pen.x = static_cast<u8>(pen.x + n * fi.FontWidth);
        if (left) pen.pad(' ', fill);
        continue;
      }
      default:
        pen.put(c);
        continue;
    }
    digits.print(pen, width, zero ? '0' : ' ', left);
  }
}

void TAVI_printf(u32 x, u32 y, u8 mode, const u8* str, ...) {
  va_list arp;
  va_start(arp, str);
  __TAVI_printf(x, y, mode, str, arp);
  va_end(arp);
}

void TAVI_printf(u32 x, u32 y, u8 mode, const char* str, ...) {
  va_list arp;
  va_start(arp, str);
  __TAVI_printf(x, y, mode, str, arp);
  va_end(arp);
}
