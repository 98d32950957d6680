// Numeric spin widget: a named number in an option row (see TAVI_Cursor.h for the row protocol),
// edited in place one decimal digit position at a time. OK on the selected row enters and leaves
// edit mode (TAVI_CSR_SPIN, which holds the cursor and the back key); in edit mode up and down
// add or subtract the step 10^spin_pos, left and right make it ten times larger or smaller. A
// step that would leave [min, max] is refused whole, never clamped.
#pragma once

#include "TAVI_Type.h"

// Type codes: what the value pointer points to. Any other code is taken as TAVI_SPIN_S16.
constexpr u8 TAVI_SPIN_S8 = 0;
constexpr u8 TAVI_SPIN_U8 = 1;
constexpr u8 TAVI_SPIN_S16 = 2;
constexpr u8 TAVI_SPIN_S32 = 3;
constexpr u8 TAVI_SPIN_FLOAT = 4;
constexpr u8 TAVI_SPIN_DOUBLE = 5;

// Decimal exponent of the step, shared by every spin widget and kept across edits: 0..4 for the
// integer types, -3..4 for float and double. The integer types truncate a fractional step to 0.
extern s8 spin_pos;

// 10^n as the repeated product in double precision (for negative n, of 0.1).
double _Pow_10(s8 n);

// Shows *value at x 68 and name at x 6 (in edit mode, the step in inverse video from x 0
// instead). max and min are the inclusive bounds, in either order; for the integer types the
// caller keeps them within the type's range.
void TAVI_Widget_Spin(u8 USN, const u8* name, u8 type, double max, double min, void* value);
inline void TAVI_Widget_Spin(u8 USN, const char* name, u8 type, double max, double min,
                             void* value) {
  TAVI_Widget_Spin(USN, reinterpret_cast<const u8*>(name), type, max, min, value);
}
