// Simple widgets, called by a page function once per cycle after TAVI_Cursor: a page link, a
// formatted text row, a button, an on/off switch bound to one bit, and free formatted text. The
// first four are option rows (see TAVI_Cursor.h for the row protocol); only the selected one
// reacts to the key of the cycle. None keeps state between cycles: what they show is read again
// from the caller's data every cycle. While the full-screen editor is open they draw nothing.
#pragma once

#include <cstdarg>

#include "TAVI_Menu.h"
#include "TAVI_Type.h"

// Target page's title at x 6 and the arrow glyph 135 at x 115. OK enters the page: it becomes
// current (its function runs from the next cycle on) with the cursor at its first option.
void TAVI_Widget_GotoPage(u8 USN, MENU_PAGE* page);
// str formatted with the further arguments at x 6. No key reaction and no title-bar marker.
void TAVI_Widget_OptionText(u8 USN, const u8* str, ...);
void TAVI_Widget_OptionText(u8 USN, const char* str, ...);
// name at x 6 and "->" at x 68. OK calls func once, after the row is drawn, inside the cycle.
void TAVI_Widget_Button(u8 USN, const u8* name, void (*func)());
// name at x 6 and "[ON ]" or "[OFF]" at x 68 for bit L_shift of *mem_value; OK inverts that bit
// alone. An L_shift of 32 or more selects no bit: the word never changes and the row shows
// "[OFF]".
void TAVI_Widget_Switch(u8 USN, const u8* name, u32* mem_value, u8 L_shift);
// str formatted at (x0, y0) in print mode mode; not an option row.
void TAVI_Widget_Text(u32 x0, u32 y0, u8 mode, const u8* str, ...);
void TAVI_Widget_Text(u32 x0, u32 y0, u8 mode, const char* str, ...);

inline void TAVI_Widget_Button(u8 USN, const char* name, void (*func)()) {
  TAVI_Widget_Button(USN, reinterpret_cast<const u8*>(name), func);
}
inline void TAVI_Widget_Switch(u8 USN, const char* name, u32* mem_value, u8 L_shift) {
  TAVI_Widget_Switch(USN, reinterpret_cast<const u8*>(name), mem_value, L_shift);
}
