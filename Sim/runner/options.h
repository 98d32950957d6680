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

struct Options {
  double seconds = 3.0;
  bool seconds_given = false;
  std::string png;  // the panel at the end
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
};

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
