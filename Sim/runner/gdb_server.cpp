#include "gdb_server.h"

#include <cstdio>

#include "chip_port.h"
#include "emulator.h"
#include "gdb_remote.h"
#include "gdb_target.h"

namespace runner {

double GdbServer::slice_ms() const { return emu::kGdbSliceSeconds * 1000.0; }

void GdbServer::started(Run& run) {
  emu::EmulatedSimulator& simulated = *run.emulated();
  emu::GdbDriver driver;
  driver.run_slice = [&run, &simulated]() -> emu::Stop {
    run.step();
    if (std::optional<emu::Stop> stop = simulated.take_debug_stop()) return *stop;
    return {emu::StopKind::time_limit, "", simulated.emulator().reg(emu::Reg::pc)};
  };
  driver.stepped = [&run] { run.play_due_events(); };
  driver.ended = [&run] { return run.ended(); };
  emu::EmulatorGdbTarget target(simulated.emulator(), driver);
  sim::gdb::Server server(target);
  if (!server.listen(port_)) {
    run.stop("gdb server: " + server.error(), 1);
    return;
  }
  std::fprintf(stderr, "kea_sim: gdb remote server listening on 127.0.0.1:%u\n", server.port());
  std::fflush(stderr);
  sim::gdb::ServeOptions options;
  options.cancelled = [&run] { return run.interrupted(); };
  const sim::gdb::Ended ended = server.serve(options);
  // Pacing (a person at a pseudo-terminal) counts from where the debugger let go.
  run.restart_pacing();
  switch (ended) {
    case sim::gdb::Ended::detached:
    case sim::gdb::Ended::disconnected:
    case sim::gdb::Ended::cancelled:  // the run's next slice ends it for the signal
      break;                          // the run goes on to its end
    case sim::gdb::Ended::killed:
      run.stop("the debugger ended the session");
      break;
    case sim::gdb::Ended::timed_out:
    case sim::gdb::Ended::failed:
      run.stop("gdb server: " + server.error(), 1);
      break;
  }
}

}  // namespace runner
