// Cursor and option rows. A page lists up to 16 options, one 8-pixel text row each, identified
// by its option index USN (0..15). The rows are shown through a viewport of consecutive text rows
// (rows 0..6; row 7 is the title bar) that scrolls over the list. The selected option is
// viewport_offset + cursor_rel_offset; only its widget reacts to keys.
//
// Row protocol of every option-row widget, each cycle: nothing while the full-screen editor is
// open (TAVI_CSR_EDIT), nothing for USN 16 or more or outside the viewport; otherwise react to the
// key when selected, draw the row at _OptionsDisplay_coorY(USN) (name at x 6, value at x 68,
// right-hand glyph at x 115) and, when selected, the marker glyph 132 at the right of the title.
#pragma once

#include "TAVI_Type.h"

struct CURSOR {
  u8 cursor_rel_offset;  // selected option's position in the viewport, 0 the top viewport row
  u8 viewport_offset;    // option index shown in the top viewport row
  u8 row_start;          // text row of the top viewport row
  u8 viewport_width;     // viewport rows minus one: the largest position in the viewport
  u32 y_t;               // y of the top viewport row
  u32 y_b;               // y of the bottom border row
};

// The cursor record, always reached through `cursor`. The two offsets last from cycle to cycle;
// whoever changes the current page puts them back to 0. TAVI_Cursor sets the rest every cycle.
extern CURSOR cursor_reg;
extern CURSOR* const cursor;

// Entry i is 1 when option i is the selected one, else 0; written by TAVI_Cursor for the
// indices 0 through the page's option count (at most 15), read by the widgets.
constexpr u8 TAVI_OPTIONS_MAX = 16;
extern u8 option_enable_list[TAVI_OPTIONS_MAX];

// Once per cycle, before the page's widgets: the viewport between the text rows rowBorder_Top and
// rowBorder_Bottom (either order) over option_num options (more than 16 count as 16). Moves the
// cursor on up and down unless TAVI_CSR holds a lock, and draws the cursor marker, the dotted
// separators next to the viewport and the scroll bar at x 124..127.
void TAVI_Cursor(u8 rowBorder_Top, u8 rowBorder_Bottom, u8 option_num);
// True when option USN lies inside the viewport.
TAVI_Bool _OptionsDisplay_Judge(u8 USN);
// The y of the text row option USN is drawn in; meaningful only when it lies in the viewport.
u32 _OptionsDisplay_coorY(u8 USN);

// Row protocol, first steps: false when the row is not drawn this cycle (editor open, USN 16 or
// more, outside the viewport), else true with y its row.
bool _OptionRow_Shown(u8 USN, u32& y);
// Whether option USN is the selected one and reacts to the key of the cycle.
bool _OptionRow_Selected(u8 USN);
// Row protocol, last step: the marker at the right of the title bar when USN is selected.
void _OptionRow_TitleMarker(u8 USN);
