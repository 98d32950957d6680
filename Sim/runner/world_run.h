// The runner's side of the car in a world: makes the world on the current simulator's board,
// plays the scenario's world commands onto it, samples it after every control cycle for the
// trace and the lap summary, and writes the summary and the track's wire at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "car_world.h"
#include "lap_meter.h"
#include "options.h"
#include "scenario.h"

namespace runner {

class WorldRun {
 public:
  // After sim::reset(): nullptr with the reason in `error` when the track cannot be read.
  static std::unique_ptr<WorldRun> start(const WorldOptions& options, std::string& error);

  void on_event(const scenario::Event& e);
  // After each control cycle, with the firmware's roundabout state.
  void on_control_cycle(int in_circle);

  static std::vector<std::string> trace_labels();
  std::string trace_values() const;

  // Why the run may end now: the laps asked for are done, or the car fell a second ago and
  // nobody stood it up again.
  std::optional<std::string> finished() const;
  // The summary on standard error, the JSON and wire files; false when a file failed.
  bool finish(const std::string& engine) const;

 private:
  WorldRun(const WorldOptions& options, world::Track track);

  WorldOptions options_;
  world::Track track_;
  std::unique_ptr<world::CarWorld> world_;
  std::unique_ptr<world::LapMeter> meter_;
  world::WorldSample last_;
  double fell_ms_ = 0;  // when the car last fell
};

}  // namespace runner
