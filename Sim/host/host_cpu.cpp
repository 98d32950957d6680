// The host build's stand-in for the Cortex-M0+ core. Firmware code runs natively; every register
// access lands here, costs virtual bus cycles, and is followed by the delivery of a due interrupt
// to its handler in the vector table, as on the chip after the instruction that made it due.
// Loops that only wait on memory call poll points; the host stops a firmware that never returns
// by throwing a Stop exception through it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "chip.h"
#include "flash_store.h"
#include "models.h"
#include "reg_access.h"
#include "resident_services.h"
#include "sim.h"
#include "sim_probe.h"
#include "startup.h"

namespace sim {

namespace {

constexpr uint64_t kPollCycles = 8;            // one pass of a loop that waits on memory
constexpr uint64_t kExceptionEntryCycles = 8;  // stacking and vector fetch (16 core cycles)
constexpr uint64_t kExceptionExitCycles = 8;
constexpr uint32_t kTokenBase = 0x60000000u;  // no module answers there on the chip
constexpr uint32_t kTokenStep = 0x100;        // keeps tokens valid VTOR values

// Thrown by a fault hook's loop pass inside catch_halt once it has looped twice.
struct HaltCaught {};

struct CpuState {
  bool primask = false;
  std::vector<int> active;  // exception numbers of the running handlers, outermost first
  uint64_t taken[48] = {};
  double time_limit = kDefaultTimeLimit;
  uint64_t passes = 0;
  uint64_t pass_limit = 0;  // absolute pass count at which to stop; 0: none
  int halt_depth = 0;       // nesting of catch_halt
  int fault_passes = 0;
  bool in_fault_loop = false;
  bool logging = false;
  std::vector<Access> log;
};

CpuState cpu;

// Host pointers that firmware tables hold as 32-bit words.
struct Tokens {
  std::vector<uintptr_t> pointers;
  std::map<uintptr_t, uint32_t> by_pointer;
};

Tokens& tokens() {
  static Tokens t;
  return t;
}

uint32_t token_of(uintptr_t p) {
  if (p == 0) return 0;
  Tokens& t = tokens();
  auto it = t.by_pointer.find(p);
  if (it != t.by_pointer.end()) return it->second;
  const uint32_t token = kTokenBase + static_cast<uint32_t>(t.pointers.size()) * kTokenStep;
  t.pointers.push_back(p);
  t.by_pointer.emplace(p, token);
  return token;
}

uintptr_t pointer_of(uint32_t token) {
  const uint32_t index = (token - kTokenBase) / kTokenStep;
  if (token < kTokenBase || (token - kTokenBase) % kTokenStep != 0 ||
      index >= tokens().pointers.size()) {
    char what[96];
    std::snprintf(what, sizeof what, "call or table at 0x%08X: no code or table there", token);
    throw BusFault(what);
  }
  return tokens().pointers[index];
}

// The host's stand-in for the resident component in flash: its entry points at their addresses,
// written once; power-on reset keeps the flash as it is.
void install_resident_component(Chip& chip) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (uint32_t a = ENTER_TABLE_ADDR; a < ENTER_TABLE_ADDR + ENTER_TABLE_SIZE; a += 4) {
    chip.flash().poke(a, 4, 0xFFFFFFFFu);
  }
  chip.flash().poke(ENTER_PRINTF_ADDR, 4, token_of(reinterpret_cast<uintptr_t>(&resident_printf)));
  chip.flash().poke(ENTER_MEMSET_ADDR, 4, token_of(reinterpret_cast<uintptr_t>(&resident_memset)));
  chip.flash().poke(ENTER_STRLEN_ADDR, 4, token_of(reinterpret_cast<uintptr_t>(&resident_strlen)));
  chip.flash().poke(ENTER_FLASH_INIT_ADDR, 4,
                    token_of(reinterpret_cast<uintptr_t>(&resident_flash_init)));
  chip.flash().poke(ENTER_FLASH_LOAD_ADDR, 4,
                    token_of(reinterpret_cast<uintptr_t>(&resident_flash_load)));
  chip.flash().poke(ENTER_FLASH_SAVE_ADDR, 4,
                    token_of(reinterpret_cast<uintptr_t>(&resident_flash_save)));
}

struct ResetHooks {
  int next_id = 1;
  std::vector<std::pair<int, std::function<void()>>> hooks;
};

ResetHooks& reset_hooks() {
  static ResetHooks h;
  return h;
}

Chip& chip() {
  Chip& c = Chip::get();
  install_resident_component(c);
  return c;
}

std::string uart0_so_far() {
  chip().sync();
  return chip().uart(0).sent();
}

[[noreturn]] void stop_for_time() {
  char what[160];
  std::snprintf(what, sizeof what, "virtual time limit of %.3f s reached%s", cpu.time_limit,
                cpu.in_fault_loop ? " while the firmware looped in a fault hook" : "");
  std::string message = what;
  if (cpu.in_fault_loop) message += "; UART0 sent: " + uart0_so_far();
  throw TimeLimit(message);
}

// The power failed during a flash operation: the firmware stops where it is, as a fault hook's
// loop does inside catch_halt.
[[noreturn]] void stop_for_power_cut(Chip& c) {
  if (cpu.halt_depth > 0) throw HaltCaught{};
  const auto& ops = c.ftmre().operations();
  if (ops.empty()) throw PowerCut("power failed during a flash operation");
  char what[96];
  std::snprintf(what, sizeof what, "power failed during the flash %s at 0x%05X",
                ops.back().erase ? "erase" : "program", ops.back().address);
  throw PowerCut(what);
}

void check_stop() {
  Chip& c = chip();
  if (!c.reset_request().empty()) throw ChipReset("chip reset: " + c.reset_request());
  if (c.ftmre().power_failed()) stop_for_power_cut(c);
  if (c.seconds() >= cpu.time_limit) stop_for_time();
}

int running_priority(Chip& c) {
  int p = Interrupts::kThreadPriority;
  for (int e : cpu.active) p = std::min(p, c.interrupts().priority(e));
  return p;
}

const VectorEntry* vector_table(Chip& c) {
  const uint32_t vtor = c.interrupts().vtor();
  // VTOR 0 is flash address 0, where the image keeps its own table.
  if (vtor == 0) return __VECTOR_TABLE;
  return reinterpret_cast<const VectorEntry*>(pointer_of(vtor));
}

void spend(uint64_t cycles);

// Takes the exception: runs its handler from the vector table to its return.
void run_handler(Chip& c, int exception) {
  const isr_handler_t handler = vector_table(c)[exception].handler;
  if (handler == nullptr) {
    char what[64];
    std::snprintf(what, sizeof what, "exception %d taken with no handler in the table", exception);
    throw BusFault(what);
  }
  c.interrupts().enter(exception);
  cpu.active.push_back(exception);
  ++cpu.taken[exception];
  struct Unwind {  // also when a Stop unwinds through the handler
    Chip& c;
    int exception;
    ~Unwind() {
      cpu.active.pop_back();
      c.interrupts().leave(exception);
    }
  } unwind{c, exception};
  c.advance(kExceptionEntryCycles);
  handler();
  c.advance(kExceptionExitCycles);
}

// Delivers every exception that is due now, most urgent first, tail-chained.
void take_interrupts() {
  Chip& c = chip();
  for (;;) {
    const int exception = c.interrupts().next(cpu.primask, running_priority(c));
    if (exception < 0) return;
    run_handler(c, exception);
  }
}

// Lets `cycles` bus cycles pass, stopping at every event of the models to deliver interrupts
// on time.
void spend(uint64_t cycles) {
  Chip& c = chip();
  check_stop();
  while (cycles > 0) {
    uint64_t step = std::min(cycles, c.cycles_to_event());
    step = std::min(step, std::max<uint64_t>(1, c.seconds_to_cycles(cpu.time_limit - c.seconds())));
    step = std::max<uint64_t>(step, 1);
    c.advance(step);
    cycles -= step;
    take_interrupts();
    check_stop();
  }
}

// Runs until the absolute bus cycle `end`; time spent in handlers counts towards it.
void run_until(uint64_t end) {
  Chip& c = chip();
  check_stop();
  while (c.cycles() < end) {
    uint64_t step = std::min(end - c.cycles(), c.cycles_to_event());
    step = std::min(step, std::max<uint64_t>(1, c.seconds_to_cycles(cpu.time_limit - c.seconds())));
    c.advance(std::max<uint64_t>(step, 1));
    take_interrupts();
    check_stop();
  }
}

void record(bool write, uint32_t address, unsigned width, uint32_t value) {
  if (cpu.logging) cpu.log.push_back({write, address, width, value, chip().cycles()});
}

}  // namespace

// ---- sim.h --------------------------------------------------------------------------------

void reset() {
  Chip& c = chip();
  c.reset();
  std::fill(std::begin(cpu.taken), std::end(cpu.taken), 0);
  cpu.primask = false;
  cpu.active.clear();
  cpu.time_limit = kDefaultTimeLimit;
  cpu.passes = 0;
  cpu.pass_limit = 0;
  cpu.fault_passes = 0;
  cpu.in_fault_loop = false;
  cpu.logging = false;
  cpu.log.clear();
  for (auto& [id, fn] : reset_hooks().hooks) fn();
}

void pin_input(int pin, int level) {
  if (pin < 0 || pin >= Pins::kCount) throw Error("pin_input: no such pin");
  Chip& c = chip();
  c.sync();
  c.pins().drive(pin, level != 0 ? 1 : 0);
  c.sync();
}

int pin_output(int pin) {
  if (pin < 0 || pin >= Pins::kCount) throw Error("pin_output: no such pin");
  return chip().pin_driven(pin);
}

std::string uart_take(int uart) {
  if (uart < 0 || uart > 2) throw Error("uart_take: no such UART");
  chip().sync();
  return chip().uart(uart).take_sent();
}

void uart_give(int uart, const std::string& bytes) {
  if (uart < 0 || uart > 2) throw Error("uart_give: no such UART");
  Chip& c = chip();
  c.sync();
  c.uart(uart).give(bytes);
  c.sync();
}

void run_ms(double ms) {
  Chip& c = chip();
  const double end = c.seconds() + ms / 1000.0;
  const double saved_limit = cpu.time_limit;
  cpu.time_limit = std::max(cpu.time_limit, end + kDefaultTimeLimit);
  struct Restore {
    double limit;
    ~Restore() { cpu.time_limit = limit; }
  } restore{saved_limit};
  take_interrupts();
  while (c.seconds() < end - 1e-12) {
    run_until(c.cycles() + std::max<uint64_t>(1, c.seconds_to_cycles(end - c.seconds())));
  }
}

Halt catch_halt(const std::function<void()>& fn) {
  chip().sync();
  UartModel& uart0 = chip().uart(0);
  const size_t mark = uart0.sent().size();
  const int saved_passes = cpu.fault_passes;
  ++cpu.halt_depth;
  cpu.fault_passes = 0;
  bool halted = false;
  try {
    fn();
  } catch (const HaltCaught&) {
    halted = true;
  } catch (...) {
    --cpu.halt_depth;
    cpu.fault_passes = saved_passes;
    throw;
  }
  --cpu.halt_depth;
  cpu.fault_passes = saved_passes;
  cpu.in_fault_loop = false;
  chip().sync();
  const std::string sent = mark <= uart0.sent().size() ? uart0.sent().substr(mark) : uart0.sent();
  uart0.erase_sent(std::min(mark, uart0.sent().size()));
  return {halted, sent};
}

// ---- sim_probe.h --------------------------------------------------------------------------

uint64_t now_cycles() { return chip().cycles(); }
double now_seconds() { return chip().seconds(); }
double bus_hz() { return chip().clocks().bus; }
double core_hz() { return chip().clocks().core; }
double timer_hz() { return chip().clocks().timer; }
void set_time_limit(double seconds) { cpu.time_limit = seconds; }
void set_pass_limit(uint64_t passes) { cpu.pass_limit = passes == 0 ? 0 : cpu.passes + passes; }
uint64_t foreground_passes() { return cpu.passes; }

uint32_t peek(uint32_t address, unsigned width) { return chip().peek(address, width); }
void poke(uint32_t address, unsigned width, uint32_t value) { chip().poke(address, width, value); }

void log_start() {
  cpu.log.clear();
  cpu.logging = true;
}
std::vector<Access> log_take() {
  std::vector<Access> out;
  out.swap(cpu.log);
  return out;
}
void log_stop() { cpu.logging = false; }
std::string register_name(uint32_t address, unsigned width) {
  return chip().register_name(address, width);
}

bool primask() { return cpu.primask; }
std::vector<int> active_exceptions() { return cpu.active; }
bool irq_pending(int irq) { return chip().interrupts().pending(Interrupts::kFirstIrq + irq); }
bool irq_enabled(int irq) { return chip().interrupts().enabled(irq); }
uint64_t exceptions_taken(int exception) {
  return exception >= 0 && exception < 48 ? cpu.taken[exception] : 0;
}

ResetHook::ResetHook(std::function<void()> fn) : id_(reset_hooks().next_id++) {
  reset_hooks().hooks.emplace_back(id_, std::move(fn));
}
ResetHook::~ResetHook() {
  std::erase_if(reset_hooks().hooks, [this](const auto& h) { return h.first == id_; });
}

PinObserver::PinObserver(std::function<void(int, int)> fn)
    : id_(chip().pins().add_observer(std::move(fn))) {}
PinObserver::~PinObserver() { chip().pins().remove_observer(id_); }

void set_crystal_hz(double hz) { chip().crystal_hz = hz; }

void uart_sink(int uart, std::function<void(char)> fn) {
  if (uart < 0 || uart > 2) throw Error("uart_sink: no such UART");
  chip().uart(uart).set_sink(std::move(fn));
}

std::string boot(double seconds) {
  reset();
  set_time_limit(seconds);
  try {
    Reset_Handler();
  } catch (const Stop& stop) {
    return stop.what();
  }
}

}  // namespace sim

// ---- The register-access layer's host entry points ----------------------------------------

using sim::chip;
using sim::cpu;

uint32_t kea_host_read(uint32_t address, unsigned width) {
  sim::check_stop();
  sim::Chip& c = chip();
  const uint32_t value = c.read(address, width);
  sim::record(false, address, width, value);
  sim::spend(c.access_cost(address));
  return value;
}

void kea_host_write(uint32_t address, unsigned width, uint32_t value) {
  sim::check_stop();
  sim::Chip& c = chip();
  c.write(address, width, value);
  sim::record(true, address, width, value);
  sim::spend(c.access_cost(address));
}

uint32_t kea_host_primask_get() { return cpu.primask ? 1u : 0u; }

void kea_host_primask_set(uint32_t primask) {
  cpu.primask = (primask & 1u) != 0;
  if (!cpu.primask) sim::take_interrupts();  // interrupts that waited are taken at once
}

void kea_host_poll(unsigned kind) {
  if (kind == static_cast<unsigned>(PollKind::fault_loop)) {
    cpu.in_fault_loop = true;
    if (cpu.halt_depth > 0 && ++cpu.fault_passes >= 2) throw sim::HaltCaught{};
  } else {
    cpu.in_fault_loop = false;
    ++cpu.passes;
    if (cpu.pass_limit != 0 && cpu.passes >= cpu.pass_limit) {
      throw sim::PassLimit("foreground loop pass limit reached");
    }
  }
  sim::spend(sim::kPollCycles);
}

uint32_t kea_host_address_of(uintptr_t host_pointer) { return sim::token_of(host_pointer); }

uintptr_t kea_host_pointer_of(uint32_t target_address) { return sim::pointer_of(target_address); }

void cpu_delay_cycles(uint32_t core_cycles) {
  const sim::Clocks& clocks = chip().clocks();
  const double bus_cycles = std::ceil(core_cycles * clocks.bus / clocks.core);
  sim::spend(static_cast<uint64_t>(bus_cycles));
}
