/*
 * Holds the chip's pin-selection, clock-gate and clock-divider registers and answers other models'
 * questions about them. A write is stored first, and one to CLKDIV then makes the chip recompute
 * its clocks. Pin routing is worked out from the stored registers at each call, so a changed
 * selection needs no further step to take effect.
 */
#include "models.h"

namespace sim {

namespace {

// The values index kRegs, so both lists keep the same order; PINSEL1 must follow PINSEL0 because
// selected_pin() adds route.pinsel to PINSEL0.
enum Reg { SRSID, SOPT0, SOPT1, PINSEL0, PINSEL1, SCGC, UUIDL, UUIDML, UUIDMH, CLKDIV };

// Gates that exist: RTC, PIT, PWT, FTM0-2, CRC, FLASH, SWD, MSCAN, I2C0-1, SPI0-1, UART0-2,
// KBI0-1, IRQ, ADC, ACMP0-1.
constexpr uint32_t kScgcBits = 0xEB7FB4F3u;

constexpr RegisterDef kRegs[] = {
    // power-on reset, 80-pin package, sub-family KEx6
    {"SRSID", 0x00, 4, 0x06080082u, 0},
    {"SOPT0", 0x04, 4, 0x0000000Eu, 0xFF7FDF2Eu,
     "NMIE and RSTPE keep PTB4 and PTA5 from the timers; SWDE, triggers and the bus clock "
     "output are stored only"},
    {"SOPT1", 0x08, 4, 0, 0x0000003Bu, "stored only"},
    {"PINSEL0", 0x0C, 4, 0, 0xFF000FF7u,
     "followed by the FTM and I2C models; the other functions do not move"},
    {"PINSEL1", 0x10, 4, 0, 0x0001FFFFu, "as PINSEL0"},
    {"SCGC", 0x14, 4, 0x00003000u, kScgcBits},
    {"UUIDL", 0x18, 4, 0x4B454131u, 0},
    {"UUIDML", 0x1C, 4, 0x32385349u, 0},
    {"UUIDMH", 0x20, 4, 0x00004D00u, 0},
    {"CLKDIV", 0x24, 4, 0, 0x31100000u},
};

}  // namespace

SimModule::SimModule(Chip& chip) : Peripheral(kSimFacts, 0x28, kRegs), chip_(chip) {}

uint32_t SimModule::scgc() const { return value(SCGC); }
uint32_t SimModule::clkdiv() const { return value(CLKDIV); }

int SimModule::selected_pin(const PinRoute& route) const {
  // The field value indexes route.pins directly: mask 0x30, shift 4 and register value 0x20 give
  // entry 2.
  const uint32_t code = (value(PINSEL0 + route.pinsel) & route.mask()) >> route.shift;
  return route.pins[code];
}

int SimModule::routed_pin(const PinRoute& route) const {
  const int p = selected_pin(route);
  return sopt0_holds(p) ? kNoPin : p;
}

bool SimModule::sopt0_holds(int pin) const {
  for (const PinFunction& f : kSopt0Pins) {
    if (f.pin == pin && (value(SOPT0) & f.sopt0_bit) != 0) return true;
  }
  return false;
}

void SimModule::on_write(int reg, uint32_t v) {
  store(reg, v);
  if (reg == CLKDIV) chip_.recompute_clocks();
}

}  // namespace sim
