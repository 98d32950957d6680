/*
 * Each display call forwards to one panel driver call, holding no state.
 */
#include "TAVI_Hardware.h"

#include "PanelDriver.h"

void TAVI_Hardware_Init() { OLED_Init(); }

void TAVI_Hardware_FillScreen(u8 (*GRAM)[8]) { pixelC_HW_OLED_FillScreen(GRAM); }

void TAVI_Hardware_ClearScreen() { OLED_Fill(0); }
