// Frame buffer of the display library, and the pixel primitive every drawing goes through.
#pragma once

#include "TAVI_Config.h"
#include "TAVI_Type.h"

struct MENU_PAGE;

// The whole screen, in the panel's own layout: TAVI_GRAM[x][b] is column x of band b, band 0 the
// top eight rows (y 56..63), band 7 the bottom ones (y 0..7). Inside a byte bit 7 is the lowest
// row of the band and bit 0 the highest. Pixel (x, y) is bit 7 - y % 8 of TAVI_GRAM[x][7 - y / 8].
extern u8 TAVI_GRAM[TAVI_SCREEN_WIDTH][TAVI_GRAM_BANDS];

// Starts the panel, empties the buffer and makes home_page the current menu page.
void TAVI_Init(MENU_PAGE* home_page);
// Sends the buffer to the panel, then empties it.
void TAVI_Refresh();
// Empties the buffer (a dark screen).
void TAVI_Clean();

// Lights pixel (x, y) when t is non-zero, clears it when t is 0; a pixel off the screen is
// dropped. A coordinate computed as negative arrives as a large unsigned value and is dropped
// like any other. Text and shapes call this for every pixel, so it stays inline: one bounds test
// and one read-modify-write of a byte.
inline void TAVI_DrawPoint(u32 x, u32 y, u8 t) {
  if (x >= TAVI_SCREEN_WIDTH || y >= TAVI_SCREEN_HEIGHT) return;
  u8& cell = TAVI_GRAM[x][TAVI_GRAM_BANDS - 1 - y / 8];
  const u8 bit = static_cast<u8>(0x80u >> (y % 8));
  cell = t ? static_cast<u8>(cell | bit) : static_cast<u8>(cell & ~bit);
}
