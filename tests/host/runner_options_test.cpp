// The runner's command line: every option lands in its field, values are checked against the
// option's range and form (refusals name the option), options that need others are refused alone,
// and the README's table of options is the one the table makes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "options.h"
#include "vcd.h"

namespace {

// Runs argument lists through the option parser and inspects the result it returns. An empty error
// text means the line was accepted and the options can be read; otherwise the text says what was
// wrong. Most options fill a field directly, while the timed world options are turned into
// scenario lines with their times in milliseconds. The tests share no state, since each call
// parses its own list.
runner::ParseResult parse(std::vector<std::string> args) { return runner::parse_options(args); }

std::vector<std::string> lines_of(const runner::Options& o) {
  std::vector<std::string> lines;
  for (const auto& e : o.events) lines.push_back(e.line);
  return lines;
}

TEST(RunnerOptions, DefaultsBootWithTheFlashFile) {
  const runner::ParseResult r = parse({});
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.options.seconds.has_value()) << "the scenario's end or 3 s decide";
  EXPECT_TRUE(r.options.flash_file.ends_with("/build/kea_sim_flash.bin"));
  EXPECT_TRUE(r.options.keep_flash);
  EXPECT_FALSE(r.options.fresh_flash);
  EXPECT_TRUE(r.options.scenario.empty());
  EXPECT_TRUE(r.options.events.empty());
}

TEST(RunnerOptions, EveryOptionLandsInItsField) {
  const runner::ParseResult r =
      parse({"--seconds", "2.5",     "--png",      "p.png",          "--screen",  "--scenario",
             "s.scn",     "--flash", "f.bin",      "--fresh-flash",  "--trace",   "t.csv",
             "--vcd",     "v.vcd",   "--vcd-pins", "PTD4,ptg0,PTI6", "--late-ms", "0.25",
             "--pty",     "--image", "f.elf",      "--image-report", "--gdb",     "0"});
  ASSERT_EQ(r.error, "");
  const runner::Options& o = r.options;
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.png, "p.png");
  EXPECT_TRUE(o.screen);
  EXPECT_EQ(o.scenario, "s.scn");
  EXPECT_EQ(o.flash_file, "f.bin");
  EXPECT_TRUE(o.fresh_flash);
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.vcd, "v.vcd");
  EXPECT_EQ(o.vcd_pins, (std::vector<int>{3 * 8 + 4, 6 * 8 + 0, 8 * 8 + 6}));
  EXPECT_EQ(o.late_ms, 0.25);
  EXPECT_TRUE(o.pty);
  EXPECT_EQ(o.image, "f.elf");
  EXPECT_TRUE(o.image_report);
  EXPECT_EQ(o.gdb_port, 0);
}

TEST(RunnerOptions, WorldOptionsLandInTheirFieldsAndTimedOnesInTheScenario) {
  const runner::ParseResult r = parse({"--world",
                                       "--track",
                                       "t.track",
                                       "--start",
                                       "1,2.5,-90",
                                       "--start-tilt",
                                       "1.5",
                                       "--laps",
                                       "2",
                                       "--seed",
                                       "7",
                                       "--imu-noise",
                                       "2",
                                       "--coil-noise",
                                       "3",
                                       "--gyro-bias",
                                       "0.5,0,-1",
                                       "--acc-bias",
                                       "0,0.01,0",
                                       "--summary-json",
                                       "s.json",
                                       "--wire-csv",
                                       "w.csv",
                                       "--png-dir",
                                       "out",
                                       "--set",
                                       "DirKp=500",
                                       "--push",
                                       "8:-0.25",
                                       "--dropout",
                                       "9:0.2:all",
                                       "--dropout",
                                       "9.5:0.1:2",
                                       "--cut-wire",
                                       "12",
                                       "--event",
                                       "12000 png p.png",
                                       "--press",
                                       "ok@300.25",
                                       "--wire",
                                       "1,2,3,1023"});
  ASSERT_EQ(r.error, "");
  const runner::WorldOptions& w = r.options.world;
  EXPECT_TRUE(w.on);
  EXPECT_EQ(w.track, "t.track");
  EXPECT_EQ(w.start, (std::array<double, 3>{1, 2.5, -90}));
  EXPECT_EQ(w.start_tilt_deg, 1.5);
  EXPECT_EQ(w.laps, 2);
  EXPECT_EQ(w.seed, 7u);
  EXPECT_EQ(w.imu_noise, 2);
  EXPECT_EQ(w.coil_noise, 3);
  EXPECT_EQ(w.gyro_bias_dps, (std::array<double, 3>{0.5, 0, -1}));
  EXPECT_EQ(w.acc_bias_g, (std::array<double, 3>{0, 0.01, 0}));
  EXPECT_EQ(w.summary_json, "s.json");
  EXPECT_EQ(w.wire_csv, "w.csv");
  EXPECT_EQ(r.options.png_dir, "out");
  // The timed ones become scenario lines, every digit kept: a gain after start-up has loaded
  // the flash's.
  EXPECT_EQ(lines_of(r.options),
            (std::vector<std::string>{"at 1000 set DirKp 500", "at 8000 push -0.25",
                                      "at 9000 dropout all 200", "at 9500 dropout 2 100",
                                      "at 12000 cut", "at 12000 png p.png", "at 300.25 press ok",
                                      "at 0 wire 1 2 3 1023"}));
  EXPECT_EQ(r.options.events[0].source, "--set DirKp=500");
}

TEST(RunnerOptions, FlashNoneKeepsNoFile) {
  // The word none is not taken as a file name; it turns the saving off.
  EXPECT_FALSE(parse({"--flash", "none"}).options.keep_flash);
}

// Each refusal names the option, and what is wrong with the value.
TEST(RunnerOptions, BadValuesAndCombinationsAreRefusedByName) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--seconds", "0"}, "--seconds S: S: \"0\" is out of range"},
      {{"--seconds", "inf"}, "--seconds S: S: \"inf\" is out of range"},
      {{"--seconds", "nan"}, "--seconds S: S: \"nan\" is out of range"},
      {{"--seconds", "1e300"}, "out of range"},
      {{"--seconds", "2x"}, "is no number"},
      {{"--seconds", ""}, "is no number"},
      {{"--seconds"}, "--seconds needs a value"},
      {{"--press", "ok"}, "does not have that form"},
      {{"--press", "jump@100"}, "KEY: \"jump\" is not allowed"},
      {{"--press", "ok@-1"}, "MS: \"-1\" is out of range"},
      {{"--press", "up@nan"}, "MS: \"nan\" is out of range"},
      {{"--wire", "1,2,3"}, "does not have that form"},
      {{"--wire", "1,2,3,4095"}, "\"4095\" is out of range (C whole, 0 <= C <= 1023)"},
      {{"--wire", "1,2,,4"}, "is no number"},
      {{"--wire", "1,2,3.5,4"}, "out of range"},
      {{"--vcd-pins", "PTJ0"}, "P: \"PTJ0\" is not allowed"},
      {{"--vcd-pins", "PTI7"}, "is not allowed"},
      {{"--vcd-pins", "PTD4,"}, "\"\" is not allowed"},
      {{"--late-ms", "nan"}, "--late-ms"},
      {{"--gdb", "3333"}, "--gdb needs --image"},
      {{"--image", "f.elf", "--gdb", "70000"}, "out of range"},
      {{"--image-report"}, "--image-report needs --image"},
      {{"--image", "f.elf", "--gdb", "1", "--interactive"}, "do not go together"},
      {{"--scenario", "a.scn", "--no-scenario"}, "contradict"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--set", "DirKp"}, "does not have that form"},
      {{"--set", "=1"}, "NAME: \"\" is not allowed"},
      {{"--set", "DirKp="}, "VALUE: \"\" is not allowed"},
      {{"--set", "DirKp=1 2"}, "VALUE: \"1 2\" is not allowed"},
      {{"--set", "Dir Kp=1"}, "is not allowed"},
      {{"--start", "1,2", "--world"}, "does not have that form"},
      {{"--start", "1,nan,0", "--world"}, "Y: \"nan\""},
      {{"--start", "1e300,0,0", "--world"}, "X: \"1e300\" is out of range"},
      {{"--start-tilt", "nan", "--world"}, "--start-tilt DEG"},
      {{"--start-tilt", "50", "--world"}, "out of range"},
      {{"--laps", "0", "--world"}, "out of range"},
      {{"--push", "8"}, "does not have that form"},
      {{"--push", "-1:0.1"}, "S: \"-1\" is out of range"},
      {{"--push", "5:1e6"}, "NS: \"1e6\" is out of range"},
      {{"--dropout", "1:0:2"}, "D: \"0\" is out of range"},
      {{"--dropout", "1:0.5:4"}, "SENSOR: \"4\" is not allowed"},
      {{"--cut-wire", "x"}, "is no number"},
      {{"--gyro-bias", "1,2"}, "does not have that form"},
      {{"--imu-noise", "nan"}, "--imu-noise K"},
      {{"--coil-noise", "-1"}, "out of range"},
      {{"--coil-noise", "inf"}, "out of range"},
      {{"--seed", "4294967296"}, "out of range"},
      {{"--track", "t.track"}, "need --world"},
      {{"--laps", "1"}, "need --world"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const std::string error = parse(c.args).error;
    EXPECT_NE(error.find(c.says), std::string::npos) << line << "-> " << error;
  }
}

TEST(RunnerOptions, PinNamesRoundTrip) {
  // Eight full ports of 8 pins and PTI0 to PTI6 make 64 + 7 = 71 pins.
  for (int pin = 0; pin < 71; ++pin) {
    EXPECT_EQ(runner::pin_from_name(runner::pin_name(pin)), pin) << runner::pin_name(pin);
  }
  EXPECT_EQ(runner::pin_from_name("PTA"), std::nullopt);
  // Without a check on the bit, PTA8 would come out as 0 * 8 + 8 = 8, which is PTB0.
  EXPECT_EQ(runner::pin_from_name("PTA8"), std::nullopt);
}

// The README shows the table the options are parsed by, between its two markers.
TEST(RunnerOptions, TheReadmesTableIsTheOptionsTable) {
  std::ifstream in(std::string(KEA_SOURCE_ROOT) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::string begin = "<!-- options: made by kea_sim --help-markdown -->\n";
  const std::string end = "<!-- end of options -->";
  const size_t from = readme.find(begin);
  const size_t to = readme.find(end);
  ASSERT_NE(from, std::string::npos) << "README.md has no table of options";
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()),
            runner::options_markdown())
      << "regenerate the table: tools/readme_options.py";
  // The usage text names every option the table has.
  const std::string usage = runner::usage_text();
  for (size_t at = 0; (at = readme.find("| `--", at)) != std::string::npos && at < to; ++at) {
    const std::string name = readme.substr(at + 3, readme.find_first_of(" `", at + 3) - at - 3);
    EXPECT_NE(usage.find("  " + name), std::string::npos) << name;
  }
}

}  // namespace
