#include "options.h"

#include "scenario.h"

#include <cstdlib>
#include <sstream>

#include "vcd.h"

namespace runner {

namespace {

bool parse_double(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == 0;
}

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
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

}  // namespace

bool is_key_name(const std::string& key) { return scenario::key_from_name(key).has_value(); }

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
         "                        127.0.0.1:PORT (implies --image-report)\n";
}

ParseResult parse_options(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  auto fail = [&](const std::string& why) {
    r.error = why;
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    auto value = [&]() -> const std::string& { return args[++i]; };
    auto takes_value = [&](const char* name) { return a == name && has_value; };
    if (a == "--help" || a == "-h") {
      r.help = true;
      return r;
    } else if (takes_value("--seconds")) {
      if (!parse_double(value(), o.seconds) || !(o.seconds > 0)) {
        return fail("--seconds takes a positive number");
      }
      o.seconds_given = true;
    } else if (takes_value("--png")) {
      o.png = value();
    } else if (a == "--screen") {
      o.screen = true;
    } else if (takes_value("--image")) {
      o.image = value();
    } else if (takes_value("--gdb")) {
      long port = 0;
      if (!parse_int(value(), port) || port < 0 || port > 65535) {
        return fail("--gdb takes a port number");
      }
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
      if (at == std::string::npos || !is_key_name(v.substr(0, at)) ||
          !parse_double(v.substr(at + 1), p.ms) || p.ms < 0) {
        return fail("--press takes KEY@MS, KEY one of up down left right ok back");
      }
      p.key = v.substr(0, at);
      o.presses.push_back(p);
    } else if (takes_value("--wire")) {
      const std::vector<std::string> parts = split(value(), ',');
      std::array<int, 4> w{};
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
      for (const std::string& name : split(value(), ',')) {
        const std::optional<int> pin = pin_from_name(name);
        if (!pin) return fail("--vcd-pins: no pin " + name + " (names like PTD4)");
        o.vcd_pins.push_back(*pin);
      }
    } else if (takes_value("--late-ms")) {
      if (!parse_double(value(), o.late_ms) || o.late_ms < 0) {
        return fail("--late-ms takes a number of milliseconds");
      }
    } else if (a == "--pty") {
      o.pty = true;
    } else if (a == "--interactive") {
      o.interactive = true;
    } else {
      return fail("unknown option or missing value: " + a);
    }
  }
  if (o.gdb_port && o.image.empty()) return fail("--gdb needs --image");
  if (o.image_report && o.image.empty()) return fail("--image-report needs --image");
  if (o.interactive && o.gdb_port) return fail("--interactive and --gdb do not go together");
  // A person drives an interactive run: it lasts until q unless a time was given.
  if (o.interactive && !o.seconds_given) o.seconds = 24.0 * 3600.0;
  return r;
}

}  // namespace runner
