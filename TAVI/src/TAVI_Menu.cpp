#include "TAVI_Menu.h"

#include "enter.h"

MENU_PAGE* current_page;
u8 cur_key;
GUI_FIFO _key_cache;
u8 TAVI_CSR;

namespace {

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
