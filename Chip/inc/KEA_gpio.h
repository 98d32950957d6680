// GPIO: pin direction, output level, toggling and input reading.
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"
#include "kea128_regs.h"

// The three GPIO blocks: ports A-D, E-H and I.
extern GPIO_MemMapPtr const GPIOX[3];

// Makes a pin an input or an output (driven to data); the input buffer is enabled either way.
void gpio_init(PTXn_e ptxn, GPIO_CFG cfg, uint8 data);
// Changes only the direction.
void gpio_ddr(PTXn_e ptxn, GPIO_CFG cfg);
// Drives an output pin high (data != 0) or low. The pin must be an output.
void gpio_set(PTXn_e ptxn, uint8 data);
// Toggles an output pin with one write. The pin must be an output.
void gpio_turn(PTXn_e ptxn);
// Level of an input pin, 0 or 1. The pin must be an input.
uint8 gpio_get(PTXn_e ptxn);
// 1 if the pin is configured as an output. Lets the fault hooks avoid a failing check.
uint8 gpio_is_output(PTXn_e ptxn);
