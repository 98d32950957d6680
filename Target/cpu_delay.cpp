// The calibrated busy-wait loop. It runs from RAM (no flash wait states), where one pass of
// subs + nop + taken bne costs 4 core cycles on the Cortex-M0+.
#include "reg_access.h"

KEA_RAMFUNC void cpu_delay_cycles(uint32_t core_cycles) {
  uint32_t passes = core_cycles >> 2;
  if (passes == 0) return;
  asm volatile(
      ".syntax unified\n"
      "1: subs %0, %0, #1\n"
      "   nop\n"
      "   bne 1b\n"
      : "+l"(passes)
      :
      : "cc");
}
