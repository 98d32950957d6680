// Placeholder: the glyphs are being drawn.
#include "TAVI_Fonts.h"

const u8 F6x8[92][6] = {};
const u8 F8X16[1520] = {};
