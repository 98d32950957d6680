// The test surface of sim.h and sim_probe.h: each call reaches the current simulator's chip or
// engine.
#include <memory>
#include <string>
#include <utility>

#include "host_engine.h"
#include "models.h"
#include "sim.h"
#include "sim_probe.h"
#include "surface.h"

namespace sim {

namespace {

// Forwards the general test calls to the current simulator: running the firmware, its globals,
// exceptions and access log go to the engine, while pins, converters, timers and flash go to the
// chip's models. Pin levels and UART input are applied through on_board. Pin, channel and sector
// arguments are mostly checked here first, and the error names the call that was misused. The hook
// and observer objects differ from the plain calls: they stay tied to the simulator that was
// current when they were made.
Engine& engine() { return Simulator::current().engine(); }

void check_pin(int pin, const char* what) {
  if (pin < 0 || pin >= Pins::kCount) throw Error(std::string(what) + ": no such pin");
}

// Checks the number before the chip is asked for the model; `what` is the public call's name, put
// in front of the message.
UartModel& uart_model(int uart, const char* what) {
  if (uart < 0 || uart > 2) throw Error(std::string(what) + ": no such UART");
  return current_chip().uart(uart);
}

FtmModel& ftm_model(int module, const char* what) {
  if (module < 0 || module > 2) throw Error(std::string(what) + ": no such FTM module");
  return current_chip().ftm(module);
}

void check_adc_channel(int channel, const char* what) {
  // The top channel number is refused although it lies below kChannels, so the highest input a
  // test can set is kChannels - 2.
  if (channel < 0 || channel >= AdcModel::kChannels - 1) {  // 31 switches the converter off
    throw Error(std::string(what) + ": no such ADC channel");
  }
}

void check_adc_value(uint16_t value, const char* what) {
  if (value > 0xFFF) throw Error(std::string(what) + ": more than 12 bits");
}

}  // namespace

// ---- sim.h --------------------------------------------------------------------------------

void reset() { Simulator::current().reset(); }

void pin_input(int pin, int level) {
  check_pin(pin, "pin_input");
  // Any nonzero level counts as high, so the pin model sees only 0 or 1.
  on_board([&] { current_chip().pins().drive(pin, level != 0 ? 1 : 0); });
}

int pin_output(int pin) {
  check_pin(pin, "pin_output");
  return current_chip().pin_driven(pin);
}

std::string uart_take(int uart) {
  UartModel& model = uart_model(uart, "uart_take");
  // Characters the UART finishes sending up to the present have to be in the model before they are
  // taken.
  current_chip().sync();
  return model.take_sent();
}

void uart_give(int uart, const std::string& bytes) {
  UartModel& model = uart_model(uart, "uart_give");
  on_board([&] { model.give(bytes); });
}

void run_ms(double ms) { engine().run_for(ms / 1000.0); }

// Asks the host engine directly, not the current simulator's Engine as the other calls do.
Halt catch_halt(const std::function<void()>& fn) { return HostEngine::current().catch_halt(fn); }

void run_firmware_ms(double ms) {
  Engine& e = engine();
  // The engine takes a point in virtual time, not a length, so the duration is added to the
  // present: at 2.0 s, 500 ms runs until 2.5 s.
  e.run_firmware_until(current_chip().seconds() + ms / 1000.0);
}

std::string firmware_stopped() { return engine().firmware_stopped(); }

void on_exception_return(ExceptionListener fn) { engine().set_exception_listener(std::move(fn)); }

uint64_t pit_lost_ticks(int channel) {
  if (channel < 0 || channel > 1) throw Error("pit_lost_ticks: no such PIT channel");
  current_chip().sync();
  return current_chip().pit().lost_ticks(channel);
}

bool read_global(const std::string& name, void* out, size_t bytes) {
  return engine().read_global(name, out, bytes);
}

bool write_global(const std::string& name, const void* in, size_t bytes) {
  return engine().write_global(name, in, bytes);
}

// Always throws. The message covers both an unknown name and a size that does not match.
void global_missing(const std::string& name) {
  throw Error("no firmware global " + name + " of that size");
}

void adc_set(int channel, uint16_t raw12) {
  check_adc_channel(channel, "adc_set");
  check_adc_value(raw12, "adc_set");
  current_chip().adc().set_input(channel, raw12);
}

void adc_queue(int channel, std::vector<uint16_t> results) {
  check_adc_channel(channel, "adc_queue");
  // The whole list is checked before anything is queued, so one value above 0xFFF leaves the queue
  // as it was.
  for (uint16_t r : results) check_adc_value(r, "adc_queue");
  current_chip().adc().queue(channel, results);
}

uint32_t ftm_duty_counts(int module, int channel) {
  FtmModel& ftm = ftm_model(module, "ftm_duty_counts");
  // The channel limit comes from the module itself, so the module has to be checked and fetched
  // first.
  if (channel < 0 || channel >= ftm.channels()) throw Error("ftm_duty_counts: no such channel");
  return ftm.pwm_duty_counts(channel);
}

uint32_t ftm_period_counts(int module) {
  return ftm_model(module, "ftm_period_counts").period_counts();
}

void pin_pulses(int pin, uint32_t pulses) {
  check_pin(pin, "pin_pulses");
  on_board([&] {
    Pins& pins = current_chip().pins();
    // Starting low makes the first pulse a real rising edge even if the pin was high. Two pulses
    // drive 0, 1, 0, 1, 0: one rising and one falling edge each, with the pin left low. Zero
    // pulses still drive it low.
    pins.drive(pin, 0);
    for (uint32_t i = 0; i < pulses; ++i) {
      pins.drive(pin, 1);
      pins.drive(pin, 0);
    }
  });
}

void ftm_pulses(int module, uint32_t edges) {
  const int pin = ftm_model(module, "ftm_pulses").selected_clock_pin();
  // With no external clock pin selected the call does nothing. Otherwise each edge asked for
  // becomes one full pulse on that pin, so `edges` counts rising edges.
  if (pin != kNoPin) pin_pulses(pin, edges);
}

void flash_cut_after(int operations) { current_chip().ftmre().cut_after(operations); }

// ---- sim_probe.h --------------------------------------------------------------------------

uint64_t now_cycles() { return current_chip().cycles(); }
double now_seconds() { return current_chip().seconds(); }
double bus_hz() { return current_chip().clocks().bus; }
double core_hz() { return current_chip().clocks().core; }
double timer_hz() { return current_chip().clocks().timer; }
void set_time_limit(double seconds) { engine().set_time_limit(seconds); }
void set_pass_limit(uint64_t passes) { engine().set_pass_limit(passes); }
uint64_t foreground_passes() { return engine().foreground_passes(); }

uint32_t peek(uint32_t address, unsigned width) { return current_chip().peek(address, width); }
void poke(uint32_t address, unsigned width, uint32_t value) {
  current_chip().poke(address, width, value);
}

void log_start() { engine().log_start(); }
std::vector<Access> log_take() { return engine().log_take(); }
void log_stop() { engine().log_stop(); }
std::string register_name(uint32_t address, unsigned width) {
  return current_chip().register_name(address, width);
}

bool primask() { return engine().primask(); }
std::vector<int> active_exceptions() { return engine().active_exceptions(); }
bool irq_pending(int irq) {
  // pending() is asked by exception number, which counts the core's own exceptions first, so IRQ 3
  // is asked as kFirstIrq + 3. enabled() below takes the plain IRQ number.
  return current_chip().interrupts().pending(Interrupts::kFirstIrq + irq);
}
bool irq_enabled(int irq) { return current_chip().interrupts().enabled(irq); }
uint64_t exceptions_taken(int exception) { return engine().exceptions_taken(exception); }

// Keeps the simulator it registered with, so the destructor removes the id there even if another
// simulator is current by then. Ids are counted per simulator, so the same id elsewhere could be
// another hook. The simulator must outlive this object.
ResetHook::ResetHook(std::function<void()> fn)
    : simulator_(&Simulator::current()), id_(simulator_->add_reset_hook(std::move(fn))) {}
ResetHook::~ResetHook() { simulator_->remove_reset_hook(id_); }

// Holds on to the pins it observes for the same reason, and that chip must outlive the observer.
PinObserver::PinObserver(std::function<void(int, int)> fn)
    : pins_(&current_chip().pins()), id_(pins_->add_observer(std::move(fn))) {}
PinObserver::~PinObserver() { pins_->remove_observer(id_); }

struct TimedCall::Part : ClockedPart {
  Part(Chip& on, uint64_t when, std::function<void()> call)
      : chip(on), at(when), fn(std::move(call)) {}
  void advance(uint64_t) override {
    if (fn && chip.cycles() >= at) std::exchange(fn, nullptr)();
  }
  uint64_t cycles_to_event() const override {
    if (!fn) return kNoEvent;
    return at > chip.cycles() ? at - chip.cycles() : 1;
  }
  Chip& chip;
  uint64_t at;
  std::function<void()> fn;
};

TimedCall::TimedCall(uint64_t at, std::function<void()> fn)
    : part_(std::make_unique<Part>(current_chip(), at, std::move(fn))) {
  part_->chip.add_clocked(*part_);
}

TimedCall::~TimedCall() { part_->chip.remove_clocked(*part_); }

bool TimedCall::done() const { return !part_->fn; }

void set_crystal_hz(double hz) { current_chip().crystal_hz = hz; }

void uart_sink(int uart, std::function<void(char)> fn) {
  uart_model(uart, "uart_sink").set_sink(std::move(fn));
}

std::string boot(double seconds) { return Simulator::current().boot(seconds); }

std::vector<FlashOperation> flash_operations() {
  current_chip().sync();
  return current_chip().ftmre().operations();
}

FlashCounts flash_counts() {
  FlashCounts counts{0, 0};
  // The conditional selects one of the two counters and the increment applies to it: an erase
  // raises `erases`, any other operation `programs`. flash_operations() has already synced the
  // chip.
  for (const auto& op : flash_operations()) ++(op.erase ? counts.erases : counts.programs);
  return counts;
}

void flash_mark() { current_chip().ftmre().mark(); }

// Both ends are included, so first == last erases one sector. The range is checked as a whole
// before the first erase, so a bad one changes nothing. The erase goes straight to the array, not
// through the flash controller.
void flash_erase_sectors(unsigned first, unsigned last) {
  if (first > last || last >= FlashModel::kSize / FlashModel::kSectorSize) {
    throw Error("flash_erase_sectors: no such sectors");
  }
  for (unsigned sector = first; sector <= last; ++sector) current_chip().flash().erase(sector);
}

bool flash_programmed(uint32_t address) {
  if (address >= FlashModel::kSize) throw Error("flash_programmed: outside the flash");
  // Asks about the 4-byte word that holds the address: 0x1006 is looked up as 0x1004.
  return current_chip().flash().programmed(address & ~3u);
}

}  // namespace sim
