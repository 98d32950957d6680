// gdb on a run of the flash image (--image FILE --gdb PORT): the image halts at its reset vector
// and a gdb remote server on 127.0.0.1 drives the run while a client is attached. Virtual time
// passes only while gdb lets the image run, and then the whole run goes on with it: the scenario's
// events, the car's world, the trace and every other output. When gdb detaches the run goes on as
// if no debugger had been there, and the server keeps listening: a new `target remote` halts the
// image where it is and debugs it again, any number of times. When gdb kills the session the run
// ends there. `monitor reset` resets the chip as the simulator does at power-on (its models, the
// board's devices, the core; virtual time starts again at 0) while the world goes on.
#pragma once

#include <cstdint>
#include <memory>

#include "run.h"

namespace emu {
class EmulatorGdbTarget;
}
namespace sim::gdb {
class Server;
}

namespace runner {

class GdbServer final : public RunObserver {
 public:
  explicit GdbServer(uint16_t port);
  ~GdbServer() override;
  // Listens, and serves gdb until it detaches or kills the session.
  void started(Run& run) override;
  // Between slices of a run that no client holds: serves one that has come.
  void slice_done(Run& run) override;
  void finished(Run& run, RunEnd& end) override;
  // Between two looks for gdb's Ctrl-C (or for a new client).
  double slice_ms() const override;

 private:
  void serve(Run& run);

  uint16_t port_;
  std::unique_ptr<emu::EmulatorGdbTarget> target_;
  std::unique_ptr<sim::gdb::Server> server_;
  bool serving_ = false;  // a session drives the run's slices now
};

}  // namespace runner
