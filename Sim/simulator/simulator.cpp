#include "simulator.h"

#include "host_engine.h"

namespace sim {

Simulator* Simulator::current_ = nullptr;

// What an engine that does not run the firmware as a program, or has no hooks, answers.
void Engine::run_firmware_until(double) {
  throw Error("this engine does not run the firmware as a pausing program");
}
void Engine::set_exception_listener(ExceptionListener) {
  throw Error("this engine has no exception listener");
}
bool Engine::read_global(const std::string&, void*, size_t) { return false; }
bool Engine::write_global(const std::string&, const void*, size_t) { return false; }

Simulator::Simulator(const EngineFactory& engine_factory, const BoardSetup& board_setup)
    : chip_(std::make_unique<Chip>()),
      board_(std::make_unique<Board>(*chip_)),
      engine_(engine_factory(*chip_)) {
  board_setup(*board_);
  reset();
}

Simulator::~Simulator() {
  engine_->end_firmware();
  if (current_ == this) current_ = nullptr;
}

std::unique_ptr<Engine> Simulator::host_engine(Chip& chip) {
  return std::make_unique<HostEngine>(chip);
}

void Simulator::reset() {
  engine_->end_firmware();
  chip_->reset();
  engine_->reset();
  board_->power_on();
  for (auto& [id, fn] : reset_hooks_) fn();
}

std::string Simulator::boot(double seconds) {
  reset();
  engine_->set_time_limit(seconds);
  return engine_->boot();
}

int Simulator::add_reset_hook(std::function<void()> fn) {
  reset_hooks_.emplace_back(next_hook_id_, std::move(fn));
  return next_hook_id_++;
}

void Simulator::remove_reset_hook(int id) {
  std::erase_if(reset_hooks_, [id](const auto& hook) { return hook.first == id; });
}

// The process's own simulator lives until the process ends: objects of other units may still
// reach it while they are destroyed.
Simulator& Simulator::own() {
  static Simulator* const own = new Simulator();
  return *own;
}

namespace {

// Made before main, so before any firmware code runs: its power-on reset finds the firmware's
// variables as the program started with them, and no later first use resets them under a test.
[[maybe_unused]] const Simulator& own_made_at_start = Simulator::current();

}  // namespace

Simulator::Scope::Scope(Simulator& simulator) : previous_(current_) { current_ = &simulator; }

Simulator::Scope::~Scope() { current_ = previous_; }

}  // namespace sim
