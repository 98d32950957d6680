// The runner's command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

struct KeyPress {
  std::string key;  // up, down, left, right, ok, back
  double ms;        // when it goes down; it is held for 200 ms
};

// The car standing in a world of its own: its body on a guide-wire track (Sim/world).
struct WorldOptions {
  bool on = false;
  std::string track;                           // "": the default track
  std::optional<std::array<double, 3>> start;  // x m, y m, heading degrees; default the track's
  double start_tilt_deg = 0;                   // the lean the hand lets go of it with
  uint32_t seed = 1;                           // of every noise source
  double imu_noise = 1;  // the inertial sensor's noise, in multiples of its datasheet figure
  std::array<double, 3> gyro_bias_dps{};  // the sensor's own axes X, Y, Z
  std::array<double, 3> acc_bias_g{};
  double coil_noise = 1;     // standard deviation of each wire sensor's reading, counts
  int laps = 0;              // stop after this many laps (0: at the time limit)
  std::string summary_json;  // the run's metrics as one JSON object
  std::string wire_csv;      // the track's wire as polylines, for plotting
};

struct Options {
  double seconds = 3.0;
  bool seconds_given = false;
  std::string png;      // the panel at the end
  std::string png_dir;  // where a scenario's png lines write their files ("": as named)
  bool screen = false;
  std::string image;  // the flash image on the emulated core instead of the host build
  std::optional<uint16_t> gdb_port;
  bool image_report = false;  // the emulator's own run and report (with the stack's depth)
  std::string scenario;       // "" : the default scenario
  bool no_scenario = false;
  std::string flash_file = "build/kea_sim_flash.bin";
  bool fresh_flash = false;  // start from an erased flash; the file is written at the end
  bool keep_flash = true;    // false with --flash none: nothing read or written
  std::vector<KeyPress> presses;
  std::optional<std::array<int, 4>> wire;
  std::string trace;
  std::string vcd;
  std::vector<int> vcd_pins;  // empty: the defaults
  bool pty = false;
  bool interactive = false;
  double late_ms = 0.5;
  WorldOptions world;
  // Scenario lines the options add (--set, --push, --dropout, --cut-wire), "at <ms> ..." each.
  std::vector<std::string> extra_events;
};

// When --set changes a global: after start-up has loaded the gains from flash (0.7 s in).
constexpr double kSetAtMs = 1000.0;

struct ParseResult {
  Options options;
  std::string error;  // "" when the line was understood
  bool help = false;
};

ParseResult parse_options(const std::vector<std::string>& args);
// The key names --press takes, as the scenario's press command does.
bool is_key_name(const std::string& key);
const char* usage_text();

}  // namespace runner
