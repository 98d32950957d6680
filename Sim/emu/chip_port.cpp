// The emulator's one connection to the simulator's insides: the chip's models (Sim/chip), the
// board's devices and the test surface that sets their inputs (Sim/board, sim.h), and the
// Simulator and Engine classes (Sim/simulator). Nothing else under Sim/emu includes them.
#include "chip_port.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "chip.h"
#include "emulator.h"
#include "engine.h"
#include "interrupts.h"
#include "models.h"
#include "sim.h"
#include "sim_probe.h"
#include "simulator.h"

namespace emu {

namespace {

// ---- The port -----------------------------------------------------------------------------

class SimulatorPort final : public ChipPort {
 public:
  // The chip is borrowed and must outlive the port. simulator_ stays null until attach, because
  // the engine that holds this port is made while the Simulator is still being constructed.
  explicit SimulatorPort(sim::Chip& chip) : chip_(chip) {}
  // The simulator whose board the port reaches (set once the simulator is made).
  void attach(sim::Simulator& simulator) { simulator_ = &simulator; }

  void reset() override {
    chip_.reset();
    // The board powers on after the chip is reset. Before attach there is no board to reach, and
    // only the chip is reset.
    if (simulator_ != nullptr) simulator_->board().power_on();
  }

  uint32_t read(uint32_t address, unsigned width) override { return chip_.read(address, width); }
  void write(uint32_t address, unsigned width, uint32_t value) override {
    chip_.write(address, width, value);
  }
  uint32_t peek(uint32_t address, unsigned width) override { return chip_.peek(address, width); }
  void poke(uint32_t address, unsigned width, uint32_t value) override {
    chip_.poke(address, width, value);
  }
  unsigned access_cost(uint32_t address) const override { return chip_.access_cost(address); }

  void advance(uint64_t bus_cycles) override { chip_.advance(bus_cycles); }
  uint64_t cycles() const override { return chip_.cycles(); }
  uint64_t cycles_to_event() const override { return chip_.cycles_to_event(); }
  uint64_t cycles_to_interrupting_event() override { return chip_.cycles_to_interrupting_event(); }
  TimeState time_state() const override {
    return {chip_.cycles(), chip_.cycles_to_event(), chip_.clock_epoch()};
  }
  void sync() override { chip_.sync(); }
  double seconds() const override { return chip_.seconds(); }
  uint64_t seconds_to_cycles(double s) const override { return chip_.seconds_to_cycles(s); }
  uint64_t cycle_at_seconds(double s) const override {
    const double left = s - chip_.seconds();
    return left <= 0 ? 0 : chip_.cycles() + chip_.seconds_to_cycles(left);
  }
  ClockRates clocks() const override { return {chip_.clocks().core, chip_.clocks().bus}; }
  uint64_t clock_epoch() const override { return chip_.clock_epoch(); }
  std::string reset_request() const override { return chip_.reset_request(); }

  int next_exception(bool primask, int running_priority) const override {
    return chip_.interrupts().next(primask, running_priority);
  }
  void enter_exception(int exception) override { chip_.interrupts().enter(exception); }
  void leave_exception(int exception) override { chip_.interrupts().leave(exception); }
  int priority(int exception) const override { return chip_.interrupts().priority(exception); }
  uint64_t pending() const override {
    // SysTick and the IRQs (the NMI is not among the requests the emulator times).
    return chip_.interrupts().pending_bits() & ~(uint64_t{1} << sim::Interrupts::kNmi);
  }
  uint32_t vtor() const override { return chip_.interrupts().vtor(); }
  std::vector<TimerLosses> lost_ticks() const override {
    chip_.sync();  // a counter whose overflow no event waits for is brought up to now
    const auto entry = [](const char* timer, const sim::TickLosses& l) {
      return TimerLosses{timer, l.count, l.first_cycle, l.last_cycle};
    };
    return {
        entry("PIT0", chip_.pit().tick_losses(0)), entry("PIT1", chip_.pit().tick_losses(1)),
        entry("FTM0", chip_.ftm(0).tick_losses()), entry("FTM1", chip_.ftm(1).tick_losses()),
        entry("FTM2", chip_.ftm(2).tick_losses()), entry("SysTick", chip_.systick().tick_losses())};
  }

  // The span is the flash model's own storage, so writing through it changes the flash without an
  // erase or program command.
  std::span<uint8_t> flash() override { return chip_.flash().bytes(); }
  void erase_flash() override {
    sim::FlashModel& flash = chip_.flash();
    for (uint32_t sector = 0; sector < sim::FlashModel::kSize / sim::FlashModel::kSectorSize;
         ++sector) {
      flash.erase(sector);
    }
  }

  uint32_t flash_sector_size() const override { return sim::FlashModel::kSectorSize; }
  void erase_flash_sector(uint32_t sector) override { chip_.flash().erase(sector); }

  // The board's inputs through the test surface, aimed at this simulator for the call.
  void imu_set(const float gyro_dps[3], const float acc_g[3]) override {
    // The sim:: functions take no simulator argument; the scope makes this one current until the
    // method returns. board() throws first if nothing is attached, so the functions are never
    // reached without a target.
    sim::Simulator::Scope scope(board());
    sim::imu_set(gyro_dps, acc_g);
  }
  void adc_set(int channel, uint16_t raw12) override {
    sim::Simulator::Scope scope(board());
    sim::adc_set(channel, raw12);
  }
  std::string uart_take(int uart) override {
    sim::Simulator::Scope scope(board());
    return sim::uart_take(uart);
  }
  void uart_sink(int uart, std::function<void(char)> fn) override {
    sim::Simulator::Scope scope(board());
    sim::uart_sink(uart, std::move(fn));
  }

 private:
  sim::Simulator& board() {
    if (simulator_ == nullptr) throw EmulatorError("the chip port has no simulator yet");
    return *simulator_;
  }
  sim::Chip& chip_;
  sim::Simulator* simulator_ = nullptr;
};

// ---- The engine ---------------------------------------------------------------------------

std::string describe(const Stop& stop) {
  switch (stop.kind) {
    case StopKind::time_limit:
      return "virtual time limit reached";
    case StopKind::reset_request:
      return "chip reset: " + stop.detail;
    default:
      return std::string(to_string(stop.kind)) + (stop.detail.empty() ? "" : ": " + stop.detail);
  }
}

// Turns the emulator's stop kinds into the exception types of the simulator's interface, so
// callers can tell a time limit, a chip reset and a pass limit apart by type. Any other kind
// becomes a plain sim::Stop with its description.
[[noreturn]] void throw_stop(const Stop& stop) {
  switch (stop.kind) {
    case StopKind::time_limit:
      throw sim::TimeLimit(describe(stop));
    case StopKind::reset_request:
      throw sim::ChipReset(describe(stop));
    case StopKind::pass_limit:
      throw sim::PassLimit(describe(stop));
    default:
      throw sim::Stop(describe(stop));
  }
}

// Hands each handler's run to an exception listener, in bus cycles: the emulator's observer.
class ListenerObserver final : public Observer {
 public:
  explicit ListenerObserver(const Emulator& emulator) : emulator_(emulator) {}
  bool watches_blocks() const override { return false; }
  void set(sim::ExceptionListener listener) {
    listener_ = std::move(listener);
    running_.clear();
  }
  void clear() { running_.clear(); }

  void exception_entered(int exception, uint64_t taken, uint64_t requested, bool masked_wait,
                         unsigned cycles) override {
    (void)masked_wait, (void)cycles;
    // Handlers nest, so the innermost is at the back. The last field, the return time, stays 0
    // until exception_returned fills it in.
    running_.push_back(
        {exception, emulator_.bus_cycle_of(requested), emulator_.bus_cycle_of(taken), 0});
  }
  void exception_returned(int exception, uint64_t at, unsigned cycles) override {
    (void)cycles;
    // A handler entered before recording began has no entry here, and its return is ignored.
    if (running_.empty() || running_.back().exception != exception) return;
    sim::ExceptionTiming timing = running_.back();
    running_.pop_back();
    timing.returned = emulator_.bus_cycle_of(at);
    if (listener_) listener_(timing);
  }

 private:
  const Emulator& emulator_;
  sim::ExceptionListener listener_;
  std::vector<sim::ExceptionTiming> running_;
};

// The emulator's one observer slot shared by everyone who watches a run: the exception listener
// of the runner's hooks, the report's recorder, a profile. Empty, the slot stays empty, so that a
// run nobody watches pays nothing per block.
class ObserverFan final : public Observer {
 public:
  void add(Observer* o) {
    list_.push_back(o);
    if (o->watches_blocks()) blocks_.push_back(o);
  }
  void remove(Observer* o) {
    std::erase(list_, o);
    std::erase(blocks_, o);
  }
  bool empty() const { return list_.empty(); }
  bool watches_blocks() const override { return !blocks_.empty(); }

  void block(uint32_t address, uint32_t end, Flow flow, uint32_t next, uint64_t cycles,
             uint64_t io_cycles, unsigned io_accesses) override {
    for (Observer* o : blocks_) o->block(address, end, flow, next, cycles, io_cycles, io_accesses);
  }
  void idle(uint32_t address, uint64_t cycles) override {
    for (Observer* o : blocks_) o->idle(address, cycles);
  }
  void exception_entered(int exception, uint64_t taken, uint64_t requested, bool masked_wait,
                         unsigned cycles) override {
    for (Observer* o : list_)
      o->exception_entered(exception, taken, requested, masked_wait, cycles);
  }
  void exception_returned(int exception, uint64_t at, unsigned cycles) override {
    for (Observer* o : list_) o->exception_returned(exception, at, cycles);
  }

 private:
  std::vector<Observer*> list_;
  std::vector<Observer*> blocks_;  // those of list_ that watch blocks
};

class EmulatorEngine final : public sim::Engine {
 public:
  EmulatorEngine(sim::Chip& chip, const EmulatorConfig& config)
      : port_(chip), emulator_(port_, config), observer_(emulator_) {}

  SimulatorPort& port() { return port_; }
  Emulator& emulator() { return emulator_; }

  // The chip's models have been reset by the simulator; the core's own power-on.
  void reset() override {
    // Clearing stopped_ and fault_looping_ lets run_firmware_until execute the image again after
    // an earlier stop or fault. The time limit also returns to its default, so a custom one must
    // be set after the reset.
    emulator_.reset_core();
    time_limit_ = sim::kDefaultTimeLimit;
    stopped_.clear();
    fault_looping_ = false;
    observer_.clear();
  }
  // Runs up to the absolute time in time_limit_. Reaching it is described like any other stop and
  // is not thrown.
  std::string boot() override { return describe(emulator_.run_until(time_limit_)); }
  void run_for(double seconds) override {
    const double end = emulator_.seconds() + seconds;
    // The limit is only ever raised here: with a limit of 5 s and the clock at 4 s, running for 3
    // s moves it to 7 s, while running for 0.5 s leaves it at 5 s.
    time_limit_ = std::max(time_limit_, end);
    const Stop stop = emulator_.run_until(end);
    // The time limit is how a complete run ends, so every other kind is an early stop.
    if (stop.kind != StopKind::time_limit) throw_stop(stop);
  }

  bool primask() const override { return (emulator_.reg(Reg::primask) & 1u) != 0; }
  std::vector<int> active_exceptions() const override { return emulator_.active_exceptions(); }
  uint64_t exceptions_taken(int exception) const override {
    return emulator_.exceptions_taken(exception);
  }

  void set_time_limit(double seconds) override { time_limit_ = seconds; }
  void set_pass_limit(uint64_t passes) override { emulator_.set_pass_limit(passes); }
  uint64_t foreground_passes() const override { return emulator_.idle_passes(); }

  void log_start() override { emulator_.log_start(); }
  std::vector<sim::Access> log_take() override {
    std::vector<sim::Access> out;
    for (const IoAccess& a : emulator_.log_take()) {
      out.push_back({a.write, a.address, a.width, a.value, a.bus_cycle});
    }
    return out;
  }
  void log_stop() override { emulator_.log_stop(); }

  // The image runs from where it is: Emulator::run_until pauses by itself at the time asked.
  // Once it has entered a fault hook the emulator stops it; the hook would loop for ever, so
  // from then on only the models' time passes (what the hook sent still goes out).
  void run_firmware_until(double seconds) override {
    if (!stopped_.empty() || seconds <= emulator_.seconds()) return;
    if (!fault_looping_) {
      time_limit_ = std::max(time_limit_, seconds);
      const Stop stop = emulator_.run_until(seconds);
      if (stop.kind == StopKind::time_limit) return;
      // A debugger's stop pauses the firmware short of the time asked; the next call goes on.
      if (stop.kind == StopKind::breakpoint || stop.kind == StopKind::watchpoint ||
          stop.kind == StopKind::predicate) {
        debug_stop_ = stop;
        return;
      }
      if (stop.kind != StopKind::fault_hook) {
        stopped_ = describe(stop);
        return;
      }
      debug_stop_ = stop;
      fault_looping_ = true;
    }
    const double left = seconds - port_.seconds();
    if (left > 0) port_.advance(std::max<uint64_t>(1, port_.seconds_to_cycles(left)));
    port_.sync();
  }
  std::string firmware_stopped() const override { return stopped_; }

  void set_exception_listener(sim::ExceptionListener listener) override {
    const bool any = static_cast<bool>(listener);
    observer_.set(std::move(listener));
    remove_observer(&observer_);
    if (any) add_observer(&observer_);
  }
  void add_observer(Observer* o) {
    fan_.add(o);
    emulator_.set_observer(&fan_);
  }
  void remove_observer(Observer* o) {
    fan_.remove(o);
    emulator_.set_observer(fan_.empty() ? nullptr : &fan_);
  }
  // The stop that last paused the firmware run by run_firmware_until without ending it: a
  // breakpoint or watchpoint, a debugger's stop predicate, the entry of a fault hook. Taken once.
  std::optional<Stop> take_debug_stop() { return std::exchange(debug_stop_, std::nullopt); }

  bool read_global(const std::string& name, void* out, size_t bytes) override {
    // A failed lookup returns false before any memory is touched.
    const ElfSymbol* symbol = global_symbol(name, bytes);
    return symbol != nullptr &&
           emulator_.read_memory(symbol->address, {static_cast<uint8_t*>(out), bytes});
  }
  bool write_global(const std::string& name, const void* in, size_t bytes) override {
    const ElfSymbol* symbol = global_symbol(name, bytes);
    return symbol != nullptr &&
           emulator_.write_memory(symbol->address, {static_cast<const uint8_t*>(in), bytes});
  }

 private:
  // A data object of the loaded image of at least `bytes` bytes, or nullptr.
  const ElfSymbol* global_symbol(const std::string& name, size_t bytes) const {
    const ElfImage* image = emulator_.loaded_image();
    if (image == nullptr) return nullptr;
    const ElfSymbol* symbol = image->find(name);
    // A larger object is accepted and only its first bytes are used; asking for 8 bytes of a
    // 4-byte global is refused.
    if (symbol == nullptr || symbol->function || symbol->size < bytes) return nullptr;
    return symbol;
  }

  SimulatorPort port_;
  Emulator emulator_;
  ListenerObserver observer_;
  ObserverFan fan_;
  std::optional<Stop> debug_stop_;
  double time_limit_ = sim::kDefaultTimeLimit;
  std::string stopped_;
  bool fault_looping_ = false;
};

// The engine of a simulator that EmulatedSimulator made.
EmulatorEngine& engine_of(sim::Simulator& simulator) {
  return static_cast<EmulatorEngine&>(simulator.engine());
}

}  // namespace

// Gives out the engine as its interface, since EmulatorEngine is private to this file.
std::unique_ptr<sim::Engine> make_emulator_engine(sim::Chip& chip, const EmulatorConfig& config) {
  return std::make_unique<EmulatorEngine>(chip, config);
}

EmulatedSimulator::EmulatedSimulator(const EmulatorConfig& config, const BoardSetup& board_setup)
    : simulator_(std::make_unique<sim::Simulator>(
          [&config](sim::Chip& chip) { return make_emulator_engine(chip, config); }, board_setup)) {
  // The factory above makes exactly this type, so the cast holds; with another engine type it
  // would throw std::bad_cast.
  auto& engine = dynamic_cast<EmulatorEngine&>(simulator_->engine());
  // Has to wait until the Simulator exists; until then the port's board inputs throw.
  engine.port().attach(*simulator_);
  // Both pointers lead into the engine that simulator_ keeps, so they are valid only as long as it
  // is and must not be deleted.
  emulator_ = &engine.emulator();
  port_ = &engine.port();
}

// Deleting through std::unique_ptr needs the complete sim::Simulator type, which the includes of
// this file provide.
EmulatedSimulator::~EmulatedSimulator() = default;

void EmulatedSimulator::add_observer(Observer* observer) {
  engine_of(*simulator_).add_observer(observer);
}

void EmulatedSimulator::remove_observer(Observer* observer) {
  engine_of(*simulator_).remove_observer(observer);
}

std::optional<Stop> EmulatedSimulator::take_debug_stop() {
  return engine_of(*simulator_).take_debug_stop();
}

void EmulatedSimulator::on_board(const std::function<void()>& fn) {
  // The scope ends when fn returns or throws, so this simulator does not stay the current one by
  // accident.
  sim::Simulator::Scope scope(*simulator_);
  fn();
}

}  // namespace emu
