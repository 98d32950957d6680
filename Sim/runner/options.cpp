#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <span>

#include "scenario.h"
#include "track.h"
#include "vcd.h"

namespace runner {

namespace {

// The ranges of the values: those of the scenario's and the track's own lines where the option
// makes one, and the world's bounds: a lean the car can be let go with and still be caught (the
// body falls beyond about 60 degrees), biases well beyond any real part's.
constexpr double kMaxWireCounts = scenario::kMaxCounts;
constexpr double kMaxPushNs = scenario::kMaxPushNs;
constexpr double kMaxPressAtMs = scenario::kMaxTimeMs - scenario::kDefaultPressMs;
constexpr double kMaxCoordinateM = world::Track::kMaxCoordinateM;
constexpr double kMaxHeadingDeg = world::Track::kMaxHeadingDeg;
constexpr double kMaxLateMs = 100.0;
constexpr double kMaxStartTiltDeg = 45.0;
constexpr double kMaxNoiseFactor = 100.0;
constexpr double kMaxGyroBiasDps = 100.0;
constexpr double kMaxAccBiasG = 1.0;
static_assert(kMaxSeconds * 1000.0 == scenario::kMaxTimeMs);

// ---- The form of a value ------------------------------------------------------------------
// A value is one field, or several joined by the option's separator (KEY@MS, X,Y,DEG), or a
// list of one field repeated (P,P,...). A field is a number within its range (whole or not), a
// word from a list, or free text (a file name), checked later by whatever reads it.
enum class FieldKind { number, whole, word, text };

struct Field {
  std::string_view name;  // as the usage writes it: "S", "KEY"
  FieldKind kind = FieldKind::text;
  double low = 0, high = 0;  // number, whole: the range
  bool low_open = false;     // number: the low end itself is excluded
  // word: whether a word is allowed, and the words for the usage text
  bool (*allowed)(std::string_view) = nullptr;
  std::string_view words;
};

constexpr Field number(std::string_view name, double low, double high, bool low_open = false) {
  return {name, FieldKind::number, low, high, low_open, nullptr, {}};
}
constexpr Field whole(std::string_view name, double low, double high) {
  return {name, FieldKind::whole, low, high, false, nullptr, {}};
}
constexpr Field word(std::string_view name, bool (*allowed)(std::string_view),
                     std::string_view words) {
  return {name, FieldKind::word, 0, 0, false, allowed, words};
}
constexpr Field text(std::string_view name) {
  return {name, FieldKind::text, 0, 0, false, nullptr, {}};
}

// A field's value once checked: its number, or its text.
struct Value {
  double number = 0;
  std::string text;
};
using Values = std::vector<Value>;

using Apply = void (*)(Options&, const Values&);

struct OptionSpec {
  std::string_view name;
  std::string_view group;
  std::string_view help;
  std::string_view fallback = {};  // the default as the usage tells it ("" : none)
  std::vector<Field> fields = {};  // empty: a flag
  char separator = 0;              // between fields (0: one field)
  bool list = false;               // the one field repeated, separated
  Apply apply = nullptr;
};

bool is_key(std::string_view w) { return scenario::key_from_name(w).has_value(); }
bool is_pin(std::string_view w) { return pin_from_name(w).has_value(); }
bool is_sensor(std::string_view w) {
  return w == "all" || (w.size() == 1 && w[0] >= '0' && w[0] < '0' + scenario::kSensors);
}
bool is_number(std::string_view w) { return scenario::is_number_text(w); }
// A firmware global's name as the linker writes it.
bool is_identifier(std::string_view w) {
  if (w.empty() || (w[0] >= '0' && w[0] <= '9')) return false;
  for (const char c : w) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Numbers in scenario lines the options write: every digit they were given survives.
std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void add_event(Options& o, std::string source, std::string line) {
  o.events.push_back({std::move(source), std::move(line)});
}

std::array<double, 3> triple(const Values& v) { return {v[0].number, v[1].number, v[2].number}; }

constexpr std::string_view kRun = "Running";
constexpr std::string_view kInputs = "Inputs";
constexpr std::string_view kOutputs = "Outputs";
constexpr std::string_view kEngine = "The flash image and debugging";
constexpr std::string_view kWorld = "The car in a world (closed loop)";

const Field kSeconds = number("S", 0, kMaxSeconds, true);
const Field kEventSeconds = number("S", 0, kMaxSeconds);
const Field kCounts = whole("C", 0, kMaxWireCounts);

// Scenario lines the timed options make: at S seconds, the command and its arguments.
std::string at_seconds(double seconds) { return "at " + exact(seconds * 1000) + " "; }

// Every option, once. The apply functions take values already checked against the fields.
// clang-format off
const std::vector<OptionSpec>& table() {
  static const std::vector<OptionSpec> specs{
      {.name = "--seconds", .group = kRun, .help = "virtual time to run",
       .fallback = "3; a scenario's end when it has one; a day with --interactive or --web",
       .fields = {kSeconds},
       .apply = [](Options& o, const Values& v) { o.seconds = v[0].number; }},

      {.name = "--scenario", .group = kInputs,
       .help = "the events to play (Sim/scenario/default.scn; with --world Sim/scenario/lap.scn)",
       .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.scenario = v[0].text; }},
      {.name = "--no-scenario", .group = kInputs, .help = "no scenario at all",
       .apply = [](Options& o, const Values&) { o.no_scenario = true; }},
      {.name = "--press", .group = kInputs,
       .help = "a key held down for 200 ms from MS milliseconds",
       .fields = {word("KEY", is_key, "up down left right ok back"),
                  number("MS", 0, kMaxPressAtMs)},
       .separator = '@',
       .apply = [](Options& o, const Values& v) {
         add_event(o, "--press " + v[0].text + "@" + exact(v[1].number),
                   "at " + exact(v[1].number) + " press " + v[0].text);
       }},
      {.name = "--wire", .group = kInputs,
       .help = "the four guide-wire sensors' readings (10-bit counts) from the start",
       .fields = {kCounts, kCounts, kCounts, kCounts}, .separator = ',',
       .apply = [](Options& o, const Values& v) {
         std::string line = "at 0 wire";
         for (const Value& c : v) line += " " + exact(c.number);
         add_event(o, "--wire", line);
       }},
      {.name = "--set", .group = kInputs,
       .help = "a firmware global (a gain, ExpectSpeed, ...) written 1 s in, after start-up has "
               "loaded the gains from flash; VALUE is read as the global's type",
       .fields = {word("NAME", is_identifier, ""), word("VALUE", is_number, "a number")},
       .separator = '=',
       .apply = [](Options& o, const Values& v) {
         add_event(o, "--set " + v[0].text + "=" + v[1].text,
                   at_seconds(kSetAtMs / 1000) + "set " + v[0].text + " " + v[1].text);
       }},
      {.name = "--event", .group = kInputs,
       .help = "one more scenario line without its \"at\" (\"12000 png x.png\")",
       .fields = {text("\"MS CMD ...\"")},
       .apply = [](Options& o, const Values& v) {
         add_event(o, "--event \"" + v[0].text + "\"", "at " + v[0].text);
       }},
      {.name = "--flash", .group = kInputs,
       .help = "the simulated flash's parameter sectors, loaded at the start and saved at the "
               "end; none: no file",
       .fallback = "build/kea_sim_flash.bin of the tree", .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) {
         o.flash_file = v[0].text;
         o.keep_flash = v[0].text != "none";
       }},
      {.name = "--fresh-flash", .group = kInputs,
       .help = "start from an erased flash (the file is written at the end)",
       .apply = [](Options& o, const Values&) { o.fresh_flash = true; }},

      {.name = "--screen", .group = kOutputs, .help = "the OLED panel printed at the end",
       .apply = [](Options& o, const Values&) { o.screen = true; }},
      {.name = "--png", .group = kOutputs, .help = "the OLED panel at the end as a PNG",
       .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.png = v[0].text; }},
      {.name = "--png-dir", .group = kOutputs,
       .help = "where the scenario's png lines write their files", .fields = {text("DIR")},
       .apply = [](Options& o, const Values& v) { o.png_dir = v[0].text; }},
      {.name = "--trace", .group = kOutputs, .help = "one CSV row per control cycle",
       .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.trace = v[0].text; }},
      {.name = "--vcd", .group = kOutputs,
       .help = "pins over virtual time as a value-change dump (GTKWave)", .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.vcd = v[0].text; }},
      {.name = "--vcd-pins", .group = kOutputs, .help = "the pins the dump shows",
       .fallback = "buzzer, LED0, the OLED's lines, keys, encoders",
       .fields = {word("P", is_pin, "PTA0 .. PTI6")}, .separator = ',', .list = true,
       .apply = [](Options& o, const Values& v) {
         o.vcd_pins.clear();
         for (const Value& p : v) o.vcd_pins.push_back(*pin_from_name(p.text));
       }},
      {.name = "--late-ms", .group = kOutputs,
       .help = "an interrupt entered later than this after its request is late", .fallback = "0.5",
       .fields = {number("MS", 0, kMaxLateMs)},
       .apply = [](Options& o, const Values& v) { o.late_ms = v[0].number; }},
      {.name = "--pty", .group = kOutputs,
       .help = "UART0 on a new pseudo-terminal (picocom -b 115200 /dev/pts/N), paced to real time",
       .apply = [](Options& o, const Values&) { o.pty = true; }},
      {.name = "--interactive", .group = kOutputs,
       .help = "the keys and switches from the keyboard, the panel in an 80 x 24 terminal, paced "
               "to real time (arrows or w/a/s/d, Enter ok, Backspace/Esc back, 1-4 switches, q "
               "quits; the first key typed takes the keys over from the scenario)",
       .apply = [](Options& o, const Values&) { o.interactive = true; }},
      {.name = "--web", .group = kOutputs,
       .help = "the dashboard: a web page on http://127.0.0.1:PORT/ (0: any free port) that shows "
               "the run live (track, panel, LEDs, plots of the telemetry and the world) and steers "
               "it (keys, switches, gains, pause, step, pace); real time until the page sets "
               "another pace; UART0's telemetry frames go to the page, its other bytes on as "
               "without it",
       .fields = {whole("PORT", 0, 65535)},
       .apply = [](Options& o, const Values& v) {
         o.web_port = static_cast<uint16_t>(v[0].number);
       }},

      {.name = "--image", .group = kEngine,
       .help = "run that flash image on the emulated Cortex-M0+ instead of the host build, same "
               "outputs",
       .fields = {text("FILE.elf")},
       .apply = [](Options& o, const Values& v) { o.image = v[0].text; }},
      {.name = "--image-report", .group = kEngine,
       .help = "with --image: the emulator's own report at the end (handlers by name, late "
               "interrupts, the stack's depth)",
       .apply = [](Options& o, const Values&) { o.image_report = true; }},
      {.name = "--gdb", .group = kEngine,
       .help = "with --image: halt at the reset vector and serve gdb on 127.0.0.1:PORT (0: any "
               "free port); the run goes on while gdb lets the image run",
       .fields = {whole("PORT", 0, 65535)},
       .apply = [](Options& o, const Values& v) {
         o.gdb_port = static_cast<uint16_t>(v[0].number);
       }},

      {.name = "--world", .group = kWorld,
       .help = "stand the car on a guide-wire track: physics, inertial sensor, wire sensors",
       .apply = [](Options& o, const Values&) { o.world.on = true; }},
      {.name = "--track", .group = kWorld, .help = "the track",
       .fallback = "Sim/world/tracks/default.track", .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.world.track = v[0].text; }},
      {.name = "--start", .group = kWorld,
       .help = "where the car stands: metres, and its heading in degrees",
       .fallback = "the track's start",
       .fields = {number("X", -kMaxCoordinateM, kMaxCoordinateM),
                  number("Y", -kMaxCoordinateM, kMaxCoordinateM),
                  number("DEG", -kMaxHeadingDeg, kMaxHeadingDeg)},
       .separator = ',',
       .apply = [](Options& o, const Values& v) { o.world.start = triple(v); }},
      {.name = "--start-tilt", .group = kWorld,
       .help = "the lean the car is let go with, degrees (positive: forward)", .fallback = "0",
       .fields = {number("DEG", -kMaxStartTiltDeg, kMaxStartTiltDeg)},
       .apply = [](Options& o, const Values& v) { o.world.start_tilt_deg = v[0].number; }},
      {.name = "--laps", .group = kWorld, .help = "stop after N laps",
       .fields = {whole("N", 1, 1000)},
       .apply = [](Options& o, const Values& v) { o.world.laps = static_cast<int>(v[0].number); }},
      {.name = "--push", .group = kWorld,
       .help = "a push on the body at S seconds of NS newton seconds (negative: back)",
       .fields = {kEventSeconds, number("NS", -kMaxPushNs, kMaxPushNs)}, .separator = ':',
       .apply = [](Options& o, const Values& v) {
         add_event(o, "--push " + exact(v[0].number) + ":" + exact(v[1].number),
                   at_seconds(v[0].number) + "push " + exact(v[1].number));
       }},
      {.name = "--dropout", .group = kWorld,
       .help = "wire sensor 0..3 (or all) reads 0 for D seconds from S",
       .fields = {kEventSeconds, number("D", 0, kMaxSeconds, true),
                  word("SENSOR", is_sensor, "0 1 2 3 all")},
       .separator = ':',
       .apply = [](Options& o, const Values& v) {
         add_event(o,
                   "--dropout " + exact(v[0].number) + ":" + exact(v[1].number) + ":" + v[2].text,
                   at_seconds(v[0].number) + "dropout " + v[2].text + " " +
                       exact(v[1].number * 1000));
       }},
      {.name = "--cut-wire", .group = kWorld, .help = "the wire's current stops at S seconds",
       .fields = {kEventSeconds},
       .apply = [](Options& o, const Values& v) {
         add_event(o, "--cut-wire " + exact(v[0].number), at_seconds(v[0].number) + "cut");
       }},
      {.name = "--seed", .group = kWorld, .help = "the seed of every noise source",
       .fallback = "1", .fields = {whole("N", 0, 4294967295.0)},
       .apply = [](Options& o, const Values& v) {
         o.world.seed = static_cast<uint32_t>(v[0].number);
       }},
      {.name = "--imu-noise", .group = kWorld,
       .help = "the inertial sensor's noise, K times its datasheet figure", .fallback = "1",
       .fields = {number("K", 0, kMaxNoiseFactor)},
       .apply = [](Options& o, const Values& v) { o.world.imu_noise = v[0].number; }},
      {.name = "--gyro-bias", .group = kWorld,
       .help = "gyro bias, deg/s, in the sensor's axes (X right, Y down, Z forward)",
       .fallback = "0,0,0",
       .fields = {number("X", -kMaxGyroBiasDps, kMaxGyroBiasDps),
                  number("Y", -kMaxGyroBiasDps, kMaxGyroBiasDps),
                  number("Z", -kMaxGyroBiasDps, kMaxGyroBiasDps)},
       .separator = ',',
       .apply = [](Options& o, const Values& v) { o.world.gyro_bias_dps = triple(v); }},
      {.name = "--acc-bias", .group = kWorld, .help = "accelerometer bias, g, in the sensor's axes",
       .fallback = "0,0,0",
       .fields = {number("X", -kMaxAccBiasG, kMaxAccBiasG),
                  number("Y", -kMaxAccBiasG, kMaxAccBiasG),
                  number("Z", -kMaxAccBiasG, kMaxAccBiasG)},
       .separator = ',',
       .apply = [](Options& o, const Values& v) { o.world.acc_bias_g = triple(v); }},
      {.name = "--coil-noise", .group = kWorld,
       .help = "each wire sensor's noise, C counts standard deviation", .fallback = "1",
       .fields = {number("C", 0, kMaxWireCounts)},
       .apply = [](Options& o, const Values& v) { o.world.coil_noise = v[0].number; }},
      {.name = "--summary-json", .group = kWorld,
       .help = "the run's metrics (laps, lateral error, tilt, falls) as JSON",
       .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.world.summary_json = v[0].text; }},
      {.name = "--wire-csv", .group = kWorld,
       .help = "the track's wire as polylines (piece,kind,x_m,y_m)", .fields = {text("FILE")},
       .apply = [](Options& o, const Values& v) { o.world.wire_csv = v[0].text; }},
  };
  return specs;
}
// clang-format on

const OptionSpec* find_spec(std::string_view name) {
  for (const OptionSpec& s : table()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// ---- Checking values ------------------------------------------------------------------------

std::string range_text(const Field& f) {
  const std::string name(f.name);
  char text[128];
  switch (f.kind) {
    case FieldKind::number:
      std::snprintf(text, sizeof text, "%.10g %s %s <= %.10g", f.low,
                    f.low_open ? "<" : "<=", name.c_str(), f.high);
      return text;
    case FieldKind::whole:
      std::snprintf(text, sizeof text, "%s whole, %.10g <= %s <= %.10g", name.c_str(), f.low,
                    name.c_str(), f.high);
      return text;
    case FieldKind::word:
      return f.words.empty() ? std::string() : name + ": " + std::string(f.words);
    case FieldKind::text:
      return {};
  }
  return {};
}

// Parses a field; "" or why not.
std::string check_field(const Field& f, std::string_view text, Value& out) {
  out.text = std::string(text);
  const std::string quoted = "\"" + out.text + "\"";
  switch (f.kind) {
    case FieldKind::text:
      if (text.empty()) return std::string(f.name) + " is empty";
      return {};
    case FieldKind::word:
      if (!f.allowed(text)) {
        const std::string range = range_text(f);
        return std::string(f.name) + ": " + quoted + " is not allowed" +
               (range.empty() ? "" : " (" + range + ")");
      }
      return {};
    case FieldKind::number:
    case FieldKind::whole: {
      double v = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      const bool parsed = ec == std::errc() && end == text.data() + text.size() && !text.empty();
      const bool in_range = parsed && std::isfinite(v) && v >= f.low && v <= f.high &&
                            !(f.low_open && v == f.low) &&
                            (f.kind == FieldKind::number || v == std::floor(v));
      if (!in_range) {
        return std::string(f.name) + ": " + quoted +
               (parsed ? " is out of range" : " is no number") + " (" + range_text(f) + ")";
      }
      out.number = v;
      return {};
    }
  }
  return {};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string value_form(const OptionSpec& s) {
  std::string form;
  for (size_t i = 0; i < s.fields.size(); ++i) {
    if (i > 0) form += s.separator;
    form += s.fields[i].name;
  }
  if (s.list) {
    form += s.separator;
    form += s.fields[0].name;
    form += s.separator;
    form += "...";
  }
  return form;
}

// The value's fields checked; "" or why not (naming the option).
std::string check_value(const OptionSpec& s, std::string_view text, Values& values) {
  const std::vector<std::string_view> parts =
      s.separator != 0 ? split(text, s.separator) : std::vector<std::string_view>{text};
  const std::string head = std::string(s.name) + " " + value_form(s) + ": ";
  if (!s.list && parts.size() != s.fields.size()) {
    return head + "\"" + std::string(text) + "\" does not have that form";
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    Value v;
    const std::string why = check_field(s.fields[s.list ? 0 : i], parts[i], v);
    if (!why.empty()) return head + why;
    values.push_back(std::move(v));
  }
  return {};
}

// Options that need others, or exclude them: refused rather than dropped.
std::string check_combination(const Options& o) {
  if (o.gdb_port && o.image.empty()) {
    return "--gdb needs --image: gdb debugs the flash image on the emulated core";
  }
  if (o.image_report && o.image.empty()) return "--image-report needs --image";
  if (o.interactive && o.gdb_port) {
    return "--interactive and --gdb do not go together: both would drive the run from a "
           "terminal";
  }
  if (o.web_port && o.interactive) {
    return "--web and --interactive do not go together: both would drive the keys and switches "
           "and set the pace";
  }
  if (o.web_port && o.gdb_port) {
    return "--web and --gdb do not go together: both would stop and start virtual time";
  }
  if (o.no_scenario && !o.scenario.empty()) return "--scenario and --no-scenario contradict";
  const bool world_only = !o.world.track.empty() || o.world.start || o.world.laps > 0 ||
                          !o.world.summary_json.empty() || !o.world.wire_csv.empty();
  if (world_only && !o.world.on) {
    return "--track, --start, --laps, --summary-json and --wire-csv need --world";
  }
  return {};
}

// The ranges of an option's fields, each told once ("C a whole number 0..1023" for all four).
std::string ranges_of(const OptionSpec& s) {
  std::vector<std::string> told;
  std::string ranges;
  for (const Field& f : s.fields) {
    const std::string r = range_text(f);
    if (r.empty() || std::find(told.begin(), told.end(), r) != told.end()) continue;
    told.push_back(r);
    ranges += (ranges.empty() ? "" : "; ") + r;
  }
  return ranges;
}

// Words wrapped to the usage's width, every line after the first indented like the help column.
constexpr size_t kHelpColumn = 26;
constexpr size_t kUsageWidth = 100;

std::string wrapped(std::string line, const std::string& words) {
  size_t column = line.size();
  size_t at = 0;
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    const size_t length = end - at;
    if (column > kHelpColumn && column + 1 + length > kUsageWidth) {
      line += "\n" + std::string(kHelpColumn, ' ');
      column = kHelpColumn;
    } else if (column > kHelpColumn) {
      line += ' ';
      ++column;
    }
    line.append(words, at, length);
    column += length;
    at = end + 1;
  }
  return line + "\n";
}

std::string one_usage_line(const OptionSpec& s) {
  std::string head = "  " + std::string(s.name);
  if (!s.fields.empty()) head += " " + value_form(s);
  head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
  std::string words(s.help);
  const std::string ranges = ranges_of(s);
  if (!ranges.empty()) words += " [" + ranges + "]";
  if (!s.fallback.empty()) words += " (default " + std::string(s.fallback) + ")";
  return wrapped(head, words);
}

}  // namespace

#ifndef KEA_SOURCE_ROOT
#define KEA_SOURCE_ROOT "."
#endif

std::string default_flash_file() { return KEA_SOURCE_ROOT "/build/kea_sim_flash.bin"; }

ParseResult parse_options(const std::vector<std::string>& args) {
  ParseResult r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      r.help = true;
      return r;
    }
    if (a == "--help-markdown") {
      r.help_markdown = true;
      return r;
    }
    if (a == "--telemetry-layout") {
      r.telemetry_layout = true;
      return r;
    }
    const OptionSpec* s = find_spec(a);
    if (s == nullptr) {
      r.error = "unknown option: " + a;
      return r;
    }
    Values values;
    if (!s->fields.empty()) {
      if (i + 1 >= args.size()) {
        r.error = a + " needs a value: " + value_form(*s);
        return r;
      }
      r.error = check_value(*s, args[++i], values);
      if (!r.error.empty()) return r;
    }
    s->apply(r.options, values);
  }
  r.error = check_combination(r.options);
  return r;
}

std::string usage_text() {
  std::string out =
      "usage: kea_sim [options]\n"
      "  Boots the firmware on the simulated car board (or the flash image on the emulated\n"
      "  core) and prints what UART0 sends; a summary of the run goes to standard error at\n"
      "  the end. Ctrl-C ends a run early, with its summary and its flash file saved.\n";
  std::string_view group;
  for (const OptionSpec& s : table()) {
    if (s.group != group) {
      group = s.group;
      out += std::string(group) + ":\n";
    }
    out += one_usage_line(s);
  }
  out += "  --help                  this text; --help-markdown: the options as a Markdown table\n";
  out += "  --telemetry-layout      the firmware's telemetry record (Switch1 on) as JSON\n";
  return out;
}

std::string options_markdown() {
  std::string out = "| option | what | range | default |\n|---|---|---|---|\n";
  std::string_view group;
  for (const OptionSpec& s : table()) {
    if (s.group != group) {
      group = s.group;
      out += "| **" + std::string(group) + "** | | | |\n";
    }
    const std::string ranges = ranges_of(s);
    out += "| `" + std::string(s.name) + (s.fields.empty() ? "" : " " + value_form(s)) + "` | " +
           std::string(s.help) + " | " + ranges + " | " + std::string(s.fallback) + " |\n";
  }
  return out;
}

}  // namespace runner
