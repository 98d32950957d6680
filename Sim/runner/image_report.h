// The emulator's own report on a run of the flash image (--image-report): each handler's core
// cycles per invocation by name, the interrupts that waited and how long, the lost ticks, the
// stack's deepest use, virtual against host time. Printed at the end of the run, whatever else
// the run did (scenario, world, gdb).
#pragma once

#include <chrono>

#include "image_runner.h"
#include "run.h"

namespace runner {

class ImageReport final : public RunObserver {
 public:
  void started(Run& run) override;
  void finished(Run& run, RunEnd& end) override;

 private:
  emu::ReportRecorder recorder_;
  std::chrono::steady_clock::time_point start_;
};

// With --image but no report: the stack's deepest use, one line.
class StackReport final : public RunObserver {
 public:
  void finished(Run& run, RunEnd& end) override;
};

}  // namespace runner
