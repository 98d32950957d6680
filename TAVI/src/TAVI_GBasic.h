// Lines, polylines, rectangles and circles, drawn pixel by pixel into the frame buffer.
// Coordinates are screen coordinates (x to the right, y upward); shapes take them as signed
// 16-bit values, so one computed as negative lies off the screen and only the visible part is
// drawn. Callers keep coordinates within -32768..32767.
#pragma once

#include "TAVI_Type.h"

// Stroke of a line: the mode's two low bits. Pixel k of a line is counted from 1 at its start
// point; the dark pixels of dotted and dashed strokes are cleared, not skipped.
constexpr u8 TAVI_LINE_ERASE = 0;  // every pixel cleared
constexpr u8 TAVI_LINE_PLAIN = 1;  // every pixel lit
constexpr u8 TAVI_LINE_DOT = 2;    // lit when k is odd
constexpr u8 TAVI_LINE_DASH = 3;   // lit when k mod 4 is 2 or 3
// Filling: rectangles fill lit for any mode with this bit and fill dark for mode 0; circles fill
// for exactly this value.
constexpr u8 TAVI_FILL = 4;

// Pixel number cnt of a line, at (x, y), in the stroke of mode.
void _LineModes(s16 x, s16 y, u8 mode, u32 cnt);
// Bresenham line from (x0, y0) to (xEnd, yEnd), both ends included; the stroke pattern starts at
// (x0, y0).
void TAVI_GBasic_Line(u32 x0, u32 y0, u32 xEnd, u32 yEnd, u8 mode);
// Lines through num points given as x, y pairs; every segment restarts its pattern. One point is
// lit whatever the mode.
void TAVI_GBasic_MultiLine(const u32* points, u8 num, u8 mode);
// Rectangle with opposite corners (x0, y0) and (x1, y1), both included. Filled (see TAVI_FILL),
// or else four lines in mode: left, top, right, bottom, each corner taking the later line's value.
void TAVI_GBasic_Rectangle(u32 x0, u32 y0, u32 x1, u32 y1, u8 mode);
// Bresenham circle of radius r around (x0, y0): an outline drawn with pixel value mode (lit for
// any non-zero mode), or filled lit for mode TAVI_FILL.
void TAVI_GBasic_Circle(u32 x0, u32 y0, u32 r, u8 mode);
