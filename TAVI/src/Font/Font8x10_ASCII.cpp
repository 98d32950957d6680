// Placeholder: the glyphs are being drawn.
#include "TAVI_Fonts.h"

const u8 _Font8x10[FONT8X10_GLYPHS * 10] = {};
