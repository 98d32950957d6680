#include "KEA_gpio.h"

GPIO_MemMapPtr const GPIOX[3] = {GPIOA, GPIOB, GPIOC};

namespace {

GPIO_Type& gpio_block(PTXn_e ptxn) {
  ASSERT(ptxn >= 0 && ptxn < PTXn_MAX);  // port I ends at PTI6
  return *GPIOX[PTn_block(ptxn)];
}
uint32 pin_mask(PTXn_e ptxn) { return 1u << PTn_bit(ptxn); }

// PTB4 is the NMI input out of reset (SIM_SOPT0.NMIE): while it is, a low level driven onto the
// pin (a key or switch to ground) raises a non-maskable interrupt. A pin made a GPIO is taken
// from it. PTA5, the RESET pin out of reset, is not released here: giving up the reset pin is
// the board's decision, not a side effect of a GPIO set-up.
constexpr PTXn_e kNmiPin = PTB4;

}  // namespace

void gpio_init(PTXn_e ptxn, GPIO_CFG cfg, uint8 data) {
  GPIO_Type& gpio = gpio_block(ptxn);
  const uint32 mask = pin_mask(ptxn);
  if (ptxn == kNmiPin) SIM->SOPT0.clear_bits(SIM_SOPT0_NMIE);
  gpio.PIDR.clear_bits(mask);
  if (cfg == GPI) {
    gpio.PDDR.clear_bits(mask);
    return;
  }
  // Direction before level: between the two writes the pin drives the old latch value.
  gpio.PDDR.set_bits(mask);
  if (data != 0) {
    gpio.PDOR.set_bits(mask);
  } else {
    gpio.PDOR.clear_bits(mask);
  }
}

void gpio_ddr(PTXn_e ptxn, GPIO_CFG cfg) {
  if (cfg == GPI) {
    gpio_block(ptxn).PDDR.clear_bits(pin_mask(ptxn));
  } else {
    gpio_block(ptxn).PDDR.set_bits(pin_mask(ptxn));
  }
}

uint8 gpio_is_output(PTXn_e ptxn) {
  return (gpio_block(ptxn).PDDR.read() & pin_mask(ptxn)) != 0 ? 1 : 0;
}

void gpio_set(PTXn_e ptxn, uint8 data) {
  ASSERT(gpio_is_output(ptxn));
  if (data != 0) {
    gpio_block(ptxn).PDOR.set_bits(pin_mask(ptxn));
  } else {
    gpio_block(ptxn).PDOR.clear_bits(pin_mask(ptxn));
  }
}

void gpio_turn(PTXn_e ptxn) {
  ASSERT(gpio_is_output(ptxn));
  gpio_block(ptxn).PTOR.write(pin_mask(ptxn));
}

uint8 gpio_get(PTXn_e ptxn) {
  ASSERT(!gpio_is_output(ptxn));
  return static_cast<uint8>((gpio_block(ptxn).PDIR.read() >> PTn_bit(ptxn)) & 1u);
}
