// The emulated image as the gdb remote server's target: registers, memory, steps and runs in
// slices of virtual time. The runner's gdb server (Sim/runner/gdb_server.h) drives a whole run
// through it; the board's virtual time passes only while gdb lets the image run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"
#include "gdb_remote.h"

namespace emu {

// The Cortex-M0+'s debug unit: four breakpoint comparators, two watchpoint comparators (DWT).
constexpr size_t kHardwareBreakpoints = 4;
constexpr size_t kWatchpoints = 2;

// Virtual time of one slice of a resumed run: between slices the server looks for a Ctrl-C. An
// idle image skips through a slice in microseconds, a busy one in a few tens of milliseconds.
constexpr double kGdbSliceSeconds = 0.005;

// How virtual time passes while gdb lets the image run: the emulator alone up to a time, or a
// whole run of the runner, whose world, scenario and outputs go on as the image runs.
struct GdbDriver {
  // Lets one slice of virtual time pass (or less: up to a breakpoint); returns the stop that cut
  // it short, or a time_limit stop when the slice ran out.
  std::function<Stop()> run_slice;
  // Called after a single instruction has executed (virtual time has passed).
  std::function<void()> stepped;
  // Whether the run is over: no more time may pass.
  std::function<bool()> ended;
  // The chip's reset (the emulator's, or the whole simulator's with its engine); the core is at
  // its reset vector after it.
  std::function<void()> reset;
};

class EmulatorGdbTarget final : public sim::gdb::Target {
 public:
  // The image may run until `end_seconds` of virtual time since reset; there it has ended.
  EmulatorGdbTarget(Emulator& emulator, double end_seconds);
  // Time passes as `driver` lets it.
  EmulatorGdbTarget(Emulator& emulator, GdbDriver driver)
      : emulator_(emulator), driver_(std::move(driver)) {}

  uint32_t read_register(int n) override;
  void write_register(int n, uint32_t value) override;
  bool read_memory(uint32_t address, uint8_t* out, size_t length) override;
  bool write_memory(uint32_t address, const uint8_t* in, size_t length) override;
  sim::gdb::StopReason step() override;
  sim::gdb::StopReason resume(const std::function<bool()>& interrupt_requested) override;
  void set_breakpoint(uint32_t address, bool on) override;
  size_t hardware_breakpoints() const override { return kHardwareBreakpoints; }
  size_t watchpoints() const override { return kWatchpoints; }
  bool set_watchpoint(sim::gdb::WatchKind kind, uint32_t address, uint32_t length,
                      bool on) override;
  sim::gdb::WatchStop watch_stop() override;
  std::vector<sim::gdb::MemoryRegion> memory_map() override;
  bool erase_flash(uint32_t address, uint32_t length) override;
  void flash_done() override {}  // each write dropped the translations of the code it changed
  std::string reset() override;

  // Why the image last stopped (the end of the session's run is reported from it).
  const Stop& last_stop() const { return last_; }

 private:
  sim::gdb::StopReason reason(const Stop& stop);

  Emulator& emulator_;
  GdbDriver driver_;
  Stop last_{StopKind::step, "", 0};
};

}  // namespace emu
