// The observers that write a run's outputs: the summary on standard error, the trace, the
// value-change dump, the panel at the end, and the world's report and files. Each file is
// written whole or not at all: to a temporary file beside it, put in place at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "run.h"
#include "summary.h"
#include "trace.h"
#include "vcd_probe.h"

namespace runner {

// Opens an output file for a run: InputError naming the option when no file can be made there.
std::unique_ptr<sim::OutputFile> open_output(const std::string& path, const char* option);

// The summary: the two cycles' runs, lateness, durations and lost ticks; the gains; why the run
// stopped; virtual against wall time.
class SummaryReport final : public RunObserver {
 public:
  void started(Run& run) override;
  void handler_returned(Run& run, const sim::ExceptionTiming& timing) override;
  void finished(Run& run, RunEnd& end) override;

 private:
  RunStats stats_{0};
  double wall_start_ = 0;
};

// One row per control cycle (trace.h), with the world's columns when there is one.
class TraceOutput final : public RunObserver {
 public:
  explicit TraceOutput(const std::string& path) : file_(open_output(path, "--trace")) {}
  void started(Run& run) override;
  void control_cycle(Run& run) override;
  void finished(Run& run, RunEnd& end) override;

 private:
  std::unique_ptr<sim::OutputFile> file_;
  std::optional<TraceWriter> writer_;
};

// Pins over virtual time, and the motors' duties every control cycle.
class VcdOutput final : public RunObserver {
 public:
  VcdOutput(const std::string& path, std::vector<int> pins)
      : file_(open_output(path, "--vcd")), pins_(std::move(pins)) {}
  void started(Run& run) override;
  void control_cycle(Run& run) override;
  void finished(Run& run, RunEnd& end) override;

 private:
  std::unique_ptr<sim::OutputFile> file_;
  std::vector<int> pins_;
  std::unique_ptr<VcdProbe> probe_;
};

// The panel as the run left it (also after a fault: it often tells how far the firmware got):
// printed with --screen, saved with --png.
class PanelOutput final : public RunObserver {
 public:
  void finished(Run& run, RunEnd& end) override;
};

// The world's metrics on standard error, and with the options' files the metrics as JSON and
// the track's wire as polylines.
class WorldReport final : public RunObserver {
 public:
  explicit WorldReport(const WorldOptions& options);
  void finished(Run& run, RunEnd& end) override;

 private:
  std::unique_ptr<sim::OutputFile> json_;
  std::unique_ptr<sim::OutputFile> wire_;
};

}  // namespace runner
