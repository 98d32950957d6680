#include "TAVI_Menu.h"

#include "TAVI_Cursor.h"
#include "TAVI_GBasic.h"
#include "TAVI_Printf.h"
#include "enter.h"

MENU_PAGE* current_page;
u8 cur_key;
GUI_FIFO _key_cache;
u8 TAVI_CSR;

namespace {

constexpr u8 GLYPH_BACK_MARK = 133;

u8 next_slot(u8 slot) { return slot + 1 == TAVI_KEY_FIFO_SIZE ? 0 : static_cast<u8>(slot + 1); }

}  // namespace

void FIFO_Init() {
  enter_memset(_key_cache.FIFOBuffer, 0, sizeof _key_cache.FIFOBuffer);
  _key_cache.Read = 0;
  _key_cache.Write = 0;
}

void FIFO_EnQueue(u8 KeyCode) {
  _key_cache.FIFOBuffer[_key_cache.Write] = KeyCode;
  _key_cache.Write = next_slot(_key_cache.Write);
}

u8 FIFO_DeQueue() {
  if (_key_cache.Read == _key_cache.Write) return TAVI_KEY_NONE;
  const u8 key = _key_cache.FIFOBuffer[_key_cache.Read];
  _key_cache.Read = next_slot(_key_cache.Read);
  return key;
}

void TAVI_Menu_SetHomePage(MENU_PAGE* home_page) {
  current_page = home_page;
  FIFO_Init();
}

void TAVI_InputKey(u8 key_value) { FIFO_EnQueue(key_value); }

u8 TAVI_GetCurrentKey() { return cur_key; }

void TAVI_Menu_Title(MENU_PAGE* page) {
  const u32 n = enter_strlen(reinterpret_cast<const char*>(page->pageTitle));
  // Widths in unsigned bytes: "[ " + title + " ]" in 6-pixel cells, and the margin left of it.
  // Titles stay within 17 characters; a longer one wraps its start column modulo 256.
  const u8 title_len = static_cast<u8>((n + 4) * 6);
  const u8 left_len = static_cast<u8>((128 - title_len) >> 1);
  TAVI_printf(left_len + 2u, 56, TAVI_FONT_6X8, "[ %s ]", page->pageTitle);
  // The rules come after the text and overwrite row 57 of the cells they cross.
  TAVI_GBasic_Line(6, 57, left_len + 2u, 57, TAVI_LINE_PLAIN);
  TAVI_GBasic_Line(left_len + title_len - 2u, 57, 121, 57, TAVI_LINE_PLAIN);
  if (page->parentPage != nullptr && TAVI_CSR == 0) {
    TAVI_printf(0, 56, TAVI_FONT_6X8, "%c", GLYPH_BACK_MARK);
  }
}

void TAVI_Menu_PageStage() {
  cur_key = FIFO_DeQueue();
  TAVI_Menu_Title(current_page);
  current_page->pageFunc();
  // After the page function: a widget that locked in this cycle keeps the page.
  if (cur_key == TAVI_KEY_BACK && TAVI_CSR == 0 && current_page->parentPage != nullptr) {
    current_page = current_page->parentPage;
    cursor->cursor_rel_offset = 0;
    cursor->viewport_offset = 0;
  }
}
