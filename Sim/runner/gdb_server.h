// gdb on a run of the flash image (--image FILE --gdb PORT): the image halts at its reset vector
// and a gdb remote server on 127.0.0.1 drives the run while a client is attached. Virtual time
// passes only while gdb lets the image run, and then the whole run goes on with it: the scenario's
// events, the car's world, the trace and every other output. When gdb detaches the run goes on to
// its end as if no debugger had been there; when gdb kills the session the run ends there.
#pragma once

#include <cstdint>

#include "run.h"

namespace runner {

class GdbServer final : public RunObserver {
 public:
  explicit GdbServer(uint16_t port) : port_(port) {}
  // Serves gdb until it detaches or kills the session.
  void started(Run& run) override;
  // Between two looks for gdb's Ctrl-C.
  double slice_ms() const override;

 private:
  uint16_t port_;
};

}  // namespace runner
