// The runner's command line: one table of options (runner_options() in options.cpp), each with
// its value's form, its range, its default and its help. The usage text and the README's table
// of options are made from that table; parse_options checks every value against it and names
// the option in every refusal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// A scenario line that an option adds ("at <ms> <command> ..."), with the option that made it,
// so that an error in it names the option rather than a line of a file.
struct OptionEvent {
  std::string source;  // the option as given, e.g. "--press ok@300"
  std::string line;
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

// The flash file of runs that name none: build/kea_sim_flash.bin in the tree the runner was
// built from, whichever folder it is started in.
std::string default_flash_file();

struct Options {
  // Virtual time to run; unset: the scenario's `end`, else kDefaultSeconds (a day with
  // --interactive or --web, which a person ends).
  std::optional<double> seconds;
  std::string png;      // the panel at the end
  std::string png_dir;  // where a scenario's png lines write their files ("": as named)
  bool screen = false;
  std::string image;  // the flash image on the emulated core instead of the host build
  std::optional<uint16_t> gdb_port;
  bool image_report = false;  // the emulator's own report (handlers, stack depth) at the end
  std::string scenario;       // "" : the default scenario
  bool no_scenario = false;
  std::string flash_file = default_flash_file();
  bool fresh_flash = false;  // start from an erased flash; the file is written at the end
  bool keep_flash = true;    // false with --flash none: nothing read or written
  std::string trace;
  std::string vcd;
  std::vector<int> vcd_pins;  // empty: the defaults
  bool pty = false;
  bool interactive = false;
  std::optional<uint16_t> web_port;  // the dashboard's (--web; 0: any free port)
  double late_ms = 0.5;
  WorldOptions world;
  // Scenario lines the options add (--press, --wire, --set, --push, --dropout, --cut-wire,
  // --event), in the order given.
  std::vector<OptionEvent> events;
};

constexpr double kDefaultSeconds = 3.0;
constexpr double kInteractiveSeconds = 24.0 * 3600.0;
// The longest run: a day of virtual time.
constexpr double kMaxSeconds = 24.0 * 3600.0;
// When --set changes a global: after start-up has loaded the gains from flash (0.7 s in).
constexpr double kSetAtMs = 1000.0;

struct ParseResult {
  Options options;
  std::string error;  // "" when the line was understood; else it names the option
  bool help = false;
  bool help_markdown = false;
  bool telemetry_layout = false;
};

ParseResult parse_options(const std::vector<std::string>& args);
// The usage text (--help) and the README's table of options, both made from the table.
std::string usage_text();
std::string options_markdown();

}  // namespace runner
