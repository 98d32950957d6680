// Graph widgets: a bar gauge, a curve through an array of samples, the same curve over a block
// fed one sample at a time, and a bitmap scaled into a box. A page function places them by
// pixel coordinates (lower left corner x0, y0 and the box's sizes), not in option rows; they
// read no keys. Like every widget they are drawn anew in each cycle, and nothing is drawn while
// the full-screen text editor is open (TAVI_CSR_EDIT). Bounds max and min may be given either
// way round. Boxes running off the screen are cut at its edges.
#pragma once

#include "TAVI_Type.h"

// A block of samples for the oscillogram. The caller owns the record and the array.
struct WaveMemBlk {
  u16 size;  // number of samples in mem
  s32* mem;  // oldest first, newest last
};

// Bar mode: bit 0 the direction, bits 1 and 2 the style; bits 3 to 7 are ignored.
constexpr u8 TAVI_BAR_VERTICAL = 0x01;  // grows from y0 upward (clear: from x0 to the right)
constexpr u8 TAVI_BAR_MARKER = 0x02;    // open frame with a marker line (clear: filled bar)
constexpr u8 TAVI_BAR_HIDDEN = 0x04;    // draws nothing, whatever bit 1 says
// Picture mode bits; the others are ignored.
constexpr u8 TAVI_PIC_INVERT = 0x80;  // set picture pixels dark, clear ones lit
constexpr u8 TAVI_PIC_FRAME = 0x40;   // outline on the box's outermost pixels

// Bar gauge for value in min..max (clamped). Its frame spans (x0, y0) to (x0 + xsize,
// y0 + ysize), both corners included.
void TAVI_Widget_Bar(u32 x0, u32 y0, u32 xsize, u32 ysize, s32 max, s32 min, s32 value, u8 mode);
// Curve through val_num samples at value, one column per xsize-th of the array, inside a frame of
// exactly xsize x ysize pixels; samples outside min..max lie on the bottom or top edge. When min
// is negative one pixel at x0 + 1 marks the zero level.
void TAVI_Widget_Spectrum(u32 x0, u32 y0, u32 xsize, u32 ysize, s32 max, s32 min, u16 val_num,
                          s32* value);
// The curve of TAVI_Widget_Spectrum over the samples of wmb, the newest at the right-hand end.
void TAVI_Widget_Oscillogram(u32 x0, u32 y0, u32 xsize, u32 ysize, s32 max, s32 min,
                             WaveMemBlk* wmb);
// Appends value to wmb as its newest sample, dropping the oldest. Runs from any code that makes
// samples, at any rate, also while the editor is open; a block of size 0 takes nothing.
void TAVI_Oscillogram_Probe(WaveMemBlk* wmb, s32 value);
// Bitmap pic of x_len x y_len pixels (format of TAVI_Picture.h) in the box: unscaled at its own
// size with its bottom-left pixel at (x0, y0) when the box is large enough, else scaled by
// nearest neighbour to fill the box exactly. Opaque: the background is written too.
void TAVI_Widget_Picture(u32 x0, u32 y0, u32 xsize, u32 ysize, const u8* pic, u32 x_len, u32 y_len,
                         u8 mode);
