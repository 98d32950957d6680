// What the runner tells at the end of a run: for the control cycle (exception 16 + 22, PIT0) and
// the user-interface cycle (16 + 23, PIT1) how many ran, how many were entered late (more than
// `late_ms` after their request) and the worst lateness, the ticks lost at the timer, the
// handlers' durations as a share of the control period; the final gains; virtual against wall
// time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "globals.h"

namespace runner {

constexpr int kControlException = 16 + 22;
constexpr int kUiException = 16 + 23;

// One handler run: times in bus cycles.
struct HandlerRun {
  int exception;
  uint64_t request, entry, exit;
};

class RunStats {
 public:
  // late_cycles: an entry later than this after the request counts as late.
  explicit RunStats(uint64_t late_cycles) : late_cycles_(late_cycles) {}
  void set_late_cycles(uint64_t cycles) { late_cycles_ = cycles; }
  void add(const HandlerRun& run);

  struct Handler {
    uint64_t runs = 0;
    uint64_t late = 0;
    uint64_t worst_late = 0;  // cycles from request to entry
    std::vector<uint64_t> durations;
  };
  const Handler& handler(int exception) const;

 private:
  uint64_t late_cycles_;
  std::map<int, Handler> handlers_;
};

struct SummaryInput {
  double bus_hz = 40e6;
  double late_ms = 0.5;
  double virtual_seconds = 0;
  double wall_seconds = 0;
  uint64_t lost_pit0 = 0, lost_pit1 = 0;
  bool lost_known = true;  // whether the engine counts lost ticks
  std::string stopped;     // why the run ended
};

// The gains the summary names, in order.
const std::vector<GlobalRef>& gain_globals();

// The summary as lines of text.
std::string format_summary(const RunStats& stats, const SummaryInput& in, const GlobalReader& read);

}  // namespace runner
