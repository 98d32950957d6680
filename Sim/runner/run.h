// A run of the runner: one object that owns the simulator (the host build, or the flash image on
// the emulated core), the scenario, the car's world and the flash file, and drives virtual time
// in slices. Everything that watches or steers the run is a RunObserver attached to it: the
// summary, the trace, the value-change dump, the panel's pictures, UART0 on a pseudo-terminal,
// the interactive terminal, the gdb server, the emulator's report.
//
// Every input is checked when the run is made, before anything is written: a bad option value,
// scenario line, track line, image or flash file ends in an InputError naming it (the runner
// exits with status 2), and nothing of the user's is touched.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "global_text.h"
#include "globals.h"
#include "options.h"
#include "scenario.h"
#include "sim.h"
#include "simulator.h"

namespace emu {
class EmulatedSimulator;
class ElfImage;
}  // namespace emu

namespace world {
class Track;
}

namespace runner {

class Run;
class WorldRun;
class FlashFile;

// An input the run cannot take; the message names it (option, or file and line).
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a run ended, and the process's exit status (0 a normal end, 1 a failure of the firmware
// or of an output; 128 + the signal when one cut it short).
struct RunEnd {
  std::string why;
  int status = 0;
};

// The longest slice of virtual time between two looks at the outside.
constexpr double kMaxSliceMs = 100.0;

// Watches or steers a run. Every method has an empty default; observers are called in the order
// they were attached.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The board is powered on, the flash loaded, the world placed; the firmware has not run yet.
  virtual void started(Run& run) { (void)run; }
  // An exception handler returned (times in bus cycles since reset).
  virtual void handler_returned(Run& run, const sim::ExceptionTiming& timing) {
    (void)run, (void)timing;
  }
  // The control cycle's handler returned (after handler_returned), the world sampled.
  virtual void control_cycle(Run& run) { (void)run; }
  // A slice of virtual time has passed and the scenario's events due by now were played.
  virtual void slice_done(Run& run) { (void)run; }
  // The run has ended: write what is left and report. A failure sets end.status to 1.
  virtual void finished(Run& run, RunEnd& end) { (void)run, (void)end; }
  // The longest slice this observer lets pass between two looks.
  virtual double slice_ms() const { return kMaxSliceMs; }
  // Whether the run keeps to real time while it is attached (a person watches or types); the
  // run starts at real time then, until an observer sets another pace (Run::set_pace).
  virtual bool paced() const { return false; }
};

class Run {
 public:
  // Checks the options' inputs and makes the simulator; throws InputError.
  explicit Run(const Options& options);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Observers are kept by reference: they outlive the run's run().
  void attach(RunObserver& observer);
  // Powers the board on, loads the flash, runs slices until the end, lets the observers finish
  // and saves the flash file. Returns the exit status.
  int run();

  // ---- What observers and controllers use --------------------------------------------------
  // One slice of virtual time: the firmware runs up to the next event, the slice's end or the
  // run's end, whichever is first; the events due are played. False once the run has ended.
  bool step();
  bool ended() const { return end_.has_value(); }
  // Whether Ctrl-C or a termination signal arrived: the next slice ends the run.
  static bool interrupted();
  // Ends the run after the present slice.
  void stop(std::string why, int status = 0);
  // From now on the scenario's key presses and releases are dropped (its other events still
  // play): a person at the keyboard has taken the keys over.
  void drop_scenario_keys() { scenario_keys_ = false; }
  bool scenario_keys() const { return scenario_keys_; }
  double now_ms() const;
  double end_ms() const { return end_ms_; }
  const Options& options() const { return options_; }
  const GlobalReader& read() const { return read_; }
  sim::Simulator& simulator();
  // The emulated simulator and its image with --image, else nullptr.
  emu::EmulatedSimulator* emulated() { return emulated_.get(); }
  const emu::ElfImage* image() const { return image_.get(); }
  WorldRun* world() { return world_.get(); }
  // Where UART0's bytes go (by default standard output, as they are sent); returns where they
  // went before, for an observer that takes some of them and passes the rest on.
  std::function<void(char)> route_uart0(std::function<void(char)> sink) {
    return std::exchange(uart0_, std::move(sink));
  }
  uint64_t uart0_bytes() const { return uart0_bytes_; }
  // Virtual time at `factor` times real time from now on (1: real time; 0: as fast as it goes).
  void set_pace(double factor);
  // Pacing starts again from now (after a debugger or a paused dashboard held the run).
  void restart_pacing();
  // Plays the events due by now: for time that passed outside step() (a debugger's step).
  void play_due_events();
  // Why the run stopped and with which status, once it has.
  const std::optional<RunEnd>& end() const { return end_; }

 private:
  void power_on();
  void on_handler_return(const sim::ExceptionTiming& timing);
  scenario::Callbacks callbacks();
  void check_ends();
  RunEnd finish();

  Options options_;
  GlobalReader read_;
  scenario::Scenario scenario_;
  std::optional<scenario::ScenarioPlayer> player_;
  std::unique_ptr<emu::ElfImage> image_;
  std::unique_ptr<emu::EmulatedSimulator> emulated_;
  std::unique_ptr<sim::Simulator> host_;
  std::unique_ptr<sim::Simulator::Scope> scope_;
  std::unique_ptr<FlashFile> flash_;
  std::unique_ptr<world::Track> track_;
  std::unique_ptr<WorldRun> world_;
  std::vector<RunObserver*> observers_;
  std::function<void(char)> uart0_;
  uint64_t uart0_bytes_ = 0;
  std::optional<RunEnd> end_;
  double end_ms_ = 0;
  std::string end_reason_;  // what reaching end_ms_ is called
  double slice_ms_ = kMaxSliceMs;
  double pace_ = 0;  // virtual over real time kept; 0: not paced
  double pace_origin_ms_ = 0;
  double pace_origin_wall_ = 0;
  int output_failures_ = 0;
  bool scenario_keys_ = true;
};

// The scenario a run plays: the file (or the built-in default) and the lines the options add,
// each checked with its own source's name; throws InputError. Exposed for tests.
scenario::Scenario run_scenario(const Options& options);
// A firmware global's new value from a scenario's, --set's or the dashboard's text, read as the
// global's type (an integer within its width, or a finite float; global_text.h), or why not.
std::variant<GlobalValue, std::string> read_global_text(const std::string& name,
                                                        const std::string& text);
// Writes it; "" or why not.
std::string write_global_value(const std::string& name, const GlobalValue& value);
// The two at once: "" or why not. Only checks with write = false.
std::string set_global_from_text(const std::string& name, const std::string& text, bool write);
// Reads firmware globals through sim::read_global, on whichever engine is current.
GlobalReader engine_reader();

}  // namespace runner
