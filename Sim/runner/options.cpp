/*
 * Turns the command line into an Options value in one pass from left to right, then checks the
 * combinations that need more than one option to judge. Each value is checked as it is read, and
 * the first bad one ends the parse with its message in the result. --set, --event, --push,
 * --dropout and --cut-wire are not stored as settings: they are rewritten as scenario lines in
 * extra_events, which scenario_text() appends to the scenario. The small helpers at the top do the
 * number and list parsing and are strict about leftovers, so a typing slip becomes an error and
 * not a truncated value.
 */
#include "options.h"

#include "scenario.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "vcd.h"

namespace runner {

namespace {

// The whole text has to be the number: "1.5" passes, "1.5x" leaves end at the x and fails. Empty
// text needs its own test, because strtod then leaves end on the terminating zero, which looks
// like success. `value` is overwritten even when the result is false.
bool parse_double(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == 0;
}

// Base 10 only, so "010" is ten and "0x10" stops at the x and fails. A number too big for long
// comes back clamped to its limit, which leaves the refusal to the caller's range check.
bool parse_int(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == 0;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline reports no empty part after a final separator, so it is added here. Without it
  // "1,2,3," would pass as three values; with it there are four parts, the last one empty. Empty
  // text still gives no parts at all.
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

// Numbers separated by `sep`; empty when any part is not a number.
std::vector<double> numbers(const std::string& text, char sep) {
  std::vector<double> out;
  for (const std::string& part : split(text, sep)) {
    double v = 0;
    // strtod accepts "nan" and "inf", hence the isfinite test. Callers compare the size with the
    // count they need, so the empty result for a bad part fails the same check as a wrong count.
    if (!parse_double(part, v) || !std::isfinite(v)) return {};
    out.push_back(v);
  }
  return out;
}

// Start of a scenario line, with its time to a microsecond and the blank before the command: 2500
// gives "at 2500.000 ".
std::string at_ms(double ms) {
  char line[48];
  std::snprintf(line, sizeof line, "at %.3f ", ms);
  return line;
}

}  // namespace

bool is_key_name(const std::string& key) { return scenario::key_from_name(key).has_value(); }

// The defaults quoted in this text are typed by hand, so a changed default in Options or in the
// run has to be changed here as well.
const char* usage_text() {
  return "usage: kea_sim [options]\n"
         "  Boots the firmware on the simulated car board and prints what UART0 sends;\n"
         "  a summary of the run goes to standard error at the end.\n"
         "  --seconds S           virtual time to run (default 3)\n"
         "  --scenario FILE       events to apply (default Sim/scenario/default.scn);\n"
         "  --no-scenario         none at all\n"
         "  --press KEY@MS        press a key (up down left right ok back) for 200 ms\n"
         "  --wire A,B,C,D        the four guide-wire sensors' signal at start\n"
         "  --flash FILE          the simulated flash's file (default build/kea_sim_flash.bin),\n"
         "                        loaded at start and saved at the end; 'none': neither\n"
         "  --fresh-flash         start from an erased flash (the file is written at the end)\n"
         "  --screen              print the OLED panel at the end\n"
         "  --png FILE            write the OLED panel at the end as a PNG\n"
         "  --png-dir DIR         where the scenario's png lines write their files\n"
         "  --trace FILE.csv      one row per control cycle\n"
         "  --vcd FILE            pins over virtual time as a value-change dump (GTKWave)\n"
         "  --vcd-pins P,P,...    the pins it shows (default: buzzer, LED0, OLED lines, keys,\n"
         "                        encoders)\n"
         "  --late-ms MS          an interrupt entered later than this counts as late (0.5)\n"
         "  --pty                 UART0 as a pseudo-terminal (picocom /dev/pts/N), paced to\n"
         "                        real time\n"
         "  --interactive         the keys and switches from the keyboard, the panel drawn\n"
         "                        in the terminal (arrows or w/a/s/d, Enter ok, Backspace/Esc\n"
         "                        back, 1-4 switches, q quits)\n"
         "  --image FILE.elf      run that flash image on the emulated Cortex-M0+ instead\n"
         "  --image-report        with --image: the emulator's own run and report instead\n"
         "                        (handlers by name, late interrupts, lost ticks, the stack's\n"
         "                        depth); no scenario, no flash file\n"
         "  --gdb PORT            with --image: halt at the reset vector and serve gdb on\n"
         "                        127.0.0.1:PORT (implies --image-report)\n"
         "  --set NAME=VALUE      set a firmware global 1 s in, after the gains are loaded\n"
         "  --event \"MS CMD ...\"  one more scenario line (e.g. \"12000 png driving.png\")\n"
         "The car in a world (closed loop: physics, inertial sensor, wire sensors):\n"
         "  --world               stand the car on a guide-wire track; the default scenario\n"
         "                        becomes Sim/scenario/lap.scn (run set, let go, drive)\n"
         "  --track FILE          the track (default Sim/world/tracks/default.track)\n"
         "  --start X,Y,DEG       where the car stands (default: the track's start)\n"
         "  --start-tilt DEG      the lean it is let go with\n"
         "  --laps N              stop after N laps\n"
         "  --push S:NS           a push on the body at S seconds, N s (negative: backward)\n"
         "  --dropout S:D:SENSOR  wire sensor 0..3 (or all) reads 0 for D seconds from S\n"
         "  --cut-wire S          the wire's current stops at S seconds\n"
         "  --seed N              seed of the noise (default 1)\n"
         "  --imu-noise K         inertial sensor noise, K times its datasheet figure (1)\n"
         "  --gyro-bias X,Y,Z     gyro bias, deg/s, in the sensor's axes (X right, Y down,\n"
         "                        Z forward)\n"
         "  --acc-bias X,Y,Z      accelerometer bias, g, in the sensor's axes\n"
         "  --coil-noise C        wire sensor noise, C counts, standard deviation (1)\n"
         "  --summary-json FILE   the run's metrics (laps, lateral error, tilt, falls) as JSON\n"
         "  --wire-csv FILE       the track's wire as polylines (piece,kind,x_m,y_m)\n";
}

// --help returns at once, whatever follows it, but an error further left wins over it. After an
// error the options hold whatever was read up to that point, so a caller has to look at `error`
// before using them. For a repeated option the last value counts, except for those that append:
// --press, --vcd-pins and the ones that add scenario lines.
ParseResult parse_options(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  auto fail = [&](const std::string& why) {
    r.error = why;
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    // Bound to the option's own element, so `a` still names the option after value() has moved i
    // on; the message for the bias options relies on that.
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // Moves i to the value, so a branch must call it exactly once, and only after takes_value()
    // has found that there is a next argument.
    auto value = [&]() -> const std::string& { return args[++i]; };
    // False for a known option standing last without its value, which then falls through to the
    // final else and its "missing value" message. The next argument is taken whatever it starts
    // with, so "--start-tilt -5" works.
    auto takes_value = [&](const char* name) { return a == name && has_value; };
    if (a == "--help" || a == "-h") {
      r.help = true;
      return r;
    } else if (takes_value("--seconds")) {
      // Written as !(x > 0) and not x <= 0 so that NaN, for which every such comparison is false,
      // is refused too.
      if (!parse_double(value(), o.seconds) || !(o.seconds > 0)) {
        return fail("--seconds takes a positive number");
      }
      o.seconds_given = true;
    } else if (takes_value("--png")) {
      o.png = value();
    } else if (takes_value("--png-dir")) {
      o.png_dir = value();
    } else if (a == "--screen") {
      o.screen = true;
    } else if (takes_value("--image")) {
      o.image = value();
    } else if (takes_value("--gdb")) {
      long port = 0;
      if (!parse_int(value(), port) || port < 0 || port > 65535) {
        return fail("--gdb takes a port number");
      }
      // Later code asks whether gdb_port is set, not what it holds, so port 0 also selects the gdb
      // run.
      o.gdb_port = static_cast<uint16_t>(port);
    } else if (a == "--image-report") {
      o.image_report = true;
    } else if (takes_value("--scenario")) {
      o.scenario = value();
    } else if (a == "--no-scenario") {
      o.no_scenario = true;
    } else if (takes_value("--flash")) {
      o.flash_file = value();
      o.keep_flash = o.flash_file != "none";
    } else if (a == "--fresh-flash") {
      o.fresh_flash = true;
    } else if (takes_value("--press")) {
      const std::string& v = value();
      const size_t at = v.find('@');
      KeyPress p;
      // The test for a missing @ has to come first, since the substr calls use its position.
      // "ok@1500" gives the key "ok" and 1500 ms.
      if (at == std::string::npos || !is_key_name(v.substr(0, at)) ||
          !parse_double(v.substr(at + 1), p.ms) || p.ms < 0) {
        return fail("--press takes KEY@MS, KEY one of up down left right ok back");
      }
      p.key = v.substr(0, at);
      o.presses.push_back(p);
    } else if (takes_value("--wire")) {
      const std::vector<std::string> parts = split(value(), ',');
      std::array<int, 4> w{};
      // `good` also guards the loop, so parts[k] is read only when there are exactly four parts,
      // and the first bad reading ends it.
      bool good = parts.size() == 4;
      for (size_t k = 0; good && k < 4; ++k) {
        long n = 0;
        good = parse_int(parts[k], n) && n >= 0 && n <= 4095;
        w[k] = static_cast<int>(n);
      }
      if (!good) return fail("--wire takes four readings a,b,c,d (0..4095)");
      o.wire = w;
    } else if (takes_value("--trace")) {
      o.trace = value();
    } else if (takes_value("--vcd")) {
      o.vcd = value();
    } else if (takes_value("--vcd-pins")) {
      // Pins are appended, so a second --vcd-pins adds to the list of the first.
      for (const std::string& name : split(value(), ',')) {
        const std::optional<int> pin = pin_from_name(name);
        if (!pin) return fail("--vcd-pins: no pin " + name + " (names like PTD4)");
        o.vcd_pins.push_back(*pin);
      }
    } else if (takes_value("--late-ms")) {
      if (!parse_double(value(), o.late_ms) || o.late_ms < 0) {
        return fail("--late-ms takes a number of milliseconds");
      }
    } else if (takes_value("--set")) {
      const std::string& v = value();
      const size_t eq = v.find('=');
      // Refuses an empty name, an empty value and blanks: the pair becomes words of a scenario
      // line, where a blank would split it further. ExpectSpeed=150 becomes "at 1000.000 set
      // ExpectSpeed 150".
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size() ||
          v.find_first_of(" \t") != std::string::npos) {
        return fail("--set takes NAME=VALUE");
      }
      o.extra_events.push_back(at_ms(kSetAtMs) + "set " + v.substr(0, eq) + " " + v.substr(eq + 1));
    } else if (takes_value("--event")) {
      const std::string& v = value();
      double at = 0;
      const size_t space = v.find(' ');
      // Only the time is checked here. The command after it is judged when run() parses the
      // scenario, so a mistake there is reported later, as a scenario error.
      if (space == std::string::npos || !parse_double(v.substr(0, space), at) || at < 0) {
        return fail("--event takes \"MS COMMAND ARGS\", a scenario line without its \"at\"");
      }
      o.extra_events.push_back("at " + v);
    } else if (a == "--world") {
      o.world.on = true;
    } else if (takes_value("--track")) {
      o.world.track = value();
    } else if (takes_value("--start")) {
      const std::vector<double> n = numbers(value(), ',');
      if (n.size() != 3) return fail("--start takes X,Y,HEADING_DEG");
      o.world.start = std::array<double, 3>{n[0], n[1], n[2]};
    } else if (takes_value("--start-tilt")) {
      if (!parse_double(value(), o.world.start_tilt_deg) ||
          std::fabs(o.world.start_tilt_deg) > 45) {
        return fail("--start-tilt takes degrees within 45");
      }
    } else if (takes_value("--laps")) {
      long n = 0;
      // Starts at 1 because 0 laps in the options means that no lap count ends the run.
      if (!parse_int(value(), n) || n < 1 || n > 1000) return fail("--laps takes 1..1000");
      o.world.laps = static_cast<int>(n);
    } else if (takes_value("--push")) {
      const std::vector<double> n = numbers(value(), ':');
      if (n.size() != 2 || n[0] < 0) return fail("--push takes SECONDS:IMPULSE_NS");
      // Seconds become milliseconds and the impulse keeps its sign: "1.5:-2" gives "at 1500.000
      // push -2.000000".
      o.extra_events.push_back(at_ms(n[0] * 1000.0) + "push " + std::to_string(n[1]));
    } else if (takes_value("--dropout")) {
      const std::vector<std::string> parts = split(value(), ':');
      double at = 0, length = 0;
      long sensor = 0;
      // The sensor is parsed as a number only when it is not "all", and is passed on as it was
      // typed. "2:0.5:1" gives "at 2000.000 dropout 1 500.000000", with both times in
      // milliseconds.
      if (parts.size() != 3 || !parse_double(parts[0], at) || at < 0 ||
          !parse_double(parts[1], length) || !(length > 0) ||
          (parts[2] != "all" && (!parse_int(parts[2], sensor) || sensor < 0 || sensor > 3))) {
        return fail("--dropout takes SECONDS:DURATION:SENSOR (0..3 or all)");
      }
      o.extra_events.push_back(at_ms(at * 1000.0) + "dropout " + parts[2] + " " +
                               std::to_string(length * 1000.0));
    } else if (takes_value("--cut-wire")) {
      double at = 0;
      if (!parse_double(value(), at) || at < 0) return fail("--cut-wire takes SECONDS");
      o.extra_events.push_back(at_ms(at * 1000.0) + "cut");
    } else if (takes_value("--seed")) {
      long n = 0;
      // The upper limit keeps the cast to uint32_t below from dropping bits.
      if (!parse_int(value(), n) || n < 0 || n > 0xFFFFFFFFL) return fail("--seed takes 0..2^32-1");
      o.world.seed = static_cast<uint32_t>(n);
    } else if (takes_value("--imu-noise")) {
      if (!parse_double(value(), o.world.imu_noise) || o.world.imu_noise < 0) {
        return fail("--imu-noise takes a factor of 0 or more");
      }
    } else if (takes_value("--gyro-bias") || takes_value("--acc-bias")) {
      const bool gyro = a == "--gyro-bias";
      const std::vector<double> n = numbers(value(), ',');
      if (n.size() != 3) return fail(a + " takes X,Y,Z in the sensor's axes");
      (gyro ? o.world.gyro_bias_dps : o.world.acc_bias_g) = {n[0], n[1], n[2]};
    } else if (takes_value("--coil-noise")) {
      if (!parse_double(value(), o.world.coil_noise) || o.world.coil_noise < 0) {
        return fail("--coil-noise takes counts, 0 or more");
      }
    } else if (takes_value("--summary-json")) {
      o.world.summary_json = value();
    } else if (takes_value("--wire-csv")) {
      o.world.wire_csv = value();
    } else if (a == "--pty") {
      o.pty = true;
    } else if (a == "--interactive") {
      o.interactive = true;
    } else {
      return fail("unknown option or missing value: " + a);
    }
  }
  // These checks wait until the loop is over, so the order of the options on the line does not
  // matter.
  if (o.gdb_port && o.image.empty()) return fail("--gdb needs --image");
  if (o.image_report && o.image.empty()) return fail("--image-report needs --image");
  if (o.interactive && o.gdb_port) return fail("--interactive and --gdb do not go together");
  // Covers only the options listed here. The seed, noise, bias and start-tilt settings are
  // accepted without --world and then have no effect, as run() hands them on only when it starts a
  // world.
  const bool world_only = !o.world.track.empty() || o.world.start || o.world.laps > 0 ||
                          !o.world.summary_json.empty() || !o.world.wire_csv.empty();
  if (world_only && !o.world.on)
    return fail("--track, --start, --laps, --summary-json and --wire-csv need --world");
  // A person drives an interactive run: it lasts until q unless a time was given.
  if (o.interactive && !o.seconds_given) o.seconds = 24.0 * 3600.0;
  return r;
}

}  // namespace runner
