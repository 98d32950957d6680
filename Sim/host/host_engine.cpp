#include "host_engine.h"

#include <algorithm>
#include <cstring>

#include "chip.h"
#include "firmware_ram.h"
#include "firmware_symbols.h"
#include "models.h"
#include "resident.h"
#include "simulator.h"
#include "startup.h"

namespace sim {

HostEngine::HostEngine(Chip& chip)
    : chip_(chip), stops_(chip), core_(chip, tokens_), time_(chip, core_, stops_) {
  install_resident_component(chip.flash(), tokens_);
}

HostEngine* HostEngine::cached_ = nullptr;

HostEngine::~HostEngine() {
  end_firmware();
  if (cached_ == this) cached_ = nullptr;
}

// Every register access asks for it: the last answer is kept (and forgotten when that engine
// goes), so that the usual case costs one comparison rather than a dynamic_cast.
HostEngine& HostEngine::find_current(Engine& current) {
  auto* engine = dynamic_cast<HostEngine*>(&current);
  if (engine == nullptr) {
    throw Error("firmware code ran on the host while the current simulator has another engine");
  }
  cached_ = engine;
  return *engine;
}

void HostEngine::reset() {
  end_firmware();
  restore_firmware_ram();
  core_.reset();
  stops_.reset();
  log_.reset();
  stopped_.clear();
  error_ = nullptr;
  activity_ = 0;
  activity_at_poll_ = ~uint64_t{0};
  poll_ = {};  // a poll loop's previous read does not outlive the reset
}

// On the firmware's own thread: the reset entry, until something stops it for good.
void HostEngine::firmware_main() {
  try {
    Reset_Handler();
    stopped_ = "the reset entry returned";
  } catch (const Abandoned&) {
    throw;
  } catch (const Stop& stop) {
    stopped_ = stop.what();
  } catch (const std::exception& e) {
    stopped_ = e.what();
    error_ = std::current_exception();
  } catch (...) {
    stopped_ = "an unknown exception ended the firmware";
    error_ = std::current_exception();
  }
}

// The pause time was reached on the firmware's thread: hand control back to the caller with the
// time limit it had, and wait for the next call.
void HostEngine::pause_here() {
  if (!firmware_.on_firmware_thread()) return;
  stops_.set_time_limit(saved_time_limit_);
  firmware_.yield();
}

void HostEngine::run_firmware_until(double seconds) {
  if (!stopped_.empty()) return;
  if (!firmware_.started()) firmware_.start([this] { firmware_main(); });
  saved_time_limit_ = stops_.time_limit();
  stops_.set_time_limit(std::max(saved_time_limit_, seconds + kDefaultTimeLimit));
  stops_.set_pause(seconds, [this] { pause_here(); });
  firmware_.resume();
  stops_.clear_pause();
  if (firmware_.finished()) {
    stops_.set_time_limit(saved_time_limit_);
    firmware_.end();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }
}

void HostEngine::end_firmware() {
  stops_.clear_pause();
  firmware_.end();
}

std::string HostEngine::boot() {
  try {
    Reset_Handler();
  } catch (const Stop& stop) {
    return stop.what();
  }
}

void HostEngine::run_for(double seconds) { time_.run_for(seconds); }

uint32_t HostEngine::read(uint32_t address, unsigned width) {
  stops_.check();
  ++activity_;
  const uint32_t value = chip_.read(address, width);
  log_.record(false, address, width, value, chip_.cycles());
  time_.spend(chip_.access_cost(address));
  return value;
}

// A poll loop's read. When the loop read the same register just before (nothing else happened
// since: no access, no exception, no time) and got the same value, it went on after that value
// and will after every read that returns it again: until the register can change, at the
// model's next event or the next stop or pause, the reads would all return it. Those reads are
// made here in one step, each at the cycle the loop would make it, and taken from the loop's
// count (leaving one for the loop's own step); the time they take then runs through the event
// as the last of them would.
uint32_t HostEngine::poll_read(uint32_t address, unsigned width, uint32_t* left) {
  const bool again = poll_.address == address && poll_.cycle == chip_.cycles() &&
                     poll_.activity == activity_ && poll_.taken == core_.taken_total();
  const uint64_t syncs = chip_.syncs();
  const uint64_t taken = core_.taken_total();
  const uint32_t value = read(address, width);
  const uint64_t cost = chip_.access_cost(address);
  if (again && value == poll_.value && cost > 0 && chip_.syncs() == syncs &&
      core_.taken_total() == taken && (left == nullptr || *left > 1)) {
    const uint64_t quiet = std::min(chip_.cycles_to_event(), stops_.cycles_to_limit());
    uint64_t reads = (quiet + cost - 1) / cost;  // those that begin before the change
    if (left != nullptr) reads = std::min<uint64_t>(reads, *left - 1);
    const uint64_t first = chip_.cycles();
    for (uint64_t r = 0; r < reads && log_.on(); ++r) {
      log_.record(false, address, width, value, first + r * cost);
    }
    activity_ += reads;
    if (left != nullptr) *left -= static_cast<uint32_t>(reads);
    time_.spend(reads * cost);
  }
  poll_ = {address, value, chip_.cycles(), activity_, core_.taken_total()};
  return value;
}

void HostEngine::write(uint32_t address, unsigned width, uint32_t value) {
  stops_.check();
  ++activity_;
  chip_.write(address, width, value);
  log_.record(true, address, width, value, chip_.cycles());
  time_.spend(chip_.access_cost(address));
}

// Interrupts that waited while PRIMASK was set are taken as soon as it clears.
void HostEngine::set_primask(bool primask) {
  ++activity_;
  core_.set_primask(primask);
  if (!primask) core_.take_interrupts();
}

void HostEngine::poll(PollKind kind) {
  if (kind == PollKind::fault_loop) {
    stops_.fault_loop_pass();
  } else {
    stops_.foreground_pass();
  }
  const uint64_t activity = activity_ + core_.taken_total();
  uint64_t cycles = kPollCycles;
  if (activity == activity_at_poll_) {
    cycles = std::max(cycles,
                      std::min({chip_.cycles_to_event(), stops_.cycles_to_limit(), kMaxPollJump}));
  }
  activity_at_poll_ = activity;
  time_.spend(cycles);
}

bool HostEngine::read_global(const std::string& name, void* out, size_t bytes) {
  const FirmwareSymbol* symbol = find_firmware_symbol(name);
  if (symbol == nullptr || bytes > symbol->size) return false;
  std::memcpy(out, symbol->address, bytes);
  return true;
}

bool HostEngine::write_global(const std::string& name, const void* in, size_t bytes) {
  const FirmwareSymbol* symbol = find_firmware_symbol(name);
  if (symbol == nullptr || bytes > symbol->size) return false;
  std::memcpy(symbol->address, in, bytes);
  return true;
}

}  // namespace sim
