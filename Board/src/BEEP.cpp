#include "BEEP.h"

#include "KEA_gpio.h"
#include "KEA_systick.h"
#include "PORT_cfg.h"
#include "startup.h"

namespace {

volatile int hold_ticks;  // ticks left before the buzzer falls silent
volatile int sounding;    // the pin is high and SysTick counts

void silence() {
  systick_stop();
  gpio_set(BEEP_PIN, 0);
  sounding = 0;
}

}  // namespace

// No masking needed: the hold is stored before sounding is tested, so a tick that silences the
// buzzer in between leaves sounding 0 and the buzzer is started again; while sounding is 0,
// SysTick is stopped and no tick can come.
void beep(int on) {
  if (on == 0) {
    if (sounding != 0) silence();
    return;
  }
  hold_ticks = BEEP_HOLD_TICKS;
  if (sounding == 0) {
    sounding = 1;
    gpio_set(BEEP_PIN, 1);
    systick_timing(static_cast<uint32>(core_clk_khz) * BEEP_TICK_MS);
  }
}

void beep_tick_irq() {
  const int left = hold_ticks - 1;
  hold_ticks = left;
  if (left <= 0) silence();
}
