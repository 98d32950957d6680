#include "TAVI_Printf.h"

#include "Font/TAVI_Fonts.h"
#include "TAVI_Common.h"
#include "reg_access.h"

const FontInfo _fontInfo_6x8 = {0x01, 6, 8, FONT6X8_GLYPHS, _Font6x8};
const FontInfo _fontInfo_8x10 = {0x08, 8, 10, FONT8X10_GLYPHS, _Font8x10};

// Integer conversions read 32-bit words as int and unsigned, as callers pass them.
static_assert(sizeof(int) == 4, "int is a 32-bit word");
static_assert(FONT6X8_GLYPHS <= 0xFF && FONT8X10_GLYPHS <= 0xFF, "glyph counts are bytes");

FontInfo TAVI_SwitchFont(u8 mode) {
  return (mode == TAVI_FONT_8X10 || mode == TAVI_FONT_8X10_R) ? _fontInfo_8x10 : _fontInfo_6x8;
}

namespace {

// Core cycles a character cell takes on the chip, measured on the flash image: the glyph's
// rows gathered and transposed into columns and written as one byte a column when the cell
// fills a band, the masked read-modify-write of two or three bytes a column when it straddles
// bands, and each glyph row past the eighth spread into the columns' byte lanes. The frame
// buffer is plain memory, so the host would let no time pass for them at all.
constexpr u32 kBandCellCycles = 392;
constexpr u32 kMaskedCellCycles = 987;
constexpr u32 kTallRowCycles = 43;
// And a formatted print's: the call with its argument list and the font chosen, each character
// put beyond its cell (the format walked, the pen moved; a string's characters counted and
// walked), a number conversion's set-up and each digit's division, and a float's conversion in
// double precision (sign, integer part, scaled fraction and its three digits).
constexpr u32 kPrintCycles = 238;
constexpr u32 kCharCycles = 63;
constexpr u32 kNumberCycles = 89;
constexpr u32 kDigitCycles = 69;
constexpr u32 kFloatCycles = 1148;

// Four glyph columns of one row nibble (bit 3 the leftmost) spread to the low bit of one byte
// each, so that a column's rows gather in its own byte lane.
constexpr u32 spread_nibble(u32 n) {
  u32 lanes = 0;
  for (u32 c = 0; c < 4; ++c) lanes |= ((n >> (3 - c)) & 1u) << (8 * c);
  return lanes;
}
constexpr u32 SPREAD[16] = {
    spread_nibble(0),  spread_nibble(1),  spread_nibble(2),  spread_nibble(3),
    spread_nibble(4),  spread_nibble(5),  spread_nibble(6),  spread_nibble(7),
    spread_nibble(8),  spread_nibble(9),  spread_nibble(10), spread_nibble(11),
    spread_nibble(12), spread_nibble(13), spread_nibble(14), spread_nibble(15),
};

// One glyph cell pixel by pixel: the general case, for cells cut by the top or bottom edge.
void put_cell_pixels(u32 x, u32 y, const u8* glyph, u32 height, u32 flip) {
  // Bottom glyph row first, on row y; bit 7 is the left column.
  for (u32 t = height; t-- > 0; ++y) {
    u32 bits = (glyph ? glyph[t] : 0u) ^ flip;
    for (u32 col = x; col != x + 8; ++col, bits <<= 1) {
      TAVI_DrawPoint(col, y, static_cast<u8>(bits & 0x80));
    }
  }
}

}  // namespace

void TAVI_PutChar(u32 x, u32 y, u8 ch, u8 mode) {
  // The font as TAVI_SwitchFont chooses it, read in place rather than copied.
  const FontInfo& fi =
      (mode == TAVI_FONT_8X10 || mode == TAVI_FONT_8X10_R) ? _fontInfo_8x10 : _fontInfo_6x8;
  // Inverted text flips the glyph bits, so that a set bit is a lit pixel in both colours.
  const u32 flip = (mode & fi.FontMask) ? 0x00 : 0xFF;
  const u8 g = static_cast<u8>(ch - 32);
  const u8* glyph = g < fi.FontCount ? fi.Fontp + g * fi.FontHeight : nullptr;
  const u32 height = fi.FontHeight;
  if (y >= TAVI_SCREEN_HEIGHT || height > TAVI_SCREEN_HEIGHT - y || height > 16) {
    put_cell_pixels(x, y, glyph, height, flip);
    return;
  }
  // The whole cell lies between the top and bottom edges, so each of its eight columns is one
  // run of bits in the column's bytes: counted from bit 0 of band 0 (row 63) upward, glyph row t
  // (drawn on row y + height - 1 - t) is bit 64 - y - height + t. Rows 0-7 are turned into
  // columns as an 8 x 8 bit matrix (rows 7..0 packed from the top byte of high, then low; after
  // the transpose the top byte of high is column 0 with row t in bit t, the low byte of low
  // column 7); rows 8 and up gather a byte lane per column, columns 0-3 in left, 4-7 in right.
  u32 high = 0, low = 0;
  u32 left = 0, right = 0;
  if (glyph) {
    if (height >= 8) {
      low = u32{glyph[0]} | u32{glyph[1]} << 8 | u32{glyph[2]} << 16 | u32{glyph[3]} << 24;
      high = u32{glyph[4]} | u32{glyph[5]} << 8 | u32{glyph[6]} << 16 | u32{glyph[7]} << 24;
    } else {
      for (u32 t = 0; t < 4 && t < height; ++t) low |= u32{glyph[t]} << (8 * t);
      for (u32 t = 4; t < height; ++t) high |= u32{glyph[t]} << (8 * (t - 4));
    }
    for (u32 t = 8; t < height; ++t) {
      left |= SPREAD[glyph[t] >> 4] << (t - 8);
      right |= SPREAD[glyph[t] & 0xFu] << (t - 8);
    }
    if (height > 8) code_cost((height - 8) * kTallRowCycles);
  }
  // Flipped rows past the glyph's height fall outside the cell's mask below.
  const u32 flip_rows = flip * 0x01010101u;
  high ^= flip_rows;
  low ^= flip_rows;
  left ^= flip_rows;
  right ^= flip_rows;
  u32 e = (high ^ (high >> 7)) & 0x00AA00AAu;
  high ^= e ^ (e << 7);
  e = (low ^ (low >> 7)) & 0x00AA00AAu;
  low ^= e ^ (e << 7);
  e = (high ^ (high >> 14)) & 0x0000CCCCu;
  high ^= e ^ (e << 14);
  e = (low ^ (low >> 14)) & 0x0000CCCCu;
  low ^= e ^ (e << 14);
  e = (high & 0xF0F0F0F0u) | ((low >> 4) & 0x0F0F0F0Fu);
  low = ((high << 4) & 0xF0F0F0F0u) | (low & 0x0F0F0F0Fu);
  high = e;
  const u32 base = TAVI_SCREEN_HEIGHT - y - height;
  const u32 shift = base % 8;
  const u32 mask = ((1u << height) - 1u) << shift;
  const u32 band = base / 8;
  if (mask == 0xFFu) {
    // Eight rows filling one band: each column is one byte.
    for (u32 c = 0; c < 8; ++c, high <<= 8) {
      if (c == 4) high = low;
      const u32 col = x + c;  // wraps like the pixel path
      if (col < TAVI_SCREEN_WIDTH) TAVI_GRAM[col][band] = static_cast<u8>(high >> 24);
    }
    code_cost(kBandCellCycles);
    return;
  }
  code_cost(kMaskedCellCycles);
  for (u32 c = 0; c < 8; ++c) {
    if (c == 4) {
      high = low;
      left = right;
    }
    const u32 rows = high >> 24 | (left & 0xFFu) << 8;
    high <<= 8;
    left >>= 8;
    const u32 col = x + c;  // wraps like the pixel path
    if (col >= TAVI_SCREEN_WIDTH) continue;
    u8* cells = TAVI_GRAM[col] + band;
    const u32 value = rows << shift;
    for (u32 k = 0; k < 3; ++k) {
      const u32 m = (mask >> (8 * k)) & 0xFFu;
      if (m == 0) break;
      cells[k] = static_cast<u8>((cells[k] & ~m) | ((value >> (8 * k)) & m));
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
    code_cost(kCharCycles);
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
    const u8 first = n;
    do {
      push(static_cast<u8>(digit[v % base]));
      v /= base;
    } while (v != 0 && n < CAPACITY);
    code_cost((n - first) * kDigitCycles);
  }
  // Padded to width, most significant character first.
  void print(Pen& pen, u8 width, u8 pad, bool left) const {
    code_cost(kNumberCycles);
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
  code_cost(kFloatCycles);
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
  code_cost(kPrintCycles);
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
        code_cost(n * kCharCycles);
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
