// Display port: the only place that knows the panel driver. Binding the library to another panel
// means rewriting these three functions.
#pragma once

#include "TAVI_Type.h"

// Full panel start-up, which also blanks the panel.
void TAVI_Hardware_Init();
// Sends a frame buffer in the layout of TAVI_GRAM: page 0 first, each page from column 0.
void TAVI_Hardware_FillScreen(u8 (*GRAM)[8]);
// Darkens the panel; the frame buffer is not touched.
void TAVI_Hardware_ClearScreen();
