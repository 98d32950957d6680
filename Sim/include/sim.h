// Test surface of the simulated KEA128 and its board. Pins are PTXn_e numbers; UARTs are 0, 1, 2.
// Every call reaches the current simulator (sim::Simulator::current(), Sim/simulator): its chip,
// its board's devices, its engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// Power-on reset of every model, the core and the board's devices; virtual time back to 0. The
// firmware's variables get the start the chip gives them (initialised data as in the image, the
// rest zero). The flash array keeps its contents.
void reset();

// The level driven onto a pin from outside (0 or 1).
void pin_input(int pin, int level);
// Pulses driven onto a pin from outside: low first (an edge only if it was high), then high and
// low again, `pulses` times. The pin stays driven low.
void pin_pulses(int pin, uint32_t pulses);
// The level the chip drives on an output pin, or -1 when the pin is not an output.
int pin_output(int pin);

// The bytes UART n has sent (stop bit out) since the last take.
std::string uart_take(int uart);
// Bytes that arrive at UART n, one frame time after another at its current bit rate.
void uart_give(int uart, const std::string& bytes);

// Advances virtual time, delivering due interrupts to their handlers.
void run_ms(double ms);

struct Halt {
  bool halted;        // the firmware entered a never-returning fault hook and was stopped there
  std::string uart0;  // what UART0 sent while fn ran
};
// Runs fn. If the firmware enters a never-returning fault hook, lets it loop twice, stops it and
// returns halted = true; otherwise returns halted = false when fn returns.
Halt catch_halt(const std::function<void()>& fn);

// ---- The firmware as a running program ------------------------------------------------------
// Runs the firmware for `ms` of virtual time and pauses it where it is. The first call after
// sim::reset() starts it at its reset entry (start-up, then the foreground loop with its
// interrupts); the next call resumes it. Between calls the firmware is paused: inputs set
// (pin_input, adc_set, imu_set, ftm_pulses, ...) take effect at once, and its globals and the
// outputs can be read and written. The time limit is extended for the span, as run_ms does.
// Works on the host engine (the firmware runs on a thread of its own, which hands control back
// and forth with the caller: exactly one of them runs at a time) and on the emulator (the flash
// image of an emu::EmulatedSimulator, made current). sim::reset() ends a paused firmware.
// Errors of the model (sim::BusFault, sim::Error) are thrown to the caller and end the firmware.
void run_firmware_ms(double ms);
// Why the firmware of run_firmware_ms stopped for good: a chip reset request, a power cut, a
// stop rule (the pass limit, the time limit set lower than the pause), an error of the model;
// empty while it runs or is paused, and before it started. A fault hook that loops for ever is
// no stop: time goes on passing, as on the chip.
std::string firmware_stopped();

// ---- Hooks for runners --------------------------------------------------------------------
// An exception handler's run, in bus cycles since reset: when its request arrived (a timer's
// flag set, a pending bit written), when the handler was entered (the core's entry began) and
// when it returned (the core's return done). A request that arrived while no listener was set
// counts as arriving at the entry.
struct ExceptionTiming {
  int exception;  // 16 + IRQ for interrupts, 15 SysTick
  uint64_t requested;
  uint64_t entered;
  uint64_t returned;
};
using ExceptionListener = std::function<void(const ExceptionTiming&)>;
// Calls fn after every exception handler returns, on either engine; nullptr removes it. Kept
// across reset. On the emulator it takes the emulator's observer slot, which emu::run_image
// sets for its own report: set it after such a run, not before.
void on_exception_return(ExceptionListener fn);
// Ticks PIT channel 0 or 1 lost since reset: expiries while its flag was still set.
uint64_t pit_lost_ticks(int channel);
// A firmware global by its name: on the host from the table of the car's globals
// (Sim/host/firmware_symbols.cpp), on the emulator from the image's symbols. Reads or writes the
// first `bytes` bytes; false when there is no such global or it is smaller than `bytes`.
bool read_global(const std::string& name, void* out, size_t bytes);
bool write_global(const std::string& name, const void* in, size_t bytes);
// Throws sim::Error naming a global that is unknown or smaller than asked.
[[noreturn]] void global_missing(const std::string& name);
// The same for one value; sim::Error when the global is unknown or smaller than T.
template <typename T>
T global(const std::string& name) {
  T value{};
  if (!read_global(name, &value, sizeof value)) global_missing(name);
  return value;
}
template <typename T>
void set_global(const std::string& name, const T& value) {
  if (!write_global(name, &value, sizeof value)) global_missing(name);
}
// ---- Analogue inputs and timer outputs ---------------------------------------------------
// The steady input of ADC channel `channel` as a 12-bit value, as the converter sees it. On the
// car board SE12..SE15 are the guide-wire sensors' front-end's outputs: a reading of the sensors
// goes through sim::wire_sensor_set (sim_car.h); this is for tests of the converter itself.
void adc_set(int channel, uint16_t raw12);
// The next conversions of the channel return these results as they stand, whatever the width;
// then the steady input applies again.
void adc_queue(int channel, std::vector<uint16_t> results);
// The CnV that currently shapes PWM output `channel` of FTM `module` (0..2).
uint32_t ftm_duty_counts(int module, int channel);
// The PWM period of FTM `module` in counts: MOD + 1.
uint32_t ftm_period_counts(int module);
// Rising edges driven (as sim::pin_pulses) onto the external clock pin FTM `module`'s FTMnCLKPS
// field selects: TCLK0 PTA5, TCLK1 PTE0, TCLK2 PTE7. The counter sees them only when the pin
// reaches it: PTA5 not while SOPT0.RSTPE keeps it the RESET pin.
void ftm_pulses(int module, uint32_t edges);

// ---- Inertial sensor ----------------------------------------------------------------------
// The BMX055's readings from now on, in its own axes: angular rate X, Y, Z in degrees per second
// and acceleration X, Y, Z in g. Its data registers show them at the ranges it is configured
// for, rounded to the nearest count and saturated. sim::reset() sets them to 0. More of the
// sensor, and of its bus, in sim_imu.h.
void imu_set(const float gyro_dps[3], const float acc_g[3]);

// ---- Flash --------------------------------------------------------------------------------
// The power fails during the `operations`-th flash erase or program launched from now on (1: the
// next one), halfway through its time. A program has then cleared the first half (rounded up) of
// the bits it would clear, counted from the lowest bit of its first longword; an erase has erased
// the first half of its sector and left the rest as it was. The firmware stops there: catch_halt
// returns halted = true, elsewhere sim::PowerCut is thrown. Restart with reset(); the flash keeps
// what the cut left. Later operations run normally. 0 or a negative count cancels, and so does
// reset().
void flash_cut_after(int operations);

// ---- OLED panel ---------------------------------------------------------------------------
// The panel's display RAM, 1024 bytes: byte [page * 128 + column], bit 0 the top row of the page.
const uint8_t* oled_gddram();

}  // namespace sim
