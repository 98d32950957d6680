// The runner: boots the firmware on the simulated KEA128 car board (or the flash image on the
// emulated core with --image) and drives one run (run.h) with the observers the options ask for.
// Exit status: 0 a normal end, 1 a failure of the firmware or of an output, 2 a bad input
// (option, file, scenario or track line: the message names it), 128 + the signal that cut a run
// short.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "options.h"
#include "run.h"
#include "run_options.h"
#include "telemetry_layout.h"

int main(int argc, char** argv) {
  const runner::ParseResult parsed =
      runner::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(runner::usage_text().c_str(), stdout);
    return 0;
  }
  if (parsed.help_markdown) {
    std::fputs(runner::options_markdown().c_str(), stdout);
    return 0;
  }
  if (parsed.telemetry_layout) {
    std::fputs(runner::telemetry_layout_json().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kea_sim: %s\n(kea_sim --help lists the options)\n", parsed.error.c_str());
    return 2;
  }
  try {
    return runner::run_with_options(parsed.options);
  } catch (const runner::InputError& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 1;
  }
}
