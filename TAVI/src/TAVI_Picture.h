// One-bit bitmaps. A picture of x_len columns and y_len rows, row 0 at the top, is
// ceil(y_len / 8) bands of x_len bytes: pic[x + x_len * (row / 8)] holds column x of the band,
// and picture row `row` is its bit 7 - row % 8 (bit 7 the top row of the band). A set bit is a
// foreground pixel.
#pragma once

#include "TAVI_Type.h"

// Draws the whole x_len x y_len box of pic with its bottom-left pixel at (x0, y0), opaque:
// foreground lit and background dark for a non-zero mode, the other way round for mode 0.
void TAVI_Pictrue(u32 x0, u32 y0, const u8* pic, u32 x_len, u32 y_len, u8 mode);
// 1 when pixel (x, y) of pic is foreground, else 0. The caller keeps x < x_len and y < y_len;
// y_len is not needed to address the pixel.
u8 TAVI_GetPixel(u32 x, u32 y, const u8* pic, u32 x_len, u32 y_len);
