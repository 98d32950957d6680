/*
 * Unpacks a banded bitmap and plots it pixel by pixel, column after column.
 */
#include "TAVI_Picture.h"

#include "TAVI_Common.h"

u8 TAVI_GetPixel(u32 x, u32 y, const u8* pic, u32 x_len, u32 /*y_len*/) {
  // Row 10, for example, is bit 5 of band 1.
  return static_cast<u8>((pic[x + x_len * (y / 8)] >> (7 - y % 8)) & 1u);
}

void TAVI_Pictrue(u32 x0, u32 y0, const u8* pic, u32 x_len, u32 y_len, u8 mode) {
  const u8 background = mode ? 0 : 1;
  for (u32 xi = 0; xi < x_len; ++xi) {
    for (u32 yi = 0; yi < y_len; ++yi) {
      const u8 t = TAVI_GetPixel(xi, yi, pic, x_len, y_len) ? mode : background;
      // Flips rows: with y0 = 10 and y_len = 8, row 0 lands on y 17.
      TAVI_DrawPoint(x0 + xi, y0 + y_len - 1 - yi, t);
    }
  }
}
