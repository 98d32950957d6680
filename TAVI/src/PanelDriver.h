// Driver of the 128 x 64 OLED panel (SSD1306-type controller) on a bit-banged, write-only 4-wire
// serial link: clock PTE1, data PTG0, reset PTG1, data/command PTG2, chip select PTG3.
// Panel coordinates: column 0..127 from the left, page 0..7 from the top.
#pragma once

#include "Font/TAVI_Fonts.h"
#include "TAVI_Type.h"

// Serial link.
void OLED_WrCmd(u8 cmd);
void OLED_WrDat(u8 data);
void OLED_Set_Pos(u8 x, u8 y);  // column x of page y

// Panel set-up and whole-panel operations.
void OLED_Init();
void OLED_Fill(u8 bmp_data);
void OLED_CLS();
// Copies a frame buffer laid out as the panel's pages (GRAM[column][page]) to the panel.
void pixelC_HW_OLED_FillScreen(u8 (*bmp)[8]);

// Direct drawing into the panel, whole bytes at a time.
void OLED_PutPixel(u8 x, u8 y);
void OLED_Rectangle(u8 x1, u8 y1, u8 x2, u8 y2, u8 gif);
void OLED_P6x8Str(u8 x, u8 y, const u8* ch);
void OLED_P8x16Str(u8 x, u8 y, u8 t, const u8* ch);
void Draw_BMP(u8 x0, u8 y0, u8 x1, u8 y1, const u8* bmp);
void Draw_LibLogo();
void Display_Value(u8 x, u8 y, u8 t, float Value);
void draw_tesk_logo();

// Busy loops, not calibrated against a timer. They count a volatile counter in RAM down,
// kPanelDelayStepsPerMs steps per millisecond asked of OLED_DLY_ms.
void OLED_DLY_ms(u16 ms);
void Dly_ms(u16 ms);
constexpr u32 kPanelDelayStepsPerMs = 16000;
// Core cycles one step takes on the chip (the loads, decrement, store and compare of the volatile
// counter and the branch back with its flash wait state, as the unit's speed optimisation lays
// the loop out), as the image measures on the emulated core; tests/emu checks that the two agree.
// The host build lets this much time pass per step. At this cost a millisecond's 16000 steps take
// 2.2 ms.
constexpr u32 kPanelDelayCyclesPerStep = 11;

// Core cycles the link's code takes on the chip between and around its accesses of PDOR (which
// go through the single-cycle I/O port and cost only their instructions' time), as the flash
// image measures on the emulated core: a byte's shift (the clock low, and per bit the test, the
// branch and the read-modify-writes) with a set bit's way through the branch a little longer (in
// eighths of a cycle), a call of OLED_WrDat or OLED_WrCmd, and each byte's share of a whole-panel
// loop (a full-screen copy or a fill), where the unit's speed optimisation inlines the byte. The
// host build lets them pass, so that a refresh takes there what it takes on the chip; tests/emu
// checks that the two agree.
constexpr u32 kPanelShiftCycles = 160;
constexpr u32 kPanelSetBitEighths = 21;
constexpr u32 kPanelCallCycles = 74;
constexpr u32 kPanelFrameByteCycles = 14;

// Pictures in the panel's format, page by page: a 60 x 64 logo, and the full-screen start-up
// picture whose last page is blank (the start-up text goes there). Both live in flash.
extern const u8 LIBLOGO60x58[480];
extern const u8 tesk_logo[1024];
