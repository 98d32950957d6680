/*
 * Runs a function of the loaded image repeatedly on the emulator and reduces the cycles it took to
 * a minimum, a median, a maximum and a breakdown by callee. FunctionBench::run installs the
 * Profiler as the emulator's observer; its callbacks then charge cycles to numbered buckets in
 * totals_, while a shadow stack tracks whose code is running. The buckets add up over the calls of
 * one run and are cleared at the next, whereas the stack starts afresh before each call.
 * format_bench divides the sums by the call count to print means.
 */
#include "bench.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace emu {

namespace {

constexpr uint32_t kExceptionFrame = 0xFFFFFFFFu;  // return_to of a handler's frame

// True for a bucket named after a function. The three fixed buckets never get a call count, so the
// table prints none for them.
bool special(const std::string& name) {
  return name != kOwnCode && name != kWaits && name != kInterrupts;
}

// A demangled function name without its parameter list: the parenthesis that closes the name
// matched back to its opening one ("fmath::(anonymous namespace)::mul(unsigned)" keeps its
// namespace).
std::string base_name(const std::string& name) {
  // Starting at the last ')' ignores any text after the parameter list. For the name above, depth
  // goes to 1 there and back to 0 at the '(' before "unsigned", leaving "fmath::(anonymous
  // namespace)::mul". Overloads therefore share one bucket.
  const size_t close = name.rfind(')');
  if (close == std::string::npos) return name;
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return name.substr(0, i);
  }
  return name;
}

}  // namespace

uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
float bits_float(uint32_t w) { return std::bit_cast<float>(w); }

uint64_t BenchResult::cycles_of(std::string_view callee) const {
  for (const Callee& c : callees) {
    if (c.name == callee) return c.cycles;
  }
  // callees leaves out buckets with neither cycles nor calls, so a name that is not found cost
  // nothing.
  return 0;
}

uint64_t BenchResult::total() const {
  uint64_t sum = 0;
  for (const Callee& c : callees) sum += c.cycles;
  return sum;
}

// ---- Profiler -----------------------------------------------------------------------------

Profiler::Profiler(const ElfImage& image) : image_(image) {
  for (const ElfSymbol& s : image.symbols()) {
    if (s.function) entries_.insert(s.address);
  }
  clear();
}

void Profiler::clear() {
  totals_.clear();
  ids_.clear();
  by_function_.clear();
  // These must be the first names added after totals_ is emptied: their positions 0, 1 and 2 have
  // to equal kOwn, kWait and kIrq. by_function_ is emptied too because it holds indexes into
  // totals_.
  for (const char* name : {kOwnCode, kWaits, kInterrupts}) bucket_of(name);
}

void Profiler::begin() { frames_.assign(1, Frame{0, kOwn}); }

int Profiler::bucket_of(const std::string& name) {
  // The id is the index the new entry is about to get in totals_; a name already known keeps its
  // old one.
  const auto [it, fresh] = ids_.emplace(name, static_cast<int>(totals_.size()));
  if (fresh) totals_.push_back({name, 0, 0});
  return it->second;
}

int Profiler::classify(uint32_t function, int caller) {
  if (caller != kOwn) return caller;  // float math, helpers, handlers: what they call is theirs
  const auto cached = by_function_.find(function);
  if (cached != by_function_.end()) return cached->second;
  int bucket = kOwn;
  if (const ElfSymbol* s = image_.containing(function)) {
    // The order matters: the switch helpers' names also begin with "__", so they must be caught
    // before the runtime library test. What matches nothing stays own code.
    if (s->name.rfind("fmath::", 0) == 0) {
      bucket = bucket_of(base_name(s->name));
    } else if (s->raw.rfind("__gnu_thumb1_case_", 0) == 0) {
      bucket = kDispatch;
    } else if (s->function && s->raw.rfind("__", 0) == 0) {
      bucket = bucket_of(s->raw);  // the runtime library
    }
  }
  // The address alone is enough as a key, since only functions entered from own code get this far.
  by_function_.emplace(function, bucket);
  return bucket;
}

void Profiler::block(uint32_t address, uint32_t end, Flow flow, uint32_t next, uint64_t cycles,
                     uint64_t io_cycles, unsigned io_accesses) {
  (void)io_cycles;
  if (frames_.empty()) begin();
  // One peripheral access sends the whole block's cycles to the waits: a 10-cycle block with a
  // single access adds 10 there. Charging comes before the stack changes, so a block that ends in
  // a call still counts for the caller.
  totals_[static_cast<size_t>(io_accesses > 0 ? int{kWait} : frames_.back().bucket)].cycles +=
      cycles;
  switch (flow) {
    case Flow::call:
    case Flow::call_indirect: {
      const int caller = frames_.back().bucket;
      const int bucket = classify(next, caller);
      if (bucket == kDispatch) break;
      // Counted only on a change of bucket. A function called from inside fmath inherits that
      // bucket and adds no call.
      if (bucket != caller) ++totals_[static_cast<size_t>(bucket)].calls;
      frames_.push_back({end, bucket});
      break;
    }
    case Flow::ret:
      // The innermost frame with this return address is dropped together with those above it.
      // Frame 0 is never popped, and a return that matches no frame, such as a switch helper's,
      // leaves the stack alone.
      for (size_t i = frames_.size(); i-- > 1;) {
        if (frames_[i].return_to == next) {
          frames_.resize(i);
          break;
        }
      }
      break;
    case Flow::branch:
    case Flow::jump_indirect:
      // A jump to the entry of another function is a tail call: the frame becomes the callee's.
      if (frames_.size() > 1 && entries_.count(next) != 0 &&
          image_.containing(address) != image_.containing(next)) {
        // The new function will return to the frame below, so that one is its caller. return_to
        // stays as it is: if own code calls fmath A and A jumps to B, the frame turns into B's, B
        // gains a call, and B's return still pops it.
        const int caller = frames_[frames_.size() - 2].bucket;
        const int bucket = classify(next, caller);
        if (bucket == kDispatch) break;
        if (bucket != frames_.back().bucket && bucket != caller) {
          ++totals_[static_cast<size_t>(bucket)].calls;
        }
        frames_.back().bucket = bucket;
      }
      break;
    default:
      break;
  }
}

void Profiler::idle(uint32_t address, uint64_t cycles) {
  (void)address;
  totals_[kWait].cycles += cycles;
}

void Profiler::exception_entered(int exception, uint64_t taken, uint64_t requested,
                                 bool masked_wait, unsigned cycles) {
  (void)exception, (void)taken, (void)requested, (void)masked_wait;
  totals_[kIrq].cycles += cycles;
  frames_.push_back({kExceptionFrame, kIrq});
}

void Profiler::exception_returned(int exception, uint64_t at, unsigned cycles) {
  (void)exception, (void)at;
  totals_[kIrq].cycles += cycles;
  // Drops the innermost handler's frame and whatever it left above, so charging resumes with the
  // interrupted code; nested handlers come off one at a time.
  for (size_t i = frames_.size(); i-- > 0;) {
    if (frames_[i].return_to == kExceptionFrame) {
      frames_.resize(i);
      break;
    }
  }
}

std::vector<Callee> Profiler::callees() const {
  std::vector<Callee> out;
  for (const Callee& c : totals_) {
    if (c.cycles != 0 || c.calls != 0) out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [](const Callee& a, const Callee& b) {
    // Equal cycles fall back to the name, which keeps the order the same from run to run.
    return a.cycles != b.cycles ? a.cycles > b.cycles : a.name < b.name;
  });
  return out;
}

// ---- Bench --------------------------------------------------------------------------------

FunctionBench::FunctionBench(Emulator& emulator, const ElfImage& image)
    : emulator_(emulator), image_(image), profiler_(image) {}

uint32_t FunctionBench::call(const std::string& function, std::vector<uint32_t> args,
                             double seconds) {
  uint32_t result = 0;
  const Stop stop =
      emulator_.call(image_.at(function).address, args, emulator_.seconds() + seconds, &result);
  if (stop.kind != StopKind::returned) {
    throw EmulatorError(function + " did not return: " + to_string(stop.kind) + " " + stop.detail);
  }
  return result;
}

BenchResult FunctionBench::run(const std::string& label, const std::string& function,
                               unsigned calls,
                               const std::function<std::vector<uint32_t>(unsigned)>& setup,
                               double seconds_per_call) {
  BenchResult r;
  r.label = label;
  r.function = function;
  r.calls = calls;
  std::vector<uint64_t> cycles;
  profiler_.clear();
  emulator_.set_observer(&profiler_);
  const uint32_t entry = image_.at(function).address;
  for (unsigned i = 0; i < calls; ++i) {
    const std::vector<uint32_t> args = setup ? setup(i) : std::vector<uint32_t>{};
    profiler_.begin();
    // Read after setup, so cycles spent there stay out of the minimum, median and maximum.
    const uint64_t start = emulator_.cycles();
    const Stop stop = emulator_.call(entry, args, emulator_.seconds() + seconds_per_call);
    if (stop.kind != StopKind::returned) {
      emulator_.set_observer(nullptr);
      throw EmulatorError(label + ": call " + std::to_string(i) + " of " + function +
                          " did not return: " + to_string(stop.kind) + " " + stop.detail);
    }
    cycles.push_back(emulator_.cycles() - start);
  }
  // No observer is left installed, so one that was set before the run has to be set again.
  emulator_.set_observer(nullptr);
  std::sort(cycles.begin(), cycles.end());
  if (!cycles.empty()) {
    r.min = cycles.front();
    r.max = cycles.back();
    // For an even count this is the upper of the two middle values: 10, 20, 30, 40 gives 30.
    r.median = cycles[cycles.size() / 2];
  }
  r.callees = profiler_.callees();
  return r;
}

uint32_t FunctionBench::address(std::string_view symbol, unsigned index) const {
  const ElfSymbol& s = image_.at(symbol);
  // A symbol with no size, or less than a word, still counts as one word. With a size of 8, index
  // 1 needs 8 bytes and passes, while index 2 needs 12 and throws.
  if (4u * (index + 1) > std::max<uint32_t>(s.size, 4)) {
    throw EmulatorError(std::string(symbol) + ": index " + std::to_string(index) +
                        " beyond the object");
  }
  return s.address + 4u * index;
}

void FunctionBench::set_word(std::string_view symbol, uint32_t value, unsigned index) {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  if (!emulator_.write_memory(address(symbol, index), b)) {
    throw EmulatorError(std::string(symbol) + ": not writable");
  }
}

void FunctionBench::set_float(std::string_view symbol, float value, unsigned index) {
  set_word(symbol, float_bits(value), index);
}

uint32_t FunctionBench::word(std::string_view symbol, unsigned index) {
  uint8_t b[4];
  if (!emulator_.read_memory(address(symbol, index), b)) {
    throw EmulatorError(std::string(symbol) + ": not readable");
  }
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

float FunctionBench::get_float(std::string_view symbol, unsigned index) {
  return bits_float(word(symbol, index));
}

// ---- Table --------------------------------------------------------------------------------

std::string format_bench(const std::vector<BenchResult>& results, const std::string& footer) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%-34s %6s %9s %9s %9s\n", "function (inputs)", "calls", "min",
                "median", "max");
  out += line;
  // The dashes match the header: 34 + 6 + 9 + 9 + 9 columns and 4 spaces make 71.
  out += std::string(71, '-') + "\n";
  for (const BenchResult& r : results) {
    std::snprintf(line, sizeof line, "%-34s %6u %9llu %9llu %9llu\n", r.label.c_str(), r.calls,
                  static_cast<unsigned long long>(r.min), static_cast<unsigned long long>(r.median),
                  static_cast<unsigned long long>(r.max));
    out += line;
  }
  out += "\nBreakdown by callee (core cycles per call, mean; calls per call):\n";
  for (const BenchResult& r : results) {
    const double n = r.calls > 0 ? r.calls : 1;
    const double total = static_cast<double>(r.total());
    std::snprintf(line, sizeof line, "  %s\n", r.label.c_str());
    out += line;
    for (const Callee& c : r.callees) {
      const bool function = special(c.name);
      // 1200 cycles over 4 calls print as 300.0, and as 25.0% when the buckets add up to 4800. The
      // share is of all buckets, waits and interrupts included.
      std::snprintf(line, sizeof line, "    %-44s %10.1f %6.1f%%", c.name.c_str(),
                    static_cast<double>(c.cycles) / n,
                    total > 0 ? 100.0 * static_cast<double>(c.cycles) / total : 0.0);
      out += line;
      if (function) {
        std::snprintf(line, sizeof line, "  x%.1f", static_cast<double>(c.calls) / n);
        out += line;
      }
      out += "\n";
    }
  }
  out += "\n" + footer;
  return out;
}

}  // namespace emu
