// The facts of every module instance of the KEA128 as the models use them: where its registers
// are, its clock gate in SIM_SCGC, its interrupt request and the pins SIM_PINSEL0/1 route it to.
// Each fact is written here once; the models and the chip's bus take them from these tables.
#pragma once

#include <cstdint>

namespace sim {

// Pin numbers: port x 8 + pin, ports A = 0 .. I = 8 (port I has PTI0 .. PTI6).
constexpr int pin(char port, int n) { return (port - 'A') * 8 + n; }
constexpr int kNoPin = -1;
constexpr int kPinCount = pin('I', 7);

struct ModuleFacts {
  const char* name;
  uint32_t base;
  uint32_t gate;  // SIM_SCGC bit that must be set for the module to answer; 0: always answers
  int irq;        // interrupt request (0..31); -1: none modelled
};

constexpr ModuleFacts kFlashFacts = {"FLASH", 0x00000000u, 0, -1};
constexpr uint32_t kFlashBytes = 128 * 1024;                              // the program flash array
constexpr ModuleFacts kFtmreFacts = {"FTMRE", 0x40020000u, 1u << 12, 5};  // gate set at reset
constexpr ModuleFacts kSimFacts = {"SIM", 0x40048000u, 0, -1};
constexpr ModuleFacts kPortFacts = {"PORT", 0x40049000u, 0, -1};
constexpr ModuleFacts kWdogFacts = {"WDOG", 0x40052000u, 0, -1};
constexpr ModuleFacts kIcsFacts = {"ICS", 0x40064000u, 0, -1};
constexpr ModuleFacts kOscFacts = {"OSC", 0x40065000u, 0, -1};
constexpr ModuleFacts kAdcFacts = {"ADC", 0x4003B000u, 1u << 29, 15};
constexpr ModuleFacts kSysTickFacts = {"SysTick", 0xE000E010u, 0, -1};  // exception 15
constexpr ModuleFacts kNvicFacts = {"NVIC", 0xE000E100u, 0, -1};
constexpr ModuleFacts kScbFacts = {"SCB", 0xE000ED00u, 0, -1};

// PIT: one module, an interrupt request per channel.
constexpr ModuleFacts kPitFacts = {"PIT", 0x40037000u, 1u << 1, 22};
constexpr int kPitChannelIrq[2] = {22, 23};

// GPIO blocks: ports A-D, E-H and I, each pin at bit (port % 4) x 8 + pin.
constexpr ModuleFacts kGpioFacts[3] = {
    {"GPIOA", 0x400FF000u, 0, -1},
    {"GPIOB", 0x400FF040u, 0, -1},
    {"GPIOC", 0x400FF080u, 0, -1},
};
constexpr uint32_t kGpioPins[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x0000007Fu};  // bits with a pin

constexpr ModuleFacts kUartFacts[3] = {
    {"UART0", 0x4006A000u, 1u << 20, 12},
    {"UART1", 0x4006B000u, 1u << 21, 13},
    {"UART2", 0x4006C000u, 1u << 22, 14},
};

// A routing field of SIM_PINSEL0 or SIM_PINSEL1: `width` bits at `shift` choose a pin by their
// code (kNoPin: a reserved code).
struct PinRoute {
  int pinsel;  // 0: SIM_PINSEL0, 1: SIM_PINSEL1
  unsigned shift;
  unsigned width;
  int pins[4];
  uint32_t mask() const { return ((1u << width) - 1u) << shift; }
};

// Pins that a SIM_SOPT0 bit keeps for another function while it is set (both are set out of
// reset): no module routed there sees them.
struct PinFunction {
  int pin;
  uint32_t sopt0_bit;
};
// The NMI input: while SOPT0.NMIE gives it the pin, a falling edge there raises a non-maskable
// interrupt (an edge, not a level: unconfirmed; the manuals name the input active low).
constexpr int kNmiPin = pin('B', 4);
constexpr PinFunction kSopt0Pins[] = {
    {kNmiPin, 1u << 1},      // NMIE: the NMI input
    {pin('A', 5), 1u << 2},  // RSTPE: the RESET pin
};

// I2C: the routing bit chooses one of two pin pairs, named here by their SCL pin (SDA is the pin
// below it: PTA2, PTB6, PTE0, PTH3). Devices are wired to a pair.
struct I2cFacts {
  ModuleFacts module;
  PinRoute scl;
};
constexpr I2cFacts kI2cFacts[2] = {
    {{"I2C0", 0x40066000u, 1u << 16, 8}, {0, 5, 1, {pin('A', 3), pin('B', 7)}}},
    {{"I2C1", 0x40067000u, 1u << 17, 9}, {1, 10, 1, {pin('E', 1), pin('H', 4)}}},
};

// SPI: the routing bit moves SCK, MOSI, MISO and PCS together; they are named here by the SCK
// pin (MOSI, MISO and PCS are the three pins above it). Devices are wired to a route.
struct SpiFacts {
  ModuleFacts module;
  PinRoute sck;
};
constexpr SpiFacts kSpiFacts[2] = {
    {{"SPI0", 0x40076000u, 1u << 18, 10}, {0, 6, 1, {pin('B', 2), pin('E', 0)}}},
    {{"SPI1", 0x40077000u, 1u << 19, 11}, {1, 11, 1, {pin('D', 0), pin('G', 4)}}},
};

// FlexTimers: the channels' pins and the external clock pin, chosen by FTMnCLKPS from TCLK0
// (PTA5), TCLK1 (PTE0) and TCLK2 (PTE7).
struct FtmFacts {
  ModuleFacts module;
  int channels;
  PinRoute channel_pins[6];
  PinRoute clock_pin;
};
constexpr PinRoute tclk_route(unsigned module) {
  return {0, 24 + 2 * module, 2, {pin('A', 5), pin('E', 0), pin('E', 7), kNoPin}};
}
constexpr FtmFacts kFtmFacts[3] = {
    {{"FTM0", 0x40038000u, 1u << 5, 17},
     2,
     {{0, 8, 1, {pin('A', 0), pin('B', 2)}}, {0, 9, 1, {pin('A', 1), pin('B', 3)}}},
     tclk_route(0)},
    {{"FTM1", 0x40039000u, 1u << 6, 18},
     2,
     {{0, 10, 1, {pin('C', 4), pin('H', 2)}}, {0, 11, 1, {pin('C', 5), pin('E', 7)}}},
     tclk_route(1)},
    {{"FTM2", 0x4003A000u, 1u << 7, 19},
     6,
     {{1, 0, 2, {pin('C', 0), pin('H', 0), pin('F', 0), kNoPin}},
      {1, 2, 2, {pin('C', 1), pin('H', 1), pin('F', 1), kNoPin}},
      {1, 4, 2, {pin('C', 2), pin('D', 0), pin('G', 4), kNoPin}},
      {1, 6, 2, {pin('C', 3), pin('D', 1), pin('G', 5), kNoPin}},
      {1, 8, 1, {pin('B', 4), pin('G', 6)}},
      {1, 9, 1, {pin('B', 5), pin('G', 7)}}},
     tclk_route(2)},
};

}  // namespace sim
