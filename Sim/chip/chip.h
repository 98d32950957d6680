// The simulated KEA128: its register-level models behind one bus, the clock tree, virtual time
// and the interrupt controller's state. It answers reads and writes by target address and width
// and reports which exception should be taken; who executes the firmware (an engine: the host
// build's native one, or an instruction-level emulator) is not its business.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interrupts.h"
#include "peripheral.h"
#include "pins.h"

namespace sim {

// Frequencies of the clock tree in Hz.
struct Clocks {
  double ics_out;
  double core;
  double bus;
  double timer;
};

class SimModule;
class IcsModel;
class OscModel;
class PortModel;
class GpioModel;
class PitModel;
class SysTickModel;
class NvicModel;
class ScbModel;
class WdogModel;
class UartModel;
class FlashModel;
class FtmreModel;
class FtmModel;
class AdcModel;
class I2cModel;
class SpiModel;

// A part on the board that changes by itself in virtual time (a motor turning a wheel and its
// encoder). The chip brings it up to the present and plans its events as it does its own
// models': advance() runs at the part's events and whenever every model is synced, after the
// models themselves, so what it drives onto pins reaches models that are already current.
class ClockedPart {
 public:
  ClockedPart() = default;
  virtual ~ClockedPart() = default;
  ClockedPart(const ClockedPart&) = delete;
  ClockedPart& operator=(const ClockedPart&) = delete;
  virtual void advance(uint64_t bus_cycles) = 0;
  virtual uint64_t cycles_to_event() const = 0;  // kNoEvent: none
  // As Peripheral::event_may_interrupt: whether the part's next event may make an interrupt
  // pending (through the pins and inputs it drives) or stop the run. Unless it says otherwise: yes.
  virtual bool event_may_interrupt(const Interrupts& interrupts) const {
    (void)interrupts;
    return true;
  }
  // Kept by the chip, as for a model.
  uint64_t synced_at = 0;
  uint64_t event_at = kNoEvent;
};

// One chip: every model, independent of any other Chip object.
// The GPIO blocks' alias on the core's single-cycle I/O port (FGPIO): the same registers as
// GPIOA..GPIOC, reached without the peripheral bridge.
constexpr uint32_t kFgpioBase = 0xF8000000u;
constexpr uint32_t kFgpioSize = 0xC0u;
constexpr uint32_t kGpioBlockSize = 0x40u;
constexpr uint32_t kGpioBase = 0x400FF000u;

class Chip {
 public:
  Chip();
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  // Power-on reset of every model (the flash array keeps its contents); time back to 0.
  void reset();

  // Bus access by target address. Unmapped addresses, gated-off modules and widths a register
  // does not take raise BusFault. No time passes here; the caller charges access_cost().
  uint32_t read(uint32_t address, unsigned width);
  void write(uint32_t address, unsigned width, uint32_t value);
  uint32_t peek(uint32_t address, unsigned width);
  void poke(uint32_t address, unsigned width, uint32_t value);
  // Bus cycles of one access.
  unsigned access_cost(uint32_t address) const {
    if (address - kFgpioBase < kFgpioSize) return 0;  // the load or store instruction's own time
    if (address >= 0xE0000000u) return 1;             // core-private peripherals
    if (address < kFlashBytes) return 1;
    return 3;  // through the peripheral bridge, with the instructions around the access
  }
  std::string register_name(uint32_t address, unsigned width);

  // Time. Models are brought up to date lazily: each one when the bus touches it, and all of
  // them when the next event of any model falls due, so idle time and accesses to one model cost
  // almost nothing.
  void advance(uint64_t bus_cycles);
  uint64_t cycles_to_event() const { return next_event_ - cycles_; }  // until a model's next event
  // Until the next event of a model or board part that may make an interrupt pending or stop the
  // run (event_may_interrupt), kNoEvent: none. The events before it change nothing an engine
  // must stop for.
  uint64_t cycles_to_interrupting_event();
  void sync();  // brings every model up to the present and plans the next event
  uint64_t syncs() const { return syncs_; }  // how many times it did
  uint64_t cycles() const { return cycles_; }
  double seconds() const { return seconds_at(cycles_); }
  // The time at bus cycle `cycle`, at the clocks set now (for cycles since their last change).
  double seconds_at(uint64_t cycle) const {
    if (cycle == anchor_cycles_) return anchor_seconds_;
    return anchor_seconds_ + static_cast<double>(cycle - anchor_cycles_) / clocks_.bus;
  }
  // Counts the changes of the clocks: what was worked out from them holds while it stays.
  uint64_t clock_epoch() const { return clock_epoch_; }
  const Clocks& clocks() const { return clocks_; }
  void recompute_clocks();  // after a write to CLKDIV, ICS or OSC
  uint64_t seconds_to_cycles(double s) const;

  // A reset request from the watchdog or AIRCR; the engine acts on it.
  void request_reset(const std::string& why) {
    if (reset_request_.empty()) reset_request_ = why;
    ++alerts_;
  }
  // Counts what may stop a firmware or move a deadline: reset requests, power failures of the
  // flash, changes of the clocks. What was checked against the chip holds while it stays.
  uint64_t alerts() const { return alerts_; }
  void note_power_failure() { ++alerts_; }
  const std::string& reset_request() const { return reset_request_; }

  // Board parts called in virtual time, from now until removed (before the part goes).
  void add_clocked(ClockedPart& part);
  void remove_clocked(ClockedPart& part);

  // The interrupt controller's state, kept by the NVIC model.
  Interrupts& interrupts() { return *interrupts_; }
  Pins& pins() { return pins_; }
  // Board facts: the crystal on XTAL/EXTAL (0: none).
  double crystal_hz = 8e6;

  SimModule& sim() { return *sim_; }
  IcsModel& ics() { return *ics_; }
  PitModel& pit() { return *pit_; }
  SysTickModel& systick() { return *systick_; }
  OscModel& osc() { return *osc_; }
  PortModel& port() { return *port_; }
  GpioModel& gpio(int block) { return *gpio_[static_cast<size_t>(block)]; }
  UartModel& uart(int n) { return *uart_[static_cast<size_t>(n)]; }
  FlashModel& flash() { return *flash_; }
  FtmreModel& ftmre() { return *ftmre_; }
  FtmModel& ftm(int n) { return *ftm_[static_cast<size_t>(n)]; }
  AdcModel& adc() { return *adc_; }
  I2cModel& i2c(int n) { return *i2c_[static_cast<size_t>(n)]; }
  SpiModel& spi(int n) { return *spi_[static_cast<size_t>(n)]; }

  // The level the chip drives on a pin (-1: not an output) and what an input reads.
  int pin_driven(int pin) const;
  int pin_level_in(int pin) const;

 private:
  Peripheral& decode(uint32_t address, unsigned width, uint32_t& offset);
  GpioModel* fgpio_block(uint32_t address, uint32_t& offset);

  void bring(Peripheral& p);   // advances one model to the present
  void plan(Peripheral& p);    // its next event, after its state changed
  void replan(Peripheral& p);  // plan, and the soonest event of all after it
  void plan_soonest();         // the next event of any model
  uint64_t cycles_ = 0;
  uint64_t next_event_ = 0;  // absolute bus cycle at which some model changes by itself
  uint64_t clock_epoch_ = 0;
  uint64_t syncs_ = 0;
  uint64_t alerts_ = 0;
  uint64_t anchor_cycles_ = 0;  // the cycle of the last change of the clocks
  double anchor_seconds_ = 0;   // and the time it fell at
  Clocks clocks_{};
  std::string reset_request_;
  Pins pins_;

  std::unique_ptr<SimModule> sim_;
  std::unique_ptr<IcsModel> ics_;
  std::unique_ptr<OscModel> osc_;
  std::unique_ptr<PortModel> port_;
  std::unique_ptr<GpioModel> gpio_[3];
  std::unique_ptr<PitModel> pit_;
  std::unique_ptr<SysTickModel> systick_;
  std::unique_ptr<NvicModel> nvic_;
  Interrupts* interrupts_ = nullptr;  // the NVIC model's, asked for at every step of time
  std::unique_ptr<ScbModel> scb_;
  std::unique_ptr<WdogModel> wdog_;
  std::unique_ptr<UartModel> uart_[3];
  std::unique_ptr<FlashModel> flash_;
  std::unique_ptr<FtmreModel> ftmre_;
  std::unique_ptr<FtmModel> ftm_[3];
  std::unique_ptr<AdcModel> adc_;
  std::unique_ptr<I2cModel> i2c_[2];
  std::unique_ptr<SpiModel> spi_[2];
  std::vector<Peripheral*> map_;  // by base address
  std::vector<ClockedPart*> clocked_;
  Peripheral* last_hit_ = nullptr;
};

}  // namespace sim
