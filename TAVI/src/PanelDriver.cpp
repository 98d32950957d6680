// Placeholder: the panel driver is being written; these do nothing yet.
#include "PanelDriver.h"

void OLED_WrCmd(u8) {}
void OLED_WrDat(u8) {}
void OLED_Set_Pos(u8, u8) {}
void OLED_Init() {}
void OLED_Fill(u8) {}
void OLED_CLS() {}
void pixelC_HW_OLED_FillScreen(u8 (*)[8]) {}
void OLED_PutPixel(u8, u8) {}
void OLED_Rectangle(u8, u8, u8, u8, u8) {}
void OLED_P6x8Str(u8, u8, const u8*) {}
void OLED_P8x16Str(u8, u8, u8, const u8*) {}
void Draw_BMP(u8, u8, u8, u8, const u8*) {}
void Draw_LibLogo() {}
void Display_Value(u8, u8, u8, float) {}
void draw_tesk_logo() {}
void OLED_DLY_ms(u16) {}
void Dly_ms(u16) {}
