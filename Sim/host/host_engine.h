// The host engine: the firmware's units, compiled for the host, run natively in this process
// against the simulator's chip. Every register access of the register-access layer arrives here
// (entry_points.cpp), costs virtual bus cycles, and is followed by the delivery of a due
// interrupt to its handler, as on the chip after the instruction that made it due. Loops that
// only wait on memory call poll points; a firmware that never returns is stopped by throwing a
// Stop through it.
//
// The process has one copy of the firmware's globals: every host engine shares them, and the
// reset of any of them puts them back to the chip's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "access_log.h"
#include "core.h"
#include "engine.h"
#include "firmware_thread.h"
#include "pointer_tokens.h"
#include "reg_access.h"
#include "sim.h"
#include "simulator.h"
#include "stop_rules.h"
#include "virtual_time.h"

namespace sim {

class Chip;

class HostEngine final : public Engine {
 public:
  // Installs the host's resident component in the chip's flash.
  explicit HostEngine(Chip& chip);
  ~HostEngine() override;
  HostEngine(const HostEngine&) = delete;
  HostEngine& operator=(const HostEngine&) = delete;
  // The engine of the current simulator; sim::Error when that is not a host engine.
  static HostEngine& current() {
    Engine& engine = Simulator::current().engine();
    if (&engine == cached_) return *cached_;
    return find_current(engine);
  }

  void reset() override;
  std::string boot() override;
  void run_for(double seconds) override;
  bool primask() const override { return core_.primask(); }
  std::vector<int> active_exceptions() const override { return core_.active(); }
  uint64_t exceptions_taken(int exception) const override { return core_.taken(exception); }
  void set_time_limit(double seconds) override { stops_.set_time_limit(seconds); }
  void set_pass_limit(uint64_t passes) override { stops_.set_pass_limit(passes); }
  uint64_t foreground_passes() const override { return stops_.passes(); }
  void log_start() override { log_.start(); }
  std::vector<Access> log_take() override { return log_.take(); }
  void log_stop() override { log_.stop(); }
  void run_firmware_until(double seconds) override;
  std::string firmware_stopped() const override { return stopped_; }
  void end_firmware() override;
  void set_exception_listener(ExceptionListener listener) override {
    core_.set_listener(std::move(listener));
  }
  bool read_global(const std::string& name, void* out, size_t bytes) override;
  bool write_global(const std::string& name, const void* in, size_t bytes) override;

  // What the register-access layer's entry points ask for.
  uint32_t read(uint32_t address, unsigned width);
  void write(uint32_t address, unsigned width, uint32_t value);
  // A read of a poll loop (Reg::poll_read); `left` the loop's count of reads to go, or null.
  uint32_t poll_read(uint32_t address, unsigned width, uint32_t* left);
  void set_primask(bool primask);
  void poll(PollKind kind);
  void delay_core_cycles(uint32_t core_cycles) { time_.delay_core_cycles(core_cycles); }
  PointerTokens& tokens() { return tokens_; }

  // Runs host code of the firmware; a fault hook's loop halts it (sim::catch_halt).
  Halt catch_halt(const std::function<void()>& fn) { return stops_.catch_halt(fn); }

  // One pass of a loop that waits on memory. A pass after which nothing happened since the
  // previous poll point (no register access, no PRIMASK change, no exception taken) cannot see
  // anything new until the models' next event: time jumps there (or to the pause or the time
  // limit), by at most kMaxPollJump cycles, in one step; the jump counts as one pass towards the
  // pass limit, so that a pass limit still bounds the time an idle loop runs.
  static constexpr uint64_t kPollCycles = 8;
  static constexpr uint64_t kMaxPollJump = uint64_t{1} << 16;

 private:
  void firmware_main();
  void pause_here();

  Chip& chip_;
  PointerTokens tokens_;
  StopRules stops_;
  CoreState core_;
  VirtualTime time_;
  AccessLog log_;
  // The firmware of run_firmware_until: its thread, why it stopped for good, an error of the
  // model to hand to the caller, and the time limit to restore when it pauses.
  FirmwareThread firmware_;
  static HostEngine* cached_;  // the engine current() found last
  static HostEngine& find_current(Engine& engine);
  std::string stopped_;
  std::exception_ptr error_;
  double saved_time_limit_ = kDefaultTimeLimit;
  // Register accesses and PRIMASK changes so far, and what they and the exceptions taken
  // added up to at the previous poll point (an idle pass is one that changed neither).
  uint64_t activity_ = 0;
  uint64_t activity_at_poll_ = ~uint64_t{0};
  // The previous poll loop read: its register, the value it returned, and the engine's state as
  // it returned (the cycle, the accesses, the exceptions taken), to tell the loop's next read.
  struct PollRead {
    uint32_t address = 0;
    uint32_t value = 0;
    uint64_t cycle = ~uint64_t{0};
    uint64_t activity = 0;
    uint64_t taken = 0;
  } poll_;
};

}  // namespace sim
