// gdb's view of the emulated core: its registers in the Cortex-M target description's numbering,
// memory as a debug probe reaches it, and runs in slices of virtual time so that a Ctrl-C from
// gdb stops the image promptly whatever it does.
#include "gdb_target.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>

namespace emu {

namespace {

using sim::gdb::StopReason;

// The description's numbers beyond r0..pc and xpsr, which follow the core's own order.
Reg core_register(int n) {
  switch (n) {
    case sim::gdb::kMsp:
      return Reg::msp;
    case sim::gdb::kPsp:
      return Reg::psp;
    case sim::gdb::kPrimask:
      return Reg::primask;
    case sim::gdb::kControl:
      return Reg::control;
    default:
      if (n < 0 || n > sim::gdb::kXpsr) throw std::out_of_range("no such register");
      return static_cast<Reg>(n);
  }
}

}  // namespace

EmulatorGdbTarget::EmulatorGdbTarget(Emulator& emulator, double end_seconds) : emulator_(emulator) {
  driver_.run_slice = [&emulator, end_seconds] {
    return emulator.run_until(std::min(end_seconds, emulator.seconds() + kGdbSliceSeconds));
  };
  driver_.stepped = [] {};
  driver_.ended = [&emulator, end_seconds] { return emulator.seconds() >= end_seconds; };
  driver_.reset = [&emulator] { emulator.reset(); };
}

uint32_t EmulatorGdbTarget::read_register(int n) { return emulator_.reg(core_register(n)); }

void EmulatorGdbTarget::write_register(int n, uint32_t value) {
  emulator_.set_reg(core_register(n), value);
}

bool EmulatorGdbTarget::read_memory(uint32_t address, uint8_t* out, size_t length) {
  return emulator_.read_memory(address, std::span<uint8_t>(out, length));
}

bool EmulatorGdbTarget::write_memory(uint32_t address, const uint8_t* in, size_t length) {
  return emulator_.write_memory(address, std::span<const uint8_t>(in, length));
}

void EmulatorGdbTarget::set_breakpoint(uint32_t address, bool on) {
  if (on) {
    emulator_.add_breakpoint(address);
  } else {
    emulator_.remove_breakpoint(address);
  }
}

namespace {

emu::WatchKind emulator_kind(sim::gdb::WatchKind kind) {
  switch (kind) {
    case sim::gdb::WatchKind::write:
      return WatchKind::write;
    case sim::gdb::WatchKind::read:
      return WatchKind::read;
    case sim::gdb::WatchKind::access:
      break;
  }
  return WatchKind::access;
}

}  // namespace

bool EmulatorGdbTarget::set_watchpoint(sim::gdb::WatchKind kind, uint32_t address, uint32_t length,
                                       bool on) {
  if (!on) {
    emulator_.remove_watchpoint(address, length, emulator_kind(kind));
    return true;
  }
  return emulator_.add_watchpoint(address, length, emulator_kind(kind));
}

sim::gdb::WatchStop EmulatorGdbTarget::watch_stop() {
  const WatchHit& hit = emulator_.watch_hit();
  const sim::gdb::WatchKind kind = hit.kind == WatchKind::write  ? sim::gdb::WatchKind::write
                                   : hit.kind == WatchKind::read ? sim::gdb::WatchKind::read
                                                                 : sim::gdb::WatchKind::access;
  return {kind, hit.address};
}

// Flash in erase units of its sectors, SRAM, and the I/O regions, which gdb reads and writes
// like RAM (it caches none of them).
std::vector<sim::gdb::MemoryRegion> EmulatorGdbTarget::memory_map() {
  using sim::gdb::MemoryRegion;
  std::vector<MemoryRegion> map = {
      {MemoryRegion::Kind::flash, kFlashBase, kFlashSize, emulator_.flash_sector_size()},
      {MemoryRegion::Kind::ram, kSramBase, kSramSize}};
  for (const IoRegion& io : kIoRegions) map.push_back({MemoryRegion::Kind::ram, io.base, io.size});
  return map;
}

bool EmulatorGdbTarget::erase_flash(uint32_t address, uint32_t length) {
  return emulator_.erase_flash(address, length);
}

std::string EmulatorGdbTarget::reset() {
  if (driver_.ended()) return "the run has ended";
  driver_.reset();
  return {};
}

StopReason EmulatorGdbTarget::reason(const Stop& stop) {
  last_ = stop;
  switch (stop.kind) {
    case StopKind::step:
      return StopReason::stepped;
    case StopKind::breakpoint:
      return StopReason::breakpoint;
    case StopKind::watchpoint:
      return StopReason::watchpoint;
    case StopKind::predicate:
      return StopReason::interrupted;
    case StopKind::fault_hook:
    case StopKind::lockup:
      return StopReason::fault;
    case StopKind::time_limit:
      return driver_.ended() ? StopReason::exited : StopReason::interrupted;
    case StopKind::returned:
    case StopKind::pass_limit:
    case StopKind::reset_request:
      return StopReason::exited;
  }
  return StopReason::fault;
}

StopReason EmulatorGdbTarget::step() {
  if (driver_.ended()) return reason({StopKind::time_limit, "", 0});
  const StopReason r = reason(emulator_.step());
  driver_.stepped();
  return r;
}

StopReason EmulatorGdbTarget::resume(const std::function<bool()>& interrupt_requested) {
  // A breakpoint where the run resumes is passed; the slices after the first stop at any.
  emulator_.pass_breakpoint_here();
  for (;;) {
    if (driver_.ended()) return reason({StopKind::time_limit, "", emulator_.reg(Reg::pc)});
    const Stop stop = driver_.run_slice();
    if (stop.kind != StopKind::time_limit || driver_.ended()) return reason(stop);
    if (interrupt_requested()) return reason({StopKind::predicate, "Ctrl-C", stop.pc});
  }
}

}  // namespace emu
