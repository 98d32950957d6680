#include "TAVI_Cursor.h"

#include "TAVI_GBasic.h"
#include "TAVI_Menu.h"
#include "TAVI_Printf.h"

CURSOR cursor_reg;
CURSOR* const cursor = &cursor_reg;
u8 option_enable_list[TAVI_OPTIONS_MAX];

namespace {

constexpr u8 GLYPH_CURSOR = 134;
constexpr u8 GLYPH_TITLE_MARKER = 132;
constexpr u8 TITLE_ROW = 6;  // a viewport reaching row 6 borders the title bar: no separator
constexpr u32 SCROLL_BAR_X0 = 124;
constexpr u32 SCROLL_BAR_X1 = 127;

}  // namespace

void TAVI_Cursor(u8 rowBorder_Top, u8 rowBorder_Bottom, u8 option_num) {
  u8 top = rowBorder_Top;
  u8 bottom = rowBorder_Bottom;
  if (top < bottom) {
    top = rowBorder_Bottom;
    bottom = rowBorder_Top;
  }
  if (option_num > TAVI_OPTIONS_MAX) option_num = TAVI_OPTIONS_MAX;
  // A page without options is drawn as one with a single (empty) option: the viewport keeps one
  // row, the thumb fills the track and only entries 0 and 1 of the table are written, so there is
  // no division by zero and no wrapped row count.
  if (option_num == 0) option_num = 1;

  cursor->row_start = top;
  cursor->viewport_width = static_cast<u8>(top - bottom);
  if (cursor->viewport_width >= option_num)
    cursor->viewport_width = static_cast<u8>(option_num - 1);

  if (TAVI_CSR == 0) {
    const u8 key = TAVI_GetCurrentKey();
    if (key == TAVI_KEY_UP) {
      if (cursor->cursor_rel_offset > 0) {
        --cursor->cursor_rel_offset;
      } else if (cursor->viewport_offset > 0) {
        --cursor->viewport_offset;
      }
    } else if (key == TAVI_KEY_DOWN) {
      if (cursor->cursor_rel_offset < cursor->viewport_width) {
        ++cursor->cursor_rel_offset;
      } else if (cursor->viewport_offset < option_num - cursor->viewport_width - 1) {
        ++cursor->viewport_offset;
      }
    }
  }
  const int selected = cursor->viewport_offset + cursor->cursor_rel_offset;

  cursor->y_t = top * 8u;
  cursor->y_b = bottom * 8u;
  TAVI_printf(0, cursor->y_t - cursor->cursor_rel_offset * 8u, TAVI_FONT_6X8, "%c", GLYPH_CURSOR);
  if (top != TITLE_ROW) TAVI_GBasic_Line(0, cursor->y_t + 8, 127, cursor->y_t + 8, TAVI_LINE_DOT);
  if (bottom != 0) TAVI_GBasic_Line(0, cursor->y_b - 1, 127, cursor->y_b - 1, TAVI_LINE_DOT);

  // Scroll bar: the track spans every border row; the thumb is the track's share of one option,
  // counted down from the top. For the last option its lower edge comes out just below the track
  // (about -1), which a plain conversion would wrap: it is held at 0.
  const double track = static_cast<double>(cursor->y_t - cursor->y_b + 8);
  const double s_h = track / option_num;
  const double lower = static_cast<double>(cursor->y_t + 7) - s_h * (selected + 1);
  const u32 s_y = lower > 0.0 ? static_cast<u32>(lower) : 0u;
  const u32 upper = static_cast<u32>(s_h + s_y);
  TAVI_GBasic_Rectangle(SCROLL_BAR_X0, s_y, SCROLL_BAR_X1, upper, TAVI_FILL);
  TAVI_GBasic_Rectangle(SCROLL_BAR_X0, cursor->y_b, SCROLL_BAR_X1, cursor->y_t + 7,
                        TAVI_LINE_PLAIN);

  // Entries 0 through option_num: one past the page's last option as well, never past the table.
  for (int i = 0; i <= option_num && i < TAVI_OPTIONS_MAX; ++i) {
    option_enable_list[i] = i == selected ? 1 : 0;
  }
}

TAVI_Bool _OptionsDisplay_Judge(u8 USN) {
  const int position = USN - cursor->viewport_offset;
  return position >= 0 && position <= cursor->viewport_width ? True : False;
}

u32 _OptionsDisplay_coorY(u8 USN) {
  return static_cast<u32>((cursor->row_start - (USN - cursor->viewport_offset)) * 8);
}

bool _OptionRow_Shown(u8 USN, u32& y) {
  if ((TAVI_CSR & TAVI_CSR_EDIT) || USN >= TAVI_OPTIONS_MAX || !_OptionsDisplay_Judge(USN)) {
    return false;
  }
  y = _OptionsDisplay_coorY(USN);
  return true;
}

bool _OptionRow_Selected(u8 USN) { return option_enable_list[USN] == 1; }

void _OptionRow_TitleMarker(u8 USN) {
  if (cursor->viewport_offset + cursor->cursor_rel_offset == USN) {
    TAVI_printf(122, 56, TAVI_FONT_6X8, "%c", GLYPH_TITLE_MARKER);
  }
}
