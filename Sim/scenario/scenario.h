// Scenarios: what happens to the car from outside, in virtual time, written as a small text file
// and played onto the current simulator through the sim:: surface (the host engine or the
// emulated core alike).
//
// The file has one event per line:
//
//   at <ms> <command> <args...>
//
// <ms> is the virtual time since reset in milliseconds (a decimal number, not negative); events
// may be written in any order and are played in time order, those at the same time in the
// order of the file. '#' starts a comment that runs to the end of the line; blank lines are
// allowed. Commands:
//
//   adc <sensor 0..3> <counts 0..1023>  one guide-wire sensor's reading in 10-bit counts (its
//                                       front-end's output on ADC0_SE12 + sensor)
//   wire <c0> <c1> <c2> <c3>            all four sensors' readings at once
//   tilt <degrees>                      the car's forward tilt (positive: nose down), as the
//                                       inertial sensor's accelerometer sees gravity (1 g)
//   rate <deg/s>                        the car's tilt rate, as the sensor's gyroscope sees it
//   press <key> [ms]                    a key held down (its pin low) for ms milliseconds
//                                       (default 200; "ms=300" is read as 300), then released;
//                                       keys: up down left right ok back
//   switch <1..4> <on|off>              a switch (on: its pin low)
//   screen                              the runner shows the panel
//   png <file>                          the runner saves the panel as a PNG file
//   set <global> <value>                the runner writes a firmware global (a number: decimal,
//                                       or a hexadecimal integer 0x...)
//   end                                 the scenario lasts until this time
//
// Every value is checked against its range (the limits below). Parsing errors name the file and
// the line: "<name>:<line>: <what>".
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim_car.h"

namespace scenario {

struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Kind { adc, tilt, rate, key, switch_, screen, png, set, world, end };
enum class Key { up, down, left, right, ok, back };

// The car's wire sensors (their readings in 10-bit counts) and switches.
constexpr int kSensors = sim::kWireSensors;
constexpr int kSwitches = 4;
constexpr int kMaxCounts = sim::kWireSensorMaxCounts;
constexpr double kDefaultPressMs = 200.0;

// The parser's limits.
// Every event's time, a press's release too: virtual time since reset, at most a day. A run of
// the car lasts minutes; a day of virtual time is hours of wall time on either engine.
constexpr double kMaxTimeMs = 24.0 * 3600.0 * 1000.0;
// A key held down at most a minute.
constexpr double kMaxPressMs = 60000.0;
// tilt: either way, up to upside down.
constexpr double kMaxTiltDeg = 180.0;
// rate: the gyroscope's widest full scale, +-2000 deg/s. The firmware sets +-1000; a rate beyond
// what it set reads as the full scale, as on the part.
constexpr double kMaxRateDps = 2000.0;
// push: 10 N s gives the 0.85 kg body (car_body.h) about 7 m/s and a tilt rate of 35 rad/s at
// once, far more than a hand's shove (a few tenths of a N s), so a larger value is a mistake.
constexpr double kMaxPushNs = 10.0;
// dropout: at most as long as the longest run.
constexpr double kMaxDropoutMs = kMaxTimeMs;
// The most events of a scenario (a press is two, a wire line four): a minute of recorded wire
// readings every 5 ms is 48,000. The runner stops the firmware at each event's time, which costs
// its loop about 0.1 ms of wall time an event (20,000 events in 20 s of virtual time: 4.5 s of
// wall time instead of 2.3 s), so a hundred thousand add at most about 10 s to a run.
constexpr size_t kMaxEvents = 100000;

// By Key, as scenario files, the runner's options and its interactive mode name the keys; the
// pins are the car board's (car_board.h).
constexpr const char* kKeyNames[] = {"up", "down", "left", "right", "ok", "back"};
constexpr const char* key_name(Key key) { return kKeyNames[static_cast<int>(key)]; }
// The key of that name, if there is one.
std::optional<Key> key_from_name(std::string_view name);
// A value a `set` line (and the runner's --set) may give a global, which the runner reads by the
// global's type: a finite decimal number with an optional sign, or a hexadecimal integer
// ("0x1F", "-0x10").
bool is_number_text(std::string_view text);

// One event. A `press` line gives two: the key going down, and up again at its time.
struct Event {
  double at_ms = 0;
  Kind kind = Kind::end;
  int index = 0;           // adc: sensor; key: Key; switch_: 0..3; world dropout: sensor, -1 all
  int counts = 0;          // adc: 10-bit counts
  double value = 0;        // tilt: degrees; rate: degrees per second; world: push N s, dropout ms
  bool on = false;         // key: pressed (pin low); switch_: on (pin low)
  std::string text;        // png: file; set: global; world: the command
  std::string value_text;  // set: value as written
  int line = 0;            // line of the file it came from
};

struct Scenario {
  std::vector<Event> events;  // in time order
  // The time of the last event, or of `end` when the file has one (the latest of them).
  double length_ms() const;
  // The time of the scenario's `end` line, the latest if there are several; none without one.
  // The run's length when the runner is not told another.
  std::optional<double> end_ms() const;
};

// Reads a scenario; `name` names the source in error messages. Throws ScenarioError.
Scenario parse_scenario(std::istream& in, const std::string& name);
// The same from a file; a file that cannot be opened is a ScenarioError too.
Scenario load_scenario(const std::string& path);

// What the runner does for the events the library only reports.
struct Callbacks {
  std::function<void()> screen;
  std::function<void(const std::string& file)> png;
  std::function<void(const std::string& global, const std::string& value)> set;
  // What happens to the car in its world (the commands below): text names it; value and index
  // carry its arguments.
  std::function<void(const Event& e)> world;
  // Whether key presses and releases are played: false drops them (a person at the keyboard has
  // taken the keys over, and the scenario's presses would land between theirs).
  bool keys = true;
};

// The commands for a car standing in a world of its own (the runner's --world):
//   release                    the hand lets go of the car
//   hold                       the hand holds it upright where it is
//   push <N s>                 a push forward on the body (negative: backward)
//   dropout <0..3|all> <ms>    the sensor reads 0 for that long
//   cut                        the wire's current stops (every wire sensor reads 0)
//   restore                    the current flows again

// Plays a scenario onto the current simulator. The inertial sensor's tilt and rate are kept
// between events: a `tilt` keeps the last rate and the other way round (both 0 at the start).
class ScenarioPlayer {
 public:
  explicit ScenarioPlayer(Scenario scenario) : scenario_(std::move(scenario)) {}
  // Applies every event not yet applied whose time is at or before now_ms, in order. An event
  // the runner handles is passed to its callback; a missing callback leaves it out.
  void apply_due(double now_ms, const Callbacks& callbacks = {});
  // The time of the next event not yet applied; infinity when none is left.
  double next_event_ms() const;
  bool done() const { return next_ >= scenario_.events.size(); }
  const Scenario& scenario() const { return scenario_; }

 private:
  void apply(const Event& e, const Callbacks& callbacks);
  Scenario scenario_;
  size_t next_ = 0;
  double tilt_deg_ = 0;
  double rate_dps_ = 0;
};

// Lets virtual time run until end_ms (since reset) with the scenario's events applied at their
// times: sim::run_ms up to each event in turn.
void play_until(ScenarioPlayer& player, double end_ms, const Callbacks& callbacks = {});

// The readings of the inertial sensor (its own axes) for a car tilted forward by tilt_deg and
// turning at rate_dps about its wheel axle: the sensor's Y axis points down the car's height
// (upright it reads -1 g, Z reads 0), the tilt is a rotation about its X axis and the gyroscope's
// X axis reads minus the tilt rate.
void imu_readings(double tilt_deg, double rate_dps, float gyro_dps[3], float acc_g[3]);

}  // namespace scenario
