// An engine runs the firmware against a simulator's chip: the host engine runs the firmware's
// units natively and reaches the chip through the register-access layer; an instruction-level
// emulator runs the flash image and reaches it through its bus. Either one keeps the core's
// state, lets virtual time pass and stops a firmware that does not stop by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim.h"
#include "sim_probe.h"

namespace sim {

class Engine {
 public:
  Engine() = default;
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Power-on reset of the core, after the chip's models were reset: PRIMASK clear, no handler
  // running, no exception taken, the stop rules at their defaults, the access log off, and the
  // firmware's RAM as the chip's start gives it (initialised data restored, the rest zero).
  virtual void reset() = 0;
  // Runs the firmware from its reset vector until a stop rule stops it; returns why (the Stop's
  // message: a TimeLimit is the normal end).
  virtual std::string boot() = 0;
  // Lets `seconds` of virtual time pass with the firmware running: due interrupts are taken.
  // The time limit is extended to cover the span.
  virtual void run_for(double seconds) = 0;

  // The core.
  virtual bool primask() const = 0;
  // Exception numbers (16 + IRQ for interrupts) of the handlers running, outermost first.
  virtual std::vector<int> active_exceptions() const = 0;
  // Exceptions taken since reset, by exception number.
  virtual uint64_t exceptions_taken(int exception) const = 0;

  // Stop rules besides those the chip raises (a reset request, a power cut during a flash
  // operation): the limit of virtual time in seconds since reset, and of foreground loop passes
  // from now on (0: none).
  virtual void set_time_limit(double seconds) = 0;
  virtual void set_pass_limit(uint64_t passes) = 0;
  virtual uint64_t foreground_passes() const = 0;

  // The firmware's register accesses: recorded from log_start (which clears the log) until
  // log_stop; log_take hands over those so far.
  virtual void log_start() = 0;
  virtual std::vector<Access> log_take() = 0;
  virtual void log_stop() = 0;

  // ---- The firmware as a program that pauses (sim::run_firmware_ms) -----------------------
  // Runs the firmware until `seconds` of virtual time since reset and pauses it there: the
  // first call after reset starts it at its reset entry, later ones resume it where it paused.
  // A stop for good (chip reset request, power cut, a stop rule) ends it: the call returns and
  // firmware_stopped() tells why; later calls let no time pass. A fault hook's loop is no stop.
  virtual void run_firmware_until(double seconds);
  // Why the firmware run by run_firmware_until stopped for good; empty while it runs or pauses.
  virtual std::string firmware_stopped() const { return {}; }
  // Ends a paused firmware (its stack unwound, nothing more of it runs); the simulator calls it
  // before every reset and before the chip goes.
  virtual void end_firmware() {}

  // ---- Hooks for runners ----------------------------------------------------------------------
  // Called after every exception handler returns (nullptr: none).
  virtual void set_exception_listener(ExceptionListener listener);
  // A firmware global by its name (sim::read_global): false when there is no such global or it
  // is smaller than `bytes`.
  virtual bool read_global(const std::string& name, void* out, size_t bytes);
  virtual bool write_global(const std::string& name, const void* in, size_t bytes);
};

}  // namespace sim
