// Pin numbers and pin directions of the KEA128 drivers.
#pragma once

#include <cstdint>

// Every pin is one number: port x 8 + pin, ports A = 0 .. I = 8; port I has PTI0 to PTI6 only.
// Pins are named only this way.
// clang-format off
enum PTXn_e : int8_t {
  PTA0, PTA1, PTA2, PTA3, PTA4, PTA5, PTA6, PTA7,  // 0..7
  PTB0, PTB1, PTB2, PTB3, PTB4, PTB5, PTB6, PTB7,  // 8..15
  PTC0, PTC1, PTC2, PTC3, PTC4, PTC5, PTC6, PTC7,  // 16..23
  PTD0, PTD1, PTD2, PTD3, PTD4, PTD5, PTD6, PTD7,  // 24..31
  PTE0, PTE1, PTE2, PTE3, PTE4, PTE5, PTE6, PTE7,  // 32..39
  PTF0, PTF1, PTF2, PTF3, PTF4, PTF5, PTF6, PTF7,  // 40..47
  PTG0, PTG1, PTG2, PTG3, PTG4, PTG5, PTG6, PTG7,  // 48..55
  PTH0, PTH1, PTH2, PTH3, PTH4, PTH5, PTH6, PTH7,  // 56..63
  PTI0, PTI1, PTI2, PTI3, PTI4, PTI5, PTI6,        // 64..70
  PTXn_MAX,  // the number of pins
};
// clang-format on
static_assert(PTD7 == 31 && PTE0 == 32 && PTI6 == 70 && PTXn_MAX == 71);

// The GPIO block of a pin (ports A-D, E-H, I) and its bit in that block's registers.
constexpr unsigned PTn_block(PTXn_e ptxn) { return static_cast<unsigned>(ptxn) >> 5; }
constexpr unsigned PTn_bit(PTXn_e ptxn) { return static_cast<unsigned>(ptxn) & 31u; }

enum GPIO_CFG : uint8_t {
  GPI = 0,  // input
  GPO = 1,  // output
};

// Pull-up settings of port_pull.
enum : uint8_t {
  PULLUP_DISBLE = 0,
  PULLUP_ENBLE = 1,
};
