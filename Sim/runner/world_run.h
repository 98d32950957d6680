// The runner's side of the car in a world: loads the track (checked before the run starts), makes
// the world on the current simulator's board after its power-on, plays the scenario's world
// commands onto it, samples it after every control cycle for the trace and the lap metrics, and
// says when the world ends the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "car_world.h"
#include "lap_meter.h"
#include "options.h"
#include "scenario.h"

namespace sim {
class DriveTrain;
}

namespace runner {

class WorldRun {
 public:
  // The track the options name (the default track when none): InputError naming the file and
  // line when it cannot be read or is refused.
  static world::Track load_track(const WorldOptions& options);

  // After the board's power-on: ties the world to the current simulator's board until destroyed.
  // The track must outlive it.
  WorldRun(const WorldOptions& options, const world::Track& track);

  void on_event(const scenario::Event& e);
  // After each control cycle, with the firmware's roundabout state and the bus cycle the cycle
  // was requested at: the world is sampled as it was then, so that the sample does not depend
  // on how long the engine's code took.
  void on_control_cycle(int in_circle, uint64_t requested);

  static std::vector<std::string> trace_labels();
  std::string trace_values() const;

  // Why the run may end now: the laps asked for are done, or the car fell a second ago and
  // nobody stood it up again.
  std::optional<std::string> finished() const;
  world::LapSummary summary() const { return meter_->summary(); }
  const world::Track& track() const { return track_; }
  const world::WorldSample& last() const { return last_; }

 private:
  WorldOptions options_;
  const world::Track& track_;
  sim::DriveTrain& drive_;
  std::unique_ptr<world::CarWorld> world_;
  std::unique_ptr<world::LapMeter> meter_;
  world::WorldSample last_;
  double fell_ms_ = 0;  // when the car last fell
};

}  // namespace runner
