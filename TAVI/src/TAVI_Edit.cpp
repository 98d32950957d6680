#include "TAVI_Edit.h"

#include "TAVI_Common.h"
#include "TAVI_Cursor.h"
#include "TAVI_GBasic.h"
#include "TAVI_Menu.h"
#include "TAVI_Printf.h"

namespace {

constexpr u8 GLYPH_BACK = 133;
constexpr u8 GLYPH_EDIT = 136;
constexpr u8 GLYPH_EMPTY = 137;

constexpr u16 CELLS_PER_LINE = 19;
constexpr u16 LAST_LINE = 4;
constexpr u32 ROW_PREVIEW = 7;  // characters of the text the closed row shows

constexpr u8 lowerchar[] = "abcdefghijklmnopqrstuvwxyz";
constexpr u8 upperchar[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr u8 number[] = "0123456789+-*/=%()[]{}<>&|~^";
constexpr u8 symbol[] = " .,:;_?!@#$'\"\\";
constexpr u8 crlchar[] = {0x00, 0x0A, 0x0D};

constexpr u8 text_size(const u8* s) {
  u8 n = 0;
  while (s[n]) ++n;
  return n;
}
static_assert(text_size(lowerchar) == 26 && text_size(upperchar) == 26);
static_assert(text_size(number) == 28 && text_size(symbol) == 14);

constexpr u8 lc_name[] = "LOWER";
constexpr u8 uc_name[] = "UPPER";
constexpr u8 nu_name[] = "NUMBER";
constexpr u8 sy_name[] = "SYMBOL";
constexpr u8 cr_name[] = "CTRL";

// The widget that opened the editor; only it serves the editor while TAVI_CSR_EDIT is set.
struct EditOwner {
  u8 usn;
  const u8* buf;
};
EditOwner owner;

u16 position() { return static_cast<u16>(CELLS_PER_LINE * edit_cursor_col + edit_cursor_row); }

IME_CLUSTER& current_group() { return *TAVI_ASCII_IME->cluster[TAVI_ASCII_IME->finger]; }

void picker_key(u8 key) {
  IME_CLUSTER& group = current_group();
  if (key == TAVI_KEY_UP) {
    if (group.finger < group.size - 1) ++group.finger;
  } else if (key == TAVI_KEY_DOWN) {
    if (group.finger > 0) --group.finger;
  } else if (key == TAVI_KEY_LEFT) {
    if (TAVI_ASCII_IME->finger > 0) --TAVI_ASCII_IME->finger;
  } else if (key == TAVI_KEY_RIGHT) {
    if (TAVI_ASCII_IME->finger < TAVI_ASCII_IME->size - 1) ++TAVI_ASCII_IME->finger;
  }
}

// cells: the positions the cursor may visit (BACK and the editable cells).
void cursor_key(u8 key, u16 cells) {
  const u16 p = position();
  if (key == TAVI_KEY_UP) {
    if (edit_cursor_col > 0) --edit_cursor_col;
  } else if (key == TAVI_KEY_DOWN) {
    if (edit_cursor_col < LAST_LINE && p + CELLS_PER_LINE < cells) ++edit_cursor_col;
  } else if (key == TAVI_KEY_LEFT) {
    if (edit_cursor_row > 0) --edit_cursor_row;
  } else if (key == TAVI_KEY_RIGHT) {
    if (edit_cursor_row < CELLS_PER_LINE - 1 && p + 1 < cells) ++edit_cursor_row;
  }
}

// The whole panel: outline, status line at the bottom, the grid above it.
void draw_editor(u16 cells) {
  TAVI_Clean();
  TAVI_GBasic_Rectangle(0, 0, 127, 63, TAVI_LINE_PLAIN);
  TAVI_GBasic_Line(0, 9, 127, 9, TAVI_LINE_PLAIN);

  const u16 p = position();
  if ((TAVI_CSR & TAVI_CSR_IME) && p != 0) {
    // The cursor does not move while picking and p - 1 < cells - 1 <= 40; a picker bit left set
    // on the BACK cell stores nothing.
    IME_CLUSTER& group = current_group();
    const u8 ch = group.table[group.finger];
    edit_buf[p - 1] = ch;
    TAVI_printf(2, 1, TAVI_FONT_6X8, "%s", group.name);
    // A control character (the CTRL group) has no glyph: an empty cell, here and in the grid,
    // where NUL shows as the empty-cell sign like every unfilled cell.
    TAVI_printf(64, 1, TAVI_FONT_6X8, "[ %c ]", ch);
  } else if (p == 0) {
    TAVI_printf(2, 1, TAVI_FONT_6X8, "BACK");
  } else {
    TAVI_printf(2, 1, TAVI_FONT_6X8, "L:%d C:%d", edit_cursor_col + 1, edit_cursor_row + 1);
  }

  for (u16 i = 0; i <= LAST_LINE; ++i) {
    const u32 y = 48 - 8u * i;
    for (u16 j = 0; j < CELLS_PER_LINE; ++j) {
      const u16 cell = static_cast<u16>(CELLS_PER_LINE * i + j);
      const u8 mode = cell == p ? TAVI_FONT_6X8_R : TAVI_FONT_6X8;
      const u32 x = 6 + 6u * j;
      if (cell == 0) {
        TAVI_printf(x, y, mode, "%c", GLYPH_BACK);
        continue;
      }
      const u16 t = static_cast<u16>(cell - 1);
      if (t >= cells) return;
      TAVI_printf(x, y, mode, "%c", edit_buf[t] ? edit_buf[t] : GLYPH_EMPTY);
    }
  }
}

// The option row: name, the text's first seven characters, a sign when it goes on, the pencil.
void draw_row(u32 y, const u8* name, const u8* buf) {
  TAVI_printf(6, y, TAVI_FONT_6X8, "%s", name);
  u8 preview[ROW_PREVIEW + 1] = {};
  u32 n = 0;
  while (n < ROW_PREVIEW && buf[n]) {
    preview[n] = buf[n];
    ++n;
  }
  TAVI_printf(68, y, TAVI_FONT_6X8, "%s", preview);
  if (n == ROW_PREVIEW && buf[n]) TAVI_printf(109, y, TAVI_FONT_6X8, "%c", GLYPH_EMPTY);
  TAVI_printf(115, y, TAVI_FONT_6X8, "%c", GLYPH_EDIT);
}

}  // namespace

// Initialised data, no start-up code: the records lie in RAM with their start values.
constinit IME_CLUSTER IME_CLUSTER_LC{0, lc_name, 26, lowerchar};
constinit IME_CLUSTER IME_CLUSTER_UC{0, uc_name, 26, upperchar};
constinit IME_CLUSTER IME_CLUSTER_NU{0, nu_name, 28, number};
constinit IME_CLUSTER IME_CLUSTER_SY{0, sy_name, 14, symbol};
constinit IME_CLUSTER IME_CLUSTER_CR{0, cr_name, 3, crlchar};
constinit EDIT_IME TAVI_ASCII_IME_REG{
    0, 5, {&IME_CLUSTER_LC, &IME_CLUSTER_UC, &IME_CLUSTER_NU, &IME_CLUSTER_SY, &IME_CLUSTER_CR}};
EDIT_IME* const TAVI_ASCII_IME = &TAVI_ASCII_IME_REG;

u8 edit_buf[TAVI_EDIT_MAX_CHARS + 1];
u16 edit_cursor_row;
u16 edit_cursor_col;

void _String_LenCtrlCpy(u16 dest_size, u8* dest, u8* sour) {
  // Whether sour is longer than dest_size is known after at most dest_size + 1 characters.
  u32 len = 0;
  while (len <= dest_size && sour[len]) ++len;
  if (len > dest_size) {
    for (u32 i = 0; i < dest_size; ++i) dest[i] = sour[i];
  } else {
    for (u32 i = 0; i <= len; ++i) dest[i] = sour[i];
  }
}

void TAVI_Widget_Edit(u8 USN, const u8* name, u16 char_num, u8* buf) {
  // Positions the cursor may visit: BACK and the editable cells; the grid shows as many
  // character cells, the last one holding the terminator.
  const u16 cells =
      static_cast<u16>(char_num < TAVI_EDIT_MAX_CHARS ? char_num + 1 : TAVI_EDIT_MAX_CHARS + 1);
  const bool open = TAVI_CSR & TAVI_CSR_EDIT;
  // While the editor is open only the widget that opened it serves it.
  if (open && (owner.usn != USN || owner.buf != buf)) return;
  if (USN >= TAVI_OPTIONS_MAX || !_OptionsDisplay_Judge(USN)) return;
  const u32 y = _OptionsDisplay_coorY(USN);

  if (_OptionRow_Selected(USN)) {
    const u8 key = TAVI_GetCurrentKey();
    if (key == TAVI_KEY_OK) {
      if (!open) {
        // OK on the closed row always opens, on the BACK cell where the editor always closes (a
        // cursor left elsewhere would otherwise start the picker with the editor closed and lock
        // the menu for good). The working copy takes at most the editable characters, so its
        // last cell stays 0 and it is always terminated.
        TAVI_CSR |= TAVI_CSR_EDIT;
        TAVI_CSR &= static_cast<u8>(~TAVI_CSR_IME);
        owner = {USN, buf};
        edit_cursor_row = 0;
        edit_cursor_col = 0;
        for (u8& b : edit_buf) b = 0;
        _String_LenCtrlCpy(static_cast<u16>(cells - 1), edit_buf, buf);
      } else if (position() != 0) {
        TAVI_CSR ^= TAVI_CSR_IME;
      } else {
        // The working copy holds at most char_num characters: a whole copy with terminator. Both
        // editor bits go, so no lock outlives the editor.
        TAVI_CSR &= static_cast<u8>(~(TAVI_CSR_EDIT | TAVI_CSR_IME));
        _String_LenCtrlCpy(char_num, buf, edit_buf);
      }
    }
    if (TAVI_CSR & TAVI_CSR_EDIT) {
      if (TAVI_CSR & TAVI_CSR_IME) {
        picker_key(key);
      } else {
        cursor_key(key, cells);
      }
    }
  }

  if (TAVI_CSR & TAVI_CSR_EDIT) {
    draw_editor(cells);
  } else {
    draw_row(y, name, buf);
  }
  // Also over the open editor, in its top right-hand corner.
  _OptionRow_TitleMarker(USN);
}
