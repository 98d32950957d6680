#include "host_engine.h"

#include "chip.h"
#include "firmware_ram.h"
#include "models.h"
#include "resident.h"
#include "simulator.h"
#include "startup.h"

namespace sim {

HostEngine::HostEngine(Chip& chip)
    : chip_(chip), stops_(chip), core_(chip, tokens_), time_(chip, core_, stops_) {
  install_resident_component(chip.flash(), tokens_);
}

HostEngine& HostEngine::current() {
  auto* engine = dynamic_cast<HostEngine*>(&Simulator::current().engine());
  if (engine == nullptr) {
    throw Error("firmware code ran on the host while the current simulator has another engine");
  }
  return *engine;
}

void HostEngine::reset() {
  restore_firmware_ram();
  core_.reset();
  stops_.reset();
  log_.reset();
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
  const uint32_t value = chip_.read(address, width);
  log_.record(false, address, width, value, chip_.cycles());
  time_.spend(chip_.access_cost(address));
  return value;
}

void HostEngine::write(uint32_t address, unsigned width, uint32_t value) {
  stops_.check();
  chip_.write(address, width, value);
  log_.record(true, address, width, value, chip_.cycles());
  time_.spend(chip_.access_cost(address));
}

// Interrupts that waited while PRIMASK was set are taken as soon as it clears.
void HostEngine::set_primask(bool primask) {
  core_.set_primask(primask);
  if (!primask) core_.take_interrupts();
}

void HostEngine::poll(PollKind kind) {
  if (kind == PollKind::fault_loop) {
    stops_.fault_loop_pass();
  } else {
    stops_.foreground_pass();
  }
  time_.spend(kPollCycles);
}

}  // namespace sim
