// The run the command line asks for: a Run with the observers its options attach, in the order
// their reports appear, and the gdb server last (it drives the run from its start while gdb is
// attached).
#pragma once

#include <vector>

#include "options.h"
#include "run.h"

namespace runner {

// Makes the run (InputError for a bad input), attaches the options' observers and then `extra`
// (before the gdb server), runs it and returns the exit status.
int run_with_options(const Options& options, const std::vector<RunObserver*>& extra = {});

}  // namespace runner
