// Where the program ends up when something is wrong: a failed argument check of a driver, or an
// interrupt without a handler of its own. Both stop the normal course for good and blink LED0.
#include "fault_hooks.h"

#include "KEA_gpio.h"
#include "KEA_uart.h"
#include "LED.h"
#include "enter.h"
#include "soft_delay.h"

const char ASSERT_FAILED_STR[] = "Assertion failed in %s at line %d\n";

int enter_fputc(char ch) {
  uart_putchar(UART0, ch);
  return static_cast<signed char>(ch);
}

void assert_failed(const char* file, int line) {
  for (;;) {
    enter_printf(enter_fputc, ASSERT_FAILED_STR, file, line);
    // Toggling LED0 before its pin is an output would fail the pin driver's own check and
    // re-enter this hook without end; the message still goes out.
    if (gpio_is_output(LED_PTxn[LED0])) led_turn(LED0);
    soft_delay_ms(1000);
    fault_loop_point();
  }
}

void default_isr() {
  led_init(LED0);
  for (;;) {
    led_turn(LED0);
    soft_delay_ms(1000);
    fault_loop_point();
  }
}
