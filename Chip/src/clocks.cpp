// Clock set-up: FLL engaged on the 8 MHz crystal (FEE), 80 MHz core, 40 MHz bus and timer.
#include "KEA_uart.h"
#include "kea128_regs.h"
#include "startup.h"

int core_clk_khz;
int core_clk_mhz;
int bus_clk_khz;
int timer_clk_khz;

namespace {

// OUTDIV1 = 0 (core = ICS output), OUTDIV2 = 1 (bus and flash = core / 2),
// OUTDIV3 = 1 (FTM and PWT timer clock = ICS output / 2).
constexpr uint32 kClkdiv = 0x01100000u;
// BDIV = 0: the ICS output is the FLL output undivided; LP = 0.
constexpr uint8 kIcsC2 = 0x00;
// OSCEN, OSCOS (crystal), RANGE high (4-24 MHz), HGO high gain.
constexpr uint8 kOscCr = 0x96;
// CLKS = FLL, RDIV = 010 (8 MHz / 128 = 62.5 kHz reference, x 1280 = 80 MHz), IREFS = external,
// IRCLKEN kept on.
constexpr uint8 kIcsC1 = 0x12;

constexpr int kCoreKhz = 80000;

// Core cycles of the code before the ICS's C2, the oscillator's and the ICS's C1 writes beyond
// what the host's access costs say, while the core still runs at the reset clock (measured on
// the flash image): each of them changes the clocks or starts the oscillator, so the host makes
// them at the cycle they fall at on the chip.
constexpr uint32 kWriteCodeCycles[3] = {2, 6, 6};

}  // namespace

void ics_init() {
  SIM->CLKDIV.write(kClkdiv);
  code_cost(kWriteCodeCycles[0]);
  ICS->C2.write(kIcsC2);
  code_cost(kWriteCodeCycles[1]);
  OSC->CR.write(kOscCr);
  code_cost(kWriteCodeCycles[2]);
  ICS->C1.write(kIcsC1);
  // The FLL reference switches to the crystal once the oscillator runs ...
  while ((ICS->S.read() & ICS_S_IREFST) != 0) {
  }
  // ... and the ICS output must come from the FLL.
  while ((ICS->S.read() & ICS_S_CLKST_MASK) != 0) {
  }
  core_clk_khz = kCoreKhz;
  core_clk_mhz = kCoreKhz / 1000;
  bus_clk_khz = core_clk_khz / 2;
  timer_clk_khz = core_clk_khz / 2;
}

void sysinit() {
  ics_init();
  uart_init(UART0, 115200);
}
