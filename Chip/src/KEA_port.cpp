/*
 * Switches pin pull-ups and high drive by setting or clearing single bits in the PORT registers.
 */
#include "KEA_port.h"

Reg<uint32>* const port_pue[3] = {&PORT->PUE0, &PORT->PUE1, &PORT->PUE2};

// A pin's index here is its HDRVE bit: PTD0, at index 2, is bit 2. Unlisted pins make port_hdrve
// return 0.
const PTXn_e ptxns[8] = {PTB4, PTB5, PTD0, PTD1, PTE0, PTE1, PTH0, PTH1};

void port_pull(PTXn_e ptxn, char cfg) {
  ASSERT(ptxn >= 0 && ptxn < PTXn_MAX);
  Reg<uint32>& pue = *port_pue[PTn_block(ptxn)];
  const uint32 mask = 1u << PTn_bit(ptxn);
  if (cfg == PULLUP_DISBLE) {
    pue.clear_bits(mask);
  } else if (cfg == PULLUP_ENBLE) {
    pue.set_bits(mask);
  }
}

char port_hdrve(PTXn_e ptxn, char cfg) {
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (ptxns[bit] != ptxn) continue;
    if (cfg == 0) {
      PORT->HDRVE.clear_bits(1u << bit);
    } else {
      PORT->HDRVE.set_bits(1u << bit);
    }
    return 1;
  }
  return 0;
}
