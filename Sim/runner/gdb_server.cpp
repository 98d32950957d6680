#include "gdb_server.h"

#include <cstdio>

#include "chip_port.h"
#include "emulator.h"
#include "gdb_remote.h"
#include "gdb_target.h"

namespace runner {

GdbServer::GdbServer(uint16_t port) : port_(port) {}

GdbServer::~GdbServer() = default;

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
  driver.reset = [&run] { run.simulator().reset(); };
  target_ = std::make_unique<emu::EmulatorGdbTarget>(simulated.emulator(), driver);
  server_ = std::make_unique<sim::gdb::Server>(*target_);
  if (!server_->listen(port_)) {
    run.stop("gdb server: " + server_->error(), 1);
    server_.reset();
    return;
  }
  std::fprintf(stderr, "kea_sim: gdb remote server listening on 127.0.0.1:%u\n", server_->port());
  std::fflush(stderr);
  serve(run);
}

// A client that connects while the run goes on halts the image at the end of the slice: where
// it is, between two instructions.
void GdbServer::slice_done(Run& run) {
  if (serving_ || !server_ || run.ended() || !server_->client_waiting()) return;
  serve(run);
}

void GdbServer::finished(Run&, RunEnd&) { server_.reset(); }

void GdbServer::serve(Run& run) {
  serving_ = true;
  sim::gdb::ServeOptions options;
  options.cancelled = [&run] { return Run::interrupted(); };
  const sim::gdb::Ended ended = server_->serve(options);
  serving_ = false;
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
      run.stop("gdb server: " + server_->error(), 1);
      break;
  }
}

}  // namespace runner
