/*
 * Draws option rows and free text, and lets the selected row act on OK. Each row function first
 * gets its y from _OptionRow_Shown and returns if the row is not shown, so a hidden row neither
 * draws nor reacts. The variadic overloads pack their arguments into a va_list for two shared
 * helpers.
 */
#include "TAVI_Widget.h"

#include "TAVI_Cursor.h"
#include "TAVI_Printf.h"

namespace {

constexpr u8 GLYPH_PAGE_ARROW = 135;
constexpr u32 NAME_X = 6;
constexpr u32 VALUE_X = 68;
constexpr u32 GLYPH_X = 115;

void option_text(u8 USN, const u8* str, va_list args) {
  u32 y;
  if (!_OptionRow_Shown(USN, y)) return;
  __TAVI_printf(NAME_X, y, TAVI_FONT_6X8, str, args);
}

void free_text(u32 x0, u32 y0, u8 mode, const u8* str, va_list args) {
  // Free text has no row check to stop it, so it tests the edit flag itself.
  if (TAVI_CSR & TAVI_CSR_EDIT) return;
  __TAVI_printf(x0, y0, mode, str, args);
}

}  // namespace

void TAVI_Widget_GotoPage(u8 USN, MENU_PAGE* page) {
  u32 y;
  if (!_OptionRow_Shown(USN, y)) return;
  if (_OptionRow_Selected(USN) && TAVI_GetCurrentKey() == TAVI_KEY_OK) {
    current_page = page;
    // The cursor object is shared between pages, so the old page's offsets would otherwise carry
    // over.
    cursor->cursor_rel_offset = 0;
    cursor->viewport_offset = 0;
  }
  // Going through "%s" prints a percent sign in the title literally.
  TAVI_printf(NAME_X, y, TAVI_FONT_6X8, "%s", page->pageTitle);
  TAVI_printf(GLYPH_X, y, TAVI_FONT_6X8, "%c", GLYPH_PAGE_ARROW);
  // After a page was entered only option 0 counts as selected.
  _OptionRow_TitleMarker(USN);
}

void TAVI_Widget_OptionText(u8 USN, const u8* str, ...) {
  va_list args;
  va_start(args, str);
  option_text(USN, str, args);
  va_end(args);
}

void TAVI_Widget_OptionText(u8 USN, const char* str, ...) {
  va_list args;
  va_start(args, str);
  option_text(USN, reinterpret_cast<const u8*>(str), args);
  va_end(args);
}

void TAVI_Widget_Button(u8 USN, const u8* name, void (*func)()) {
  u32 y;
  if (!_OptionRow_Shown(USN, y)) return;
  bool run_f = _OptionRow_Selected(USN) && TAVI_GetCurrentKey() == TAVI_KEY_OK;
  TAVI_printf(NAME_X, y, TAVI_FONT_6X8, "%s", name);
  TAVI_printf(VALUE_X, y, TAVI_FONT_6X8, "->");
  // The function runs after the row is drawn and before the marker, inside the cycle.
  if (run_f) {
    run_f = false;
    func();
  }
  _OptionRow_TitleMarker(USN);
}

void TAVI_Widget_Switch(u8 USN, const u8* name, u32* mem_value, u8 L_shift) {
  // Bit numbers 0..31; a larger L_shift selects no bit (mask 0), so the word never changes.
  const u32 mask = L_shift < 32 ? u32{1} << L_shift : 0u;
  u32 y;
  if (!_OptionRow_Shown(USN, y)) return;
  // Toggling before drawing shows the new state in the same cycle: with L_shift 3 the mask is 8,
  // so 5 becomes 13 and the row reads "[ON ]".
  if (_OptionRow_Selected(USN) && TAVI_GetCurrentKey() == TAVI_KEY_OK) *mem_value ^= mask;
  TAVI_printf(NAME_X, y, TAVI_FONT_6X8, "%s", name);
  TAVI_printf(VALUE_X, y, TAVI_FONT_6X8, (*mem_value & mask) ? "[ON ]" : "[OFF]");
  _OptionRow_TitleMarker(USN);
}

void TAVI_Widget_Text(u32 x0, u32 y0, u8 mode, const u8* str, ...) {
  va_list args;
  va_start(args, str);
  free_text(x0, y0, mode, str, args);
  va_end(args);
}

void TAVI_Widget_Text(u32 x0, u32 y0, u8 mode, const char* str, ...) {
  va_list args;
  va_start(args, str);
  // The helper consumes args, so only va_end may follow.
  free_text(x0, y0, mode, reinterpret_cast<const u8*>(str), args);
  va_end(args);
}
