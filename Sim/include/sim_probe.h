// The chip model's inside view, for tests, board models and the runner: register peeks without
// side effects, an access log, virtual time, interrupt state, pin observers and the ways the host
// stops a firmware that never returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

class Pins;
class Simulator;

// ---- Why the model stopped the firmware -----------------------------------------------------
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// An access the chip would fault on: no module there, a gated-off module, a width the register
// does not take, a call through an empty entry point.
struct BusFault : Error {
  using Error::Error;
};
// The host stopped a program that does not return by itself.
struct Stop : Error {
  using Error::Error;
};
struct TimeLimit : Stop {  // virtual time reached the limit
  using Stop::Stop;
};
struct PassLimit : Stop {  // the foreground loop made its allowed number of passes
  using Stop::Stop;
};
struct ChipReset : Stop {  // watchdog timeout or software reset request
  using Stop::Stop;
};

// ---- Virtual time -------------------------------------------------------------------------
uint64_t now_cycles();  // bus cycles since reset
double now_seconds();   // seconds since reset
double bus_hz();        // current clock frequencies of the clock model
double core_hz();
double timer_hz();
// Limit of virtual time (seconds since reset) beyond which the firmware is stopped with
// TimeLimit. reset() sets it to kDefaultTimeLimit; run_ms extends it for its own span.
void set_time_limit(double seconds);
constexpr double kDefaultTimeLimit = 10.0;
// Limit of foreground loop passes (poll points) from now on; 0 for none.
void set_pass_limit(uint64_t passes);
uint64_t foreground_passes();

// ---- Registers ----------------------------------------------------------------------------
// A register's value without side effects or cost (reads of flags do not clear them).
uint32_t peek(uint32_t address, unsigned width);
// Sets a register's stored state directly (test backdoor, no side effects, read-only bits too).
void poke(uint32_t address, unsigned width, uint32_t value);

struct Access {
  bool write;
  uint32_t address;
  unsigned width;
  uint32_t value;
  uint64_t cycle;
};
// Records every firmware register access from now on (clears the log).
void log_start();
// The accesses since log_start; the log keeps running.
std::vector<Access> log_take();
void log_stop();
// Name of the register at an address ("UART0.C2"), for messages.
std::string register_name(uint32_t address, unsigned width);

// ---- Core ---------------------------------------------------------------------------------
bool primask();
// Exception numbers (16 + IRQ for interrupts) of the handlers running, outermost first.
std::vector<int> active_exceptions();
bool irq_pending(int irq);
bool irq_enabled(int irq);
// Counts of exceptions taken since reset, by exception number.
uint64_t exceptions_taken(int exception);

// ---- Board side ---------------------------------------------------------------------------
// Calls fn(pin, level) whenever the level the chip drives on a pin changes (an output's latch or
// a direction change). Observers outlive reset(); destroying the handle removes the observer.
// It watches the chip of the simulator current when it is made.
class PinObserver {
 public:
  explicit PinObserver(std::function<void(int pin, int level)> fn);
  ~PinObserver();
  PinObserver(const PinObserver&) = delete;
  PinObserver& operator=(const PinObserver&) = delete;

 private:
  Pins* pins_;
  int id_;
};
// Calls fn at every power-on reset (sim::reset), after the chip's models and the board's devices
// are reset. Destroying the handle removes it. It belongs to the simulator current when it is
// made.
class ResetHook {
 public:
  explicit ResetHook(std::function<void()> fn);
  ~ResetHook();
  ResetHook(const ResetHook&) = delete;
  ResetHook& operator=(const ResetHook&) = delete;

 private:
  Simulator* simulator_;
  int id_;
};

// Calls fn once, when virtual time reaches bus cycle `at` (at once, at the next step of time, if
// it has passed), between two of the firmware's bus accesses, as a board part changing by itself
// would. Destroying the handle before then cancels it. It belongs to the chip of the simulator
// current when it is made.
class TimedCall {
 public:
  TimedCall(uint64_t at, std::function<void()> fn);
  ~TimedCall();
  TimedCall(const TimedCall&) = delete;
  TimedCall& operator=(const TimedCall&) = delete;
  bool done() const;

 private:
  struct Part;
  std::unique_ptr<Part> part_;
};

// The crystal on the board (8 MHz; 0: none, so the oscillator never starts). Kept across reset.
void set_crystal_hz(double hz);

// Calls fn for every byte UART n sends, as its stop bit goes out; nullptr removes it.
void uart_sink(int uart, std::function<void(char)> fn);

// ---- Running the firmware -----------------------------------------------------------------
// Power-on reset, then the reset entry of the firmware, stopped after `seconds` of virtual time.
// Returns why it stopped (a TimeLimit is the normal end).
std::string boot(double seconds);

// ---- Flash --------------------------------------------------------------------------------
// What stops the firmware when the power fails during a flash operation (sim::flash_cut_after)
// outside catch_halt.
struct PowerCut : Stop {
  using Stop::Stop;
};
constexpr uint32_t kFlashSectorSize = 512;
// A flash operation the controller ran (or began, when the power failed during it).
struct FlashOperation {
  bool erase;          // a sector erase; else a program
  uint32_t address;    // the address of the command
  unsigned longwords;  // program: 1 or 2
  uint64_t cycle;      // bus cycle of the launch
  bool cut;            // the power failed during it
};
// Operations launched since reset or flash_mark(), in order.
std::vector<FlashOperation> flash_operations();
struct FlashCounts {
  unsigned erases;
  unsigned programs;  // program commands, of one or two longwords
};
FlashCounts flash_counts();
void flash_mark();
// Test backdoor: erases sectors first .. last at once (no time, no count) and clears the
// programmed state of their longwords.
void flash_erase_sectors(unsigned first, unsigned last);
// Whether the longword at address was programmed since its sector was last erased.
bool flash_programmed(uint32_t address);

}  // namespace sim
