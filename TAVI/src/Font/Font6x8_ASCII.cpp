// Placeholder: the glyphs are being drawn.
#include "TAVI_Fonts.h"

const u8 _Font6x8[FONT6X8_GLYPHS * 8] = {};
