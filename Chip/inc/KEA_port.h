// Port control: pull-up and high-drive settings of a pin, whatever its current function.
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"
#include "kea128_regs.h"

// The pull-up enable registers PUE0 (ports A-D), PUE1 (E-H) and PUE2 (I).
extern Reg<uint32>* const port_pue[3];
// The eight pins with a high-drive option, in the bit order of PORT_HDRVE.
extern const PTXn_e ptxns[8];

// PULLUP_ENBLE switches the pull-up on, PULLUP_DISBLE off; any other value changes nothing.
void port_pull(PTXn_e ptxn, char cfg);
// Switches high drive on (cfg != 0) or off and returns 1; returns 0 for a pin without it.
char port_hdrve(PTXn_e ptxn, char cfg);
