#include "summary.h"

#include <algorithm>
#include <cstdio>

#include "image_runner.h"

namespace runner {

void RunStats::add(const HandlerRun& run) {
  Handler& h = handlers_[run.exception];
  ++h.runs;
  // The times are unsigned, so an entry before its request would wrap to a huge wait; it counts as
  // 0 instead. With a limit of 20000, a wait of 20000 is on time and 20001 is late.
  const uint64_t wait = run.entry > run.request ? run.entry - run.request : 0;
  if (wait > late_cycles_) ++h.late;
  h.worst_late = std::max(h.worst_late, wait);
  h.durations.push_back(run.exit > run.entry ? run.exit - run.entry : 0);
}

const RunStats::Handler& RunStats::handler(int exception) const {
  // Stands in for an exception that never ran: the caller reads zero counts and the map gains no
  // entry.
  static const Handler none;
  const auto it = handlers_.find(exception);
  return it == handlers_.end() ? none : it->second;
}

const std::vector<GlobalRef>& gain_globals() {
  static const std::vector<GlobalRef> gains{
      {"DirKp", 0, GlobalType::float32},       {"DirKd", 0, GlobalType::float32},
      {"Balance_Kp", 0, GlobalType::float32},  {"Balance_Kd", 0, GlobalType::float32},
      {"Speed_Kp", 0, GlobalType::float32},    {"Speed_Ki", 0, GlobalType::float32},
      {"speedMax", 0, GlobalType::int32},      {"cicle_value", 0, GlobalType::int32},
      {"enCircle", 0, GlobalType::int32},      {"angle_offset", 0, GlobalType::float32},
      {"ExpectSpeed", 0, GlobalType::float32},
  };
  return gains;
}

namespace {

// Adds at most 255 characters a call; longer text is cut there.
void append(std::string& out, const char* format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}

void handler_lines(std::string& out, const char* name, const RunStats::Handler& h, uint64_t lost,
                   const SummaryInput& in) {
  // At 40 MHz a cycle is 0.000025 ms, so 20000 cycles print as 0.500 ms and take 10.0% of the
  // period.
  const double ms_per_cycle = 1e3 / in.bus_hz;
  append(out, "  %-8s %llu runs, %llu late (> %.2f ms after the request; worst %.3f ms)", name,
         static_cast<unsigned long long>(h.runs), static_cast<unsigned long long>(h.late),
         in.late_ms, static_cast<double>(h.worst_late) * ms_per_cycle);
  if (in.lost_known) {
    append(out, ", %llu ticks lost\n", static_cast<unsigned long long>(lost));
  } else {
    out += ", lost ticks not counted\n";
  }
  if (h.durations.empty()) return;
  // The statistics are const, so a copy is sorted; its ends are the extremes and d[size / 2] the
  // median, the upper of the middle two for an even count.
  std::vector<uint64_t> d = h.durations;
  std::sort(d.begin(), d.end());
  const double period = 5.0;  // the control period in ms: the budget every handler shares
  auto share = [&](uint64_t cycles) {
    return 100.0 * static_cast<double>(cycles) * ms_per_cycle / period;
  };
  append(out,
         "  %-8s duration min %.3f ms (%.1f%%), median %.3f ms (%.1f%%), max %.3f ms "
         "(%.1f%% of 5 ms)\n",
         "", static_cast<double>(d.front()) * ms_per_cycle, share(d.front()),
         static_cast<double>(d[d.size() / 2]) * ms_per_cycle, share(d[d.size() / 2]),
         static_cast<double>(d.back()) * ms_per_cycle, share(d.back()));
}

}  // namespace

std::string format_summary(const RunStats& stats, const SummaryInput& in,
                           const GlobalReader& read) {
  std::string out;
  append(out, "kea_sim: ran %.3f s of virtual time in %.3f s (%sx real time); stopped: %s\n",
         in.virtual_seconds, in.wall_seconds,
         emu::real_time_factor(in.virtual_seconds, in.wall_seconds).c_str(), in.stopped.c_str());
  handler_lines(out, "control", stats.handler(kControlException), in.lost_pit0, in);
  handler_lines(out, "ui", stats.handler(kUiException), in.lost_pit1, in);
  out += "  gains:";
  for (const auto& g : gain_globals()) {
    const std::string v = format_global(read, g);
    out += " " + std::string(g.name) + "=" + (v.empty() ? "?" : v);
  }
  out += "\n";
  return out;
}

}  // namespace runner
