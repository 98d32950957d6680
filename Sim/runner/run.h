// A run of the runner: the firmware booted on the current simulator (the host build, or the
// flash image of an emulated simulator made current), the scenario played in virtual time, the
// outputs chosen by the options (UART0 on standard output or a pseudo-terminal, the trace, the
// value-change dump, the panel), the simulated flash loaded from and saved to its file, and the
// summary at the end.
#pragma once

#include <string>

#include "globals.h"
#include "options.h"

namespace runner {

// Reads firmware globals through sim::read_global, on whichever engine is current.
GlobalReader engine_reader();
// Writes a global from text as a scenario's `set` line gives it: as a float when the firmware's
// variable is one of the car's float globals or the text has a point or exponent, else as a
// 32-bit integer. False when the firmware has no such global or the text is no number.
bool set_global_from_text(const std::string& name, const std::string& text);
// The scenario text the options ask for: the file (or the built-in default), then --wire and
// --press as lines of their own. Empty with --no-scenario and no such options.
std::string scenario_text(const Options& options, std::string& error);

// Runs it all on the current simulator; returns the process's exit status.
int run(const Options& options);

}  // namespace runner
