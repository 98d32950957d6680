#include "soft_delay.h"

#include "startup.h"

namespace {
// Before the clocks are set the core runs from the internal reference at about 24 MHz.
constexpr uint32 kResetCoreKhz = 24000;
}  // namespace

void soft_delay_ms(uint32 ms) {
  const uint32 cycles_per_ms = core_clk_khz > 0 ? static_cast<uint32>(core_clk_khz) : kResetCoreKhz;
  for (uint32 i = 0; i < ms; ++i) cpu_delay_cycles(cycles_per_ms);
}
