// libFuzzer target of the runner's option parser (Sim/runner/options.cpp), built with clang++
// outside the host build (make fuzz) from the parser and the few sources it asks (pin names, the
// scenario parser for key names). The input is a command line: its arguments separated by NUL
// bytes. The parser must never throw; a command line it accepts must keep what the table promises:
// every number finite and within its option's range, options that need others only with them, and
// every scenario line an option makes (all but --event's, which the run checks as a scenario line)
// one that the scenario parser takes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "scenario.h"

namespace {

[[noreturn]] void fail(const char* what, const std::vector<std::string>& args) {
  std::fprintf(stderr, "options_fuzz: %s\n--- arguments ---\n", what);
  for (const std::string& a : args) std::fprintf(stderr, "[%s]\n", a.c_str());
  std::abort();
}

bool within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

void check_accepted(const runner::Options& o, const std::vector<std::string>& args) {
  if (o.seconds && !(within(*o.seconds, 0, runner::kMaxSeconds) && *o.seconds > 0)) {
    fail("--seconds beyond its range", args);
  }
  if (!within(o.late_ms, 0, 100)) fail("--late-ms beyond its range", args);
  const runner::WorldOptions& w = o.world;
  if (!within(w.start_tilt_deg, -45, 45) || !within(w.imu_noise, 0, 100) ||
      !within(w.coil_noise, 0, scenario::kMaxCounts)) {
    fail("a world number beyond its range", args);
  }
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(w.gyro_bias_dps[i]) || !std::isfinite(w.acc_bias_g[i])) {
      fail("a bias that is not finite", args);
    }
    if (w.start && !std::isfinite((*w.start)[i])) fail("a start that is not finite", args);
  }
  if (w.laps < 0 || w.laps > 1000) fail("--laps beyond its range", args);
  if ((o.gdb_port || o.image_report) && o.image.empty()) fail("--gdb without --image", args);
  if (o.interactive && (o.gdb_port || o.web_port)) fail("--interactive with --gdb or --web", args);
  if (o.web_port && o.gdb_port) fail("--web with --gdb", args);
  if ((w.laps > 0 || w.start || !w.track.empty()) && !w.on) fail("a world option alone", args);
  for (const runner::OptionEvent& e : o.events) {
    if (e.source.starts_with("--event")) continue;
    std::istringstream in(e.line + "\n");
    try {
      scenario::parse_scenario(in, e.source);
    } catch (const scenario::ScenarioError&) {
      fail(("a line the scenario refuses: " + e.line).c_str(), args);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The usage and the README's table are made from the same table: both must come out whole.
  if (runner::usage_text().empty() || runner::options_markdown().empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (size == 0) args.clear();
  try {
    const runner::ParseResult r = runner::parse_options(args);
    // --help, --help-markdown and --telemetry-layout print and end before the options are
    // checked together.
    if (r.error.empty() && !r.help && !r.help_markdown && !r.telemetry_layout) {
      check_accepted(r.options, args);
    }
  } catch (const std::exception& e) {
    fail(e.what(), args);
  }
  return 0;
}
