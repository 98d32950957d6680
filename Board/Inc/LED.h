// The four LEDs of the board, active low, on PTG0..PTG3 (shared with the OLED panel's lines).
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"

enum LED_e : uint8 {
  LED0,
  LED1,
  LED2,
  LED3,
  LED_MAX,  // as an argument: all four
};

// The level written to the pin: low lights the LED.
enum LED_status : uint8 {
  LED_ON = 0,
  LED_OFF = 1,
};

extern PTXn_e LED_PTxn[LED_MAX];

// Output, driven high (off). LED_MAX or above: all four, LED3 first.
void led_init(LED_e ledn);
void led(LED_e ledn, LED_status status);
void led_turn(LED_e ledn);
