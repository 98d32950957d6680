// The emulator's connection to the simulator. The emulated core reaches the chip's register-
// level models and the board's devices only through ChipPort, and the simulator runs the
// emulator as one of its engines; both live in one unit (chip_port.cpp), the only one under
// Sim/emu that knows how the simulator is put together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {
class Board;
class Chip;
class Engine;
class Simulator;
void attach_car_board(Board& board);
}  // namespace sim

namespace emu {

class Emulator;
class Observer;
struct EmulatorConfig;
struct Stop;

struct ClockRates {
  double core;  // Hz
  double bus;   // Hz: the models' time base, and the flash clock
};

// The ticks a timer lost since reset, as its model counts them: expiries that found the flag of
// the one before still set (its interrupt, or whoever polls it, had not answered it yet).
struct TimerLosses {
  const char* timer;     // "PIT0", "PIT1", "FTM0".."FTM2", "SysTick"
  uint64_t count;        // ticks lost
  uint64_t first_cycle;  // bus cycle of the first, and of the latest
  uint64_t last_cycle;
};

class ChipPort {
 public:
  virtual ~ChipPort() = default;

  // Power-on reset of the chip's models and of the board's devices; time back to 0. The flash
  // array keeps its contents.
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
  // Until the next event that may make an interrupt pending or stop the run (~0: none); the
  // events before it only change what the core reads.
  virtual uint64_t cycles_to_interrupting_event() = 0;
  // cycles(), cycles_to_event() and clock_epoch() in one call.
  struct TimeState {
    uint64_t cycles, to_event, epoch;
  };
  virtual TimeState time_state() const = 0;
  virtual void sync() = 0;
  virtual double seconds() const = 0;
  virtual uint64_t seconds_to_cycles(double seconds) const = 0;
  // The bus cycle at which `seconds` of time is reached, worked out from the present as
  // cycles() + seconds_to_cycles(seconds - seconds()); 0 when it is not after the present.
  virtual uint64_t cycle_at_seconds(double seconds) const = 0;
  virtual ClockRates clocks() const = 0;
  // Changes whenever the clocks do: what was worked out from the time at the clocks set now holds
  // while it is the same (and the chip is not reset).
  virtual uint64_t clock_epoch() const = 0;
  // Why the chip asks to be reset (watchdog, AIRCR), or empty.
  virtual std::string reset_request() const = 0;

  // ---- Interrupt controller ----------------------------------------------------------------
  // The exception to take now, or -1: the most urgent pending one above the running priority.
  virtual int next_exception(bool primask, int running_priority) const = 0;
  virtual void enter_exception(int exception) = 0;
  virtual void leave_exception(int exception) = 0;
  virtual int priority(int exception) const = 0;
  // Pending exceptions as bits by exception number (bit 15 SysTick, bits 16..47 the IRQs).
  virtual uint64_t pending() const = 0;
  virtual uint32_t vtor() const = 0;
  // Every timer's lost ticks, as its model counts them (PIT channels whether or not their
  // interrupt is enabled, FTM overflows while TOIE is set, SysTick expiries while TICKINT is
  // set), by timer in the order above, with the models brought up to the present.
  virtual std::vector<TimerLosses> lost_ticks() const = 0;

  // ---- Flash array -------------------------------------------------------------------------
  // The array's storage: what the flash controller programs is what the core fetches.
  virtual std::span<uint8_t> flash() = 0;
  // Erases the whole array at once (no time passes), as before programming an image.
  virtual void erase_flash() = 0;
  // The erase unit, and an erase of one (sector: its index from address 0), as a debug probe's
  // flash loader makes it: at once, the sector's longwords no longer programmed.
  virtual uint32_t flash_sector_size() const = 0;
  virtual void erase_flash_sector(uint32_t sector) = 0;

  // ---- Board ---------------------------------------------------------------------------------
  // The inertial sensor's readings: rates in degrees per second, accelerations in g.
  virtual void imu_set(const float gyro_dps[3], const float acc_g[3]) = 0;
  // The steady input of an ADC channel, 12 bits.
  virtual void adc_set(int channel, uint16_t raw12) = 0;
  // What UART n has sent since the last take; fn (or nullptr) hears every byte as it goes out.
  virtual std::string uart_take(int uart) = 0;
  virtual void uart_sink(int uart, std::function<void(char)> fn) = 0;
};

// The emulator as a simulator's engine, made for the simulator's chip (a Simulator's engine
// factory). Its flash holds what was programmed into it; Emulator::load programs an image.
std::unique_ptr<sim::Engine> make_emulator_engine(sim::Chip& chip, const EmulatorConfig& config);

// A board configuration: attaches a board's devices (sim::Simulator::BoardSetup).
using BoardSetup = std::function<void(sim::Board&)>;

// A simulator of its own (a chip, the board a configuration attaches: the car's unless told
// otherwise) whose engine is the emulator: what the emulator's tests, the function bench and the
// image runner run images on. Independent of the process's current simulator, whose engine runs
// the host build's firmware.
class EmulatedSimulator {
 public:
  explicit EmulatedSimulator(const EmulatorConfig& config,
                             const BoardSetup& board_setup = sim::attach_car_board);
  ~EmulatedSimulator();
  EmulatedSimulator(const EmulatedSimulator&) = delete;
  EmulatedSimulator& operator=(const EmulatedSimulator&) = delete;

  sim::Simulator& simulator() { return *simulator_; }
  Emulator& emulator() { return *emulator_; }
  ChipPort& port() { return *port_; }
  // Observers of the emulator's run (emulator.h), besides the runner's exception listener; each
  // stays attached until removed.
  void add_observer(Observer* observer);
  void remove_observer(Observer* observer);
  // The stop that last paused sim::run_firmware_ms short of its time (a breakpoint, a
  // debugger's stop predicate) or the entry of a fault hook, once; nullopt when none.
  std::optional<Stop> take_debug_stop();
  // Calls fn with this simulator current, so that the test surface's functions (sim.h and the
  // board's own surfaces, such as a line camera's scene or the colour LCD's pixels) reach its
  // board rather than the process's.
  void on_board(const std::function<void()>& fn);

 private:
  std::unique_ptr<sim::Simulator> simulator_;
  Emulator* emulator_ = nullptr;
  ChipPort* port_ = nullptr;
};

}  // namespace emu
