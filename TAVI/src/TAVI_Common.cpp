#include "TAVI_Common.h"

#include <cstring>

#include "TAVI_Hardware.h"
#include "TAVI_Menu.h"
#include "reg_access.h"

namespace {

// Core cycles clearing the frame buffer takes on the chip (the library's memset over 1024
// bytes), as the flash image measures; the host lets them pass.
constexpr u32 kCleanCycles = 909;

}  // namespace

u8 TAVI_GRAM[TAVI_SCREEN_WIDTH][TAVI_GRAM_BANDS];

void TAVI_Init(MENU_PAGE* home_page) {
  TAVI_Hardware_Init();
  TAVI_Clean();
  TAVI_Menu_SetHomePage(home_page);
}

void TAVI_Refresh() {
  TAVI_Hardware_FillScreen(TAVI_GRAM);
  TAVI_Clean();
}

void TAVI_Clean() {
  std::memset(TAVI_GRAM, 0, sizeof TAVI_GRAM);
  code_cost(kCleanCycles);
}
