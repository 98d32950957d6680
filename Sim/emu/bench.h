// The function bench: runs a function of the image on the emulated core many times, with inputs
// a scenario sets before each call (sensor readings through the board's models, globals by
// symbol, word arguments), and reports core cycles per call (min, median, max) with a breakdown
// by callee. The breakdown comes from a shadow call stack that follows the calls and returns of
// the emulated code: the cycles of each block go to the outermost float math function
// (fmath::...) or runtime helper (the soft-float __aeabi_ functions and the rest of libgcc) on
// the stack, else to the function's own code; blocks that access peripheral registers (and idle
// waits) count as waits on the bus and peripherals, and interrupt handlers as interrupts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "elf_image.h"
#include "emulator.h"

namespace emu {

constexpr const char* kOwnCode = "own code";
constexpr const char* kWaits = "bus/peripheral waits";
constexpr const char* kInterrupts = "interrupts";

struct Callee {
  std::string name;  // a function, or one of kOwnCode, kWaits, kInterrupts
  uint64_t cycles;   // over all calls of the benched function
  uint64_t calls;    // times it was entered from the benched function's own code
};

struct BenchResult {
  std::string label;
  std::string function;
  unsigned calls = 0;
  uint64_t min = 0, median = 0, max = 0;  // core cycles per call
  std::vector<Callee> callees;            // by cycles, most first
  uint64_t cycles_of(std::string_view callee) const;
  uint64_t total() const;
};

// The shadow call stack. Buckets are numbered: own code, waits, interrupts, then each function
// that gets its own, as it is first met.
class Profiler final : public Observer {
 public:
  explicit Profiler(const ElfImage& image);
  // A new outermost call starts (its cycles go to own code).
  void begin();
  std::vector<Callee> callees() const;
  void clear();

  void block(uint32_t address, uint32_t end, Flow flow, uint32_t next, uint64_t cycles,
             uint64_t io_cycles, unsigned io_accesses) override;
  void idle(uint32_t address, uint64_t cycles) override;
  void exception_entered(int exception, uint64_t taken, uint64_t requested, bool masked_wait,
                         unsigned cycles) override;
  void exception_returned(int exception, uint64_t at, unsigned cycles) override;

 private:
  // kDispatch: a switch-table helper of the compiler, which jumps into its caller's cases rather
  // than returning; its cycles and the cases' are the caller's.
  enum : int { kDispatch = -1, kOwn = 0, kWait = 1, kIrq = 2 };
  struct Frame {
    uint32_t return_to;
    int bucket;
  };
  // The bucket of a function entered from a frame of bucket `caller`.
  int classify(uint32_t function, int caller);
  int bucket_of(const std::string& name);
  const ElfImage& image_;
  std::vector<Frame> frames_;
  std::vector<Callee> totals_;
  std::unordered_map<std::string, int> ids_;
  std::unordered_map<uint32_t, int> by_function_;  // bucket of a function called from own code
  std::unordered_set<uint32_t> entries_;           // every function's first instruction
};

class FunctionBench {
 public:
  // The emulator must have booted the image (it idles in main).
  FunctionBench(Emulator& emulator, const ElfImage& image);

  // Calls `function` `calls` times; before call i, `setup(i)` sets the inputs and returns the
  // word arguments (at most four). Each call may run for `seconds_per_call` of virtual time.
  // Throws EmulatorError when a call does not return.
  BenchResult run(const std::string& label, const std::string& function, unsigned calls,
                  const std::function<std::vector<uint32_t>(unsigned)>& setup,
                  double seconds_per_call = 0.1);
  // Calls without measuring (warm-up, set-up).
  uint32_t call(const std::string& function, std::vector<uint32_t> args = {}, double seconds = 1.0);

  // Globals of the image by symbol.
  void set_word(std::string_view symbol, uint32_t value, unsigned index = 0);
  void set_float(std::string_view symbol, float value, unsigned index = 0);
  uint32_t word(std::string_view symbol, unsigned index = 0);
  float get_float(std::string_view symbol, unsigned index = 0);

  Emulator& emulator() { return emulator_; }

 private:
  uint32_t address(std::string_view symbol, unsigned index) const;
  Emulator& emulator_;
  const ElfImage& image_;
  Profiler profiler_;
};

// The bench's table: a row per result, then the breakdown of each; `footer` below.
std::string format_bench(const std::vector<BenchResult>& results, const std::string& footer);

// Float bits as a word argument, and back.
uint32_t float_bits(float f);
float bits_float(uint32_t w);

}  // namespace emu
