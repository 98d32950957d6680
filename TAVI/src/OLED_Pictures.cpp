// Placeholder: the pictures are being drawn.
#include "PanelDriver.h"

const u8 LIBLOGO60x58[480] = {};
const u8 tesk_logo[1024] = {};
