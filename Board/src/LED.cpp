#include "LED.h"

#include "KEA_gpio.h"

PTXn_e LED_PTxn[LED_MAX] = {PTG0, PTG1, PTG2, PTG3};

namespace {

// Calls action on the pin of one LED, or on all four from LED3 down for LED_MAX and above.
template <typename Action>
void for_leds(LED_e ledn, Action action) {
  if (ledn < LED_MAX) {
    action(LED_PTxn[ledn]);
    return;
  }
  for (int n = LED_MAX - 1; n >= 0; --n) action(LED_PTxn[n]);
}

}  // namespace

void led_init(LED_e ledn) {
  for_leds(ledn, [](PTXn_e pin) { gpio_init(pin, GPO, LED_OFF); });
}

void led(LED_e ledn, LED_status status) {
  for_leds(ledn, [status](PTXn_e pin) { gpio_set(pin, status); });
}

void led_turn(LED_e ledn) {
  for_leds(ledn, [](PTXn_e pin) { gpio_turn(pin); });
}
