#include "KEA_systick.h"

#include "cortex_m0plus.h"
#include "startup.h"

namespace {
constexpr uint32 kMaxReload = 0x1000000u;  // the reload value has 24 bits
}

void systick_delay(uint32 time) {
  if (time == 0) return;
  ASSERT(time < kMaxReload);
  SysTick->CSR.write(0);
  SysTick->RVR.write(time);
  SysTick->CVR.write(0);
  SysTick->CSR.write(SysTick_CSR_CLKSOURCE | SysTick_CSR_ENABLE);
  while ((SysTick->CSR.poll_read() & SysTick_CSR_COUNTFLAG) == 0) {
  }  // a read clears COUNTFLAG only once it is set, when the wait is over
}

void systick_delay_ms(uint32 ms) {
  for (uint32 i = 0; i < ms; ++i) {
    // kHz equals cycles per millisecond: 80000 at 80 MHz, well within 24 bits.
    systick_delay(static_cast<uint32>(core_clk_khz));
  }
}

void systick_timing(uint32 time) {
  ASSERT(time < kMaxReload);
  SysTick->RVR.write(time);
  NVIC_SetPriority(SysTick_IRQn, 3);
  SysTick->CVR.write(0);
  SysTick->CSR.write(SysTick_CSR_CLKSOURCE | SysTick_CSR_TICKINT | SysTick_CSR_ENABLE);
}

void systick_stop() { SysTick->CSR.write(0); }
