#include "TAVI_Common.h"

#include <cstring>

#include "TAVI_Hardware.h"
#include "TAVI_Menu.h"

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

void TAVI_Clean() { std::memset(TAVI_GRAM, 0, sizeof TAVI_GRAM); }
