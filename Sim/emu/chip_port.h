// What the emulated core needs from the simulated chip and its board, as one interface. The
// emulator reaches the chip's register-level models only through it, so that it runs on the
// same models (and the same board devices) as the host build, and so that a change in how the
// simulator is put together touches only the implementation of this interface (chip_port.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace emu {

struct ClockRates {
  double core;  // Hz
  double bus;   // Hz: the models' time base, and the flash clock
};

// A timer whose ticks can be lost: when it expires while its interrupt request line is still
// high (the handler did not clear the flag), that expiry is lost.
struct TimerLine {
  const char* name;
  int exception;     // 16 + IRQ number (SysTick: 15, which has no line: its pending bit counts)
  uint32_t counter;  // address of its counter register
  bool counts_down;
};

class ChipPort {
 public:
  virtual ~ChipPort() = default;

  // Power-on reset of every model of the chip and of the board; time back to 0. The flash array
  // keeps its contents.
  virtual void reset() = 0;

  // ---- Bus -----------------------------------------------------------------------------------
  // A data access of the core by address and width (1, 2, 4). The chip's bus faults (no module,
  // gate off, wrong width) are thrown as std::exception; the caller turns them into a HardFault.
  virtual uint32_t read(uint32_t address, unsigned width) = 0;
  virtual void write(uint32_t address, unsigned width, uint32_t value) = 0;
  // Without side effects (debugger views). Throws like read/write for unmapped addresses.
  virtual uint32_t peek(uint32_t address, unsigned width) = 0;
  virtual void poke(uint32_t address, unsigned width, uint32_t value) = 0;
  // Bus cycles one access at the address takes.
  virtual unsigned access_cost(uint32_t address) const = 0;

  // ---- Time (bus cycles of the models) ---------------------------------------------------------
  virtual void advance(uint64_t bus_cycles) = 0;
  virtual uint64_t cycles() const = 0;
  virtual uint64_t cycles_to_event() const = 0;
  virtual void sync() = 0;
  virtual double seconds() const = 0;
  virtual uint64_t seconds_to_cycles(double seconds) const = 0;
  virtual ClockRates clocks() const = 0;
  // Why the chip asks to be reset (watchdog, AIRCR), or empty.
  virtual std::string reset_request() const = 0;

  // ---- Interrupt controller ----------------------------------------------------------------
  // The exception to take now, or -1 (see sim::Interrupts::next).
  virtual int next_exception(bool primask, int running_priority) const = 0;
  virtual void enter_exception(int exception) = 0;
  virtual void leave_exception(int exception) = 0;
  virtual int priority(int exception) const = 0;
  // Pending exceptions as bits by exception number (bit 15 SysTick, bits 16..47 the IRQs).
  virtual uint64_t pending() const = 0;
  // Request lines of the interrupts (bit n: IRQ n).
  virtual uint32_t lines() const = 0;
  virtual uint32_t vtor() const = 0;
  virtual std::span<const TimerLine> timers() const = 0;

  // ---- Flash array -------------------------------------------------------------------------
  // The array's storage: what the flash controller programs is what the core fetches.
  virtual std::span<uint8_t> flash() = 0;
  // Erases the whole array at once (no time passes), as before programming an image.
  virtual void erase_flash() = 0;

  // ---- Board ---------------------------------------------------------------------------------
  // The inertial sensor's readings: rates in degrees per second, accelerations in g.
  virtual void imu_set(const float gyro_dps[3], const float acc_g[3]) = 0;
  // The steady input of an ADC channel, 12 bits.
  virtual void adc_set(int channel, uint16_t raw12) = 0;
  // What UART n has sent since the last take; fn (or nullptr) hears every byte as it goes out.
  virtual std::string uart_take(int uart) = 0;
  virtual void uart_sink(int uart, std::function<void(char)> fn) = 0;
};

// The host build's chip and board. Today they are the process-wide chip model, shared with the
// host build's own CPU stand-in: the port keeps the flash array's contents as it found them and
// puts them back when it is destroyed, so that natively run firmware finds its flash unchanged.
std::unique_ptr<ChipPort> make_board_port();

}  // namespace emu
