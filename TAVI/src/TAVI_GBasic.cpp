#include "TAVI_GBasic.h"

#include <utility>

#include "TAVI_Common.h"
#include "reg_access.h"

namespace {

// A shape coordinate: the low 16 bits, signed.
s16 coord(u32 v) { return static_cast<s16>(v); }
// A 16-bit position handed to the pixel primitive, sign-extended so negatives fall off the screen.
u32 pixel(s16 v) { return static_cast<u32>(static_cast<s32>(v)); }
s16 step(s16 v, s16 by) { return static_cast<s16>(v + by); }

// Lit pixels of the line modes by the pixel count k modulo 4, bit k.
constexpr u8 PATTERN[4] = {0x0, 0xF, 0xA, 0xC};

// Core cycles the drawing takes on the chip, measured on the flash image: a line's set-up (the
// call, the differences, directions and the choice of walk) and each pixel of a horizontal or
// vertical walk (the bounds test, the cell's address, the pattern bit, the read-modify-write).
// The frame buffer is plain memory, so the host would let no time pass for them at all.
constexpr u32 kLineCycles = 112;
constexpr u32 kStraightPixelCycles = 77;

// A horizontal or vertical line (or a single point), as the walk below draws it: the moving
// coordinate steps by `by` from its start until it equals `end`, the k-th pixel coloured as
// _LineModes colours it. The fixed coordinate is tested once and each pixel is one bit of one
// byte instead of a call through the pixel primitive.
void straight_line(s16 x, s16 y, s16 end, s16 by, bool horizontal, u8 mode) {
  const s16 fixed = horizontal ? y : x;
  const u32 fixed_limit = horizontal ? TAVI_SCREEN_HEIGHT : TAVI_SCREEN_WIDTH;
  if (static_cast<u16>(fixed) >= fixed_limit) return;
  const u32 pattern = PATTERN[mode & 3u];
  const u32 moving_limit = horizontal ? TAVI_SCREEN_WIDTH : TAVI_SCREEN_HEIGHT;
  u32 cnt = 0;
  for (s16 v = horizontal ? x : y;; v = step(v, by)) {
    ++cnt;
    if (static_cast<u16>(v) < moving_limit) {
      const u32 px = static_cast<u16>(horizontal ? v : fixed);
      const u32 py = static_cast<u16>(horizontal ? fixed : v);
      u8& cell = TAVI_GRAM[px][TAVI_GRAM_BANDS - 1 - py / 8];
      const u8 bit = static_cast<u8>(0x80u >> (py % 8));
      cell = ((pattern >> (cnt & 3u)) & 1u) ? static_cast<u8>(cell | bit)
                                            : static_cast<u8>(cell & ~bit);
    }
    if (v == end) break;
  }
  code_cost(cnt * kStraightPixelCycles);
}

}  // namespace

void _LineModes(s16 x, s16 y, u8 mode, u32 cnt) {
  u8 t = 0;
  switch (mode & 3u) {
    case TAVI_LINE_ERASE:
      t = 0;
      break;
    case TAVI_LINE_PLAIN:
      t = 1;
      break;
    case TAVI_LINE_DOT:
      t = cnt & 1u;
      break;
    case TAVI_LINE_DASH:
      t = (cnt & 3u) >= 2 ? 1 : 0;
      break;
  }
  TAVI_DrawPoint(pixel(x), pixel(y), t);
}

void TAVI_GBasic_Line(u32 x0, u32 y0, u32 xEnd, u32 yEnd, u8 mode) {
  code_cost(kLineCycles);
  s16 x = coord(x0);
  s16 y = coord(y0);
  const s16 xe = coord(xEnd);
  const s16 ye = coord(yEnd);
  const s16 diff_x = static_cast<s16>(xe - x);
  const s16 diff_y = static_cast<s16>(ye - y);
  const s32 dx = diff_x < 0 ? -s32{diff_x} : diff_x;
  const s32 dy = diff_y < 0 ? -s32{diff_y} : diff_y;
  const s16 ux = diff_x > 0 ? 1 : -1;
  const s16 uy = diff_y > 0 ? 1 : -1;
  s32 e = 0;
  u32 cnt = 0;
  if (dy == 0 || dx == 0) {
    straight_line(x, y, diff_y == 0 ? xe : ye, diff_y == 0 ? ux : uy, diff_y == 0, mode);
    return;
  }
  // The 16-bit position always reaches the end point, wrapping if it must, so both loops end.
  if (dy < dx) {
    for (;; x = step(x, ux)) {
      _LineModes(x, y, mode, ++cnt);
      if (x == xe) break;
      e += dy;
      if (2 * e >= dx) {
        y = step(y, uy);
        e -= dx;
      }
    }
  } else {
    for (;; y = step(y, uy)) {
      _LineModes(x, y, mode, ++cnt);
      if (y == ye) break;
      e += dx;
      if (2 * e >= dy) {
        x = step(x, ux);
        e -= dy;
      }
    }
  }
}

void TAVI_GBasic_MultiLine(const u32* points, u8 num, u8 mode) {
  if (num == 0) return;
  if (num == 1) {
    TAVI_DrawPoint(points[0], points[1], 1);
    return;
  }
  for (u8 k = 0; k + 1 < num; ++k, points += 2) {
    TAVI_GBasic_Line(points[0], points[1], points[2], points[3], mode);
  }
}

void TAVI_GBasic_Rectangle(u32 x0, u32 y0, u32 x1, u32 y1, u8 mode) {
  if (!(mode & TAVI_FILL) && mode != 0) {
    TAVI_GBasic_Line(x0, y0, x0, y1, mode);
    TAVI_GBasic_Line(x0, y1, x1, y1, mode);
    TAVI_GBasic_Line(x1, y0, x1, y1, mode);
    TAVI_GBasic_Line(x0, y0, x1, y0, mode);
    return;
  }
  // Filled, lit or dark. Bounds are ordered as the signed 16-bit values the lines use, so a
  // rectangle that reaches below the screen is still filled from its lower edge upward.
  const u8 colour = mode ? 1 : 0;
  if (coord(x1) < coord(x0)) std::swap(x0, x1);
  if (coord(y1) < coord(y0)) std::swap(y0, y1);
  if (coord(y0) == coord(y1)) {
    TAVI_GBasic_Line(x0, y0, x1, y0, colour);
  } else if (coord(x0) == coord(x1)) {
    TAVI_GBasic_Line(x0, y0, x0, y1, colour);
  } else {
    // Rows off the screen draw nothing, so only the visible ones are walked.
    const s32 bottom = coord(y0) < 0 ? 0 : coord(y0);
    const s32 top = coord(y1) >= s32{TAVI_SCREEN_HEIGHT} ? s32{TAVI_SCREEN_HEIGHT} - 1 : coord(y1);
    for (s32 y = bottom; y <= top; ++y) {
      TAVI_GBasic_Line(x0, static_cast<u32>(y), x1, static_cast<u32>(y), colour);
    }
  }
}

void TAVI_GBasic_Circle(u32 x0, u32 y0, u32 r, u8 mode) {
  u16 a = 0;
  u16 b = static_cast<u16>(r);
  s16 d = static_cast<s16>(3 - 2 * b);
  while (a <= b) {
    if (mode == TAVI_FILL) {
      TAVI_GBasic_Line(x0 + a, y0 + b, x0 - a, y0 + b, TAVI_LINE_PLAIN);
      TAVI_GBasic_Line(x0 + a, y0 - b, x0 - a, y0 - b, TAVI_LINE_PLAIN);
      TAVI_GBasic_Line(x0 + b, y0 + a, x0 - b, y0 + a, TAVI_LINE_PLAIN);
      TAVI_GBasic_Line(x0 + b, y0 - a, x0 - b, y0 - a, TAVI_LINE_PLAIN);
    } else {
      TAVI_DrawPoint(x0 + a, y0 + b, mode);
      TAVI_DrawPoint(x0 - a, y0 + b, mode);
      TAVI_DrawPoint(x0 + a, y0 - b, mode);
      TAVI_DrawPoint(x0 - a, y0 - b, mode);
      TAVI_DrawPoint(x0 + b, y0 + a, mode);
      TAVI_DrawPoint(x0 - b, y0 + a, mode);
      TAVI_DrawPoint(x0 + b, y0 - a, mode);
      TAVI_DrawPoint(x0 - b, y0 - a, mode);
    }
    ++a;
    if (d < 0) {
      d = static_cast<s16>(d + 4 * a + 6);
    } else {
      // b reaches 0 only for radius 0, whose single step is done: stop instead of letting the
      // 16-bit row offset wrap to 65535 and walking tens of thousands of off-centre steps.
      if (b == 0) break;
      --b;
      d = static_cast<s16>(d + 4 * (a - b) + 10);
    }
  }
}
