#include "TAVI_Graph.h"

#include "TAVI_Common.h"
#include "TAVI_Config.h"
#include "TAVI_GBasic.h"
#include "TAVI_Menu.h"
#include "TAVI_Picture.h"

namespace {

bool editor_open() { return (TAVI_CSR & TAVI_CSR_EDIT) != 0; }

void order_bounds(s32& max, s32& min) {
  if (max < min) {
    const s32 t = max;
    max = min;
    min = t;
  }
}

// The indices i of 0..size - 1 whose coordinate origin + i lies on a screen of `limit` pixels.
// Coordinates wrap modulo 2^32 as everywhere in the library, so a box starting left of (below)
// the screen shows from the index that lands on 0, and one starting right of (above) it shows
// nothing.
struct Span {
  u32 first;
  u32 end;
};
Span on_screen(u32 origin, u32 size, u32 limit) {
  const u32 first = origin < limit ? 0 : 0u - origin;
  if (first >= size) return {0, 0};
  const u32 room = limit - (origin + first);
  const u32 count = size - first < room ? size - first : room;
  return {first, first + count};
}

}  // namespace

void TAVI_Widget_Bar(u32 x0, u32 y0, u32 xsize, u32 ysize, s32 max, s32 min, s32 value, u8 mode) {
  if (editor_open() || (mode & TAVI_BAR_HIDDEN)) return;
  order_bounds(max, min);
  if (value >= max) value = max;
  if (value <= min) value = min;
  // With equal bounds the clamping leaves value at min, and the bar is drawn empty rather than
  // dividing 0 by 0. The differences are taken in double, where they cannot overflow.
  const double f = max == min ? 0.0
                              : (static_cast<double>(value) - static_cast<double>(min)) /
                                    (static_cast<double>(max) - static_cast<double>(min));
  const bool vertical = (mode & TAVI_BAR_VERTICAL) != 0;
  const u32 d = static_cast<u32>(f * static_cast<double>(vertical ? ysize : xsize));
  const u32 x1 = x0 + xsize;
  const u32 y1 = y0 + ysize;
  const u32 bar_x1 = vertical ? x1 : x0 + d;
  const u32 bar_y1 = vertical ? y0 + d : y1;

  TAVI_GBasic_Rectangle(x0, y0, x1, y1, TAVI_LINE_PLAIN);
  if (!(mode & TAVI_BAR_MARKER)) {
    TAVI_GBasic_Rectangle(x0, y0, bar_x1, bar_y1, TAVI_FILL);
    return;
  }
  // Open frame: the bar's outline, then the side the bar grows along is erased, leaving the
  // bar's far edge as a marker across the open frame.
  TAVI_GBasic_Rectangle(x0, y0, bar_x1, bar_y1, TAVI_LINE_PLAIN);
  if (vertical) {
    TAVI_GBasic_Line(x0, y0, x0, y1, TAVI_LINE_ERASE);
  } else {
    TAVI_GBasic_Line(x0, y1, x1, y1, TAVI_LINE_ERASE);
  }
}

void TAVI_Widget_Spectrum(u32 x0, u32 y0, u32 xsize, u32 ysize, s32 max, s32 min, u16 val_num,
                          s32* value) {
  if (editor_open()) return;
  // An empty box has no room for a curve, and its frame would run backwards from the corner:
  // nothing is drawn.
  if (xsize == 0 || ysize == 0) return;
  order_bounds(max, min);
  const double range = static_cast<double>(max) - static_cast<double>(min);
  const double delta_x = static_cast<double>(val_num) / static_cast<double>(xsize);
  // Equal bounds put every sample on the bottom or the top edge, so no scale is needed; a zero
  // scale keeps the division by zero out.
  const double delta_y = range > 0.0 ? static_cast<double>(ysize) / range : 0.0;
  const u32 top = y0 + ysize - 1;

  // No samples, no curve (the frame is still drawn).
  if (val_num != 0) {
    u32 prev_x = x0;
    u32 prev_y = y0;
    double x_p = 0.0;
    for (u32 i = 0; i < xsize; ++i) {
      const u32 x = x0 + i;
      // Once a segment starts right of the screen no later one can reach it.
      if (static_cast<s32>(x) > static_cast<s32>(TAVI_SCREEN_WIDTH)) break;
      // The running position stays below val_num; the bound only guards the array against
      // rounding of the sum over a very wide box.
      u32 k = static_cast<u32>(x_p);
      if (k >= val_num) k = val_num - 1u;
      x_p += delta_x;
      const s32 sample = value[k];
      u32 y;
      if (sample < min) {
        y = y0;
      } else if (sample >= max) {
        y = top;
      } else {
        y = y0 +
            static_cast<u32>(delta_y * (static_cast<double>(sample) - static_cast<double>(min)));
      }
      TAVI_GBasic_Line(prev_x, prev_y, x, y, TAVI_LINE_PLAIN);
      prev_x = x;
      prev_y = y;
    }
  }

  TAVI_GBasic_Rectangle(x0, y0, x0 + xsize - 1, top, TAVI_LINE_PLAIN);
  if (min < 0) {
    // The zero level. With equal (negative) bounds zero lies above the range, where a sample of 0
    // is drawn: on the top edge. A level far above the box is off any screen and left out.
    const double offset =
        range > 0.0 ? delta_y * -static_cast<double>(min) : static_cast<double>(ysize - 1);
    if (offset < 4294967296.0) TAVI_DrawPoint(x0 + 1, y0 + static_cast<u32>(offset), 1);
  }
}

void TAVI_Widget_Oscillogram(u32 x0, u32 y0, u32 xsize, u32 ysize, s32 max, s32 min,
                             WaveMemBlk* wmb) {
  if (editor_open()) return;
  TAVI_Widget_Spectrum(x0, y0, xsize, ysize, max, min, wmb->size, wmb->mem);
}

void TAVI_Oscillogram_Probe(WaveMemBlk* wmb, s32 value) {
  const u32 size = wmb->size;
  if (size == 0) return;
  for (u32 k = 1; k < size; ++k) wmb->mem[k - 1] = wmb->mem[k];
  wmb->mem[size - 1] = value;
}

void TAVI_Widget_Picture(u32 x0, u32 y0, u32 xsize, u32 ysize, const u8* pic, u32 x_len, u32 y_len,
                         u8 mode) {
  if (editor_open()) return;
  // An empty box shows nothing, not even its frame (which would run backwards from the corner).
  if (xsize == 0 || ysize == 0) return;
  const u8 fg = (mode & TAVI_PIC_INVERT) ? 0 : 1;
  const u8 bg = fg ? 0 : 1;

  if (x_len == 0 || y_len == 0) {
    // An empty picture has no pixel to show or to scale from.
  } else if (xsize >= x_len && ysize >= y_len) {
    TAVI_Pictrue(x0, y0, pic, x_len, y_len, fg);
  } else {
    // Nearest neighbour with truncation, each direction on its own. Box row yi (0 the top, from
    // picture row 0) lands on y0 + ysize - 1 - yi; r below counts box rows from the bottom. Only
    // the part of the box on the screen is visited; the picture index is bounded against
    // rounding of single precision in a very large box.
    const float fw = static_cast<float>(x_len) / static_cast<float>(xsize);
    const float fh = static_cast<float>(y_len) / static_cast<float>(ysize);
    const Span cols = on_screen(x0, xsize, TAVI_SCREEN_WIDTH);
    const Span rows = on_screen(y0, ysize, TAVI_SCREEN_HEIGHT);
    for (u32 xi = cols.first; xi < cols.end; ++xi) {
      u32 px = static_cast<u32>(static_cast<float>(xi) * fw);
      if (px >= x_len) px = x_len - 1;
      for (u32 r = rows.first; r < rows.end; ++r) {
        const u32 yi = ysize - 1 - r;
        u32 py = static_cast<u32>(static_cast<float>(yi) * fh);
        if (py >= y_len) py = y_len - 1;
        TAVI_DrawPoint(x0 + xi, y0 + r, TAVI_GetPixel(px, py, pic, x_len, y_len) ? fg : bg);
      }
    }
  }

  if (mode & TAVI_PIC_FRAME) {
    TAVI_GBasic_Rectangle(x0, y0, x0 + xsize - 1, y0 + ysize - 1, TAVI_LINE_PLAIN);
  }
}
