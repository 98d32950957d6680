// The runner's command line: every option lands in its field, and malformed values are refused
// with a message instead of running with a guess.
#include <gtest/gtest.h>

#include "options.h"
#include "vcd.h"

namespace {

// Runs argument lists through the option parser and inspects the result it returns. An empty error
// text means the line was accepted and the options can be read; otherwise the text says what was
// wrong. Most options fill a field directly, while the timed world options are turned into
// scenario lines with their times in milliseconds. The tests share no state, since each call
// parses its own list.
runner::ParseResult parse(std::vector<std::string> args) { return runner::parse_options(args); }

TEST(RunnerOptions, DefaultsBootForThreeSecondsWithTheFlashFile) {
  const runner::ParseResult r = parse({});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.seconds, 3.0);
  EXPECT_EQ(r.options.flash_file, "build/kea_sim_flash.bin");
  EXPECT_TRUE(r.options.keep_flash);
  EXPECT_FALSE(r.options.fresh_flash);
  EXPECT_TRUE(r.options.scenario.empty());
}

TEST(RunnerOptions, EveryOptionLandsInItsField) {
  const runner::ParseResult r = parse({"--seconds",  "2.5",
                                       "--png",      "p.png",
                                       "--screen",   "--scenario",
                                       "s.scn",      "--flash",
                                       "f.bin",      "--fresh-flash",
                                       "--press",    "ok@300",
                                       "--press",    "down@1000.5",
                                       "--wire",     "100,2000,3000,4095",
                                       "--trace",    "t.csv",
                                       "--vcd",      "v.vcd",
                                       "--vcd-pins", "PTD4,ptg0,PTI6",
                                       "--late-ms",  "0.25",
                                       "--pty"});
  ASSERT_EQ(r.error, "");
  const runner::Options& o = r.options;
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.png, "p.png");
  EXPECT_TRUE(o.screen);
  EXPECT_EQ(o.scenario, "s.scn");
  EXPECT_EQ(o.flash_file, "f.bin");
  EXPECT_TRUE(o.fresh_flash);
  // Stops the test here if the count is wrong, because the lines below index the list.
  ASSERT_EQ(o.presses.size(), 2u);
  EXPECT_EQ(o.presses[0].key, "ok");
  EXPECT_EQ(o.presses[0].ms, 300.0);
  EXPECT_EQ(o.presses[1].key, "down");
  EXPECT_EQ(o.presses[1].ms, 1000.5);
  ASSERT_TRUE(o.wire.has_value());
  EXPECT_EQ(*o.wire, (std::array<int, 4>{100, 2000, 3000, 4095}));
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.vcd, "v.vcd");
  // A pin's number is its port's position times 8 plus its bit, so PTD4 is 3 * 8 + 4 = 28. Lower
  // case names are accepted too.
  EXPECT_EQ(o.vcd_pins, (std::vector<int>{3 * 8 + 4, 6 * 8 + 0, 8 * 8 + 6}));
  EXPECT_EQ(o.late_ms, 0.25);
  EXPECT_TRUE(o.pty);
}

TEST(RunnerOptions, WorldOptionsLandInTheirFieldsAndTheScenario) {
  // Times on the command line are in seconds: --push 8:-0.25 becomes an event at 8000 ms, and
  // --dropout 9:0.2:all one at 9000 ms that lasts 200 ms. --set has no time of its own and is
  // placed at 1000 ms. The text of --event already is a scenario line in milliseconds, so it is
  // passed on with just "at" put before it.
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
                                       "12000 png p.png"});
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
  // The timed ones become scenario lines: a gain after start-up has loaded the flash's.
  EXPECT_EQ(r.options.extra_events,
            (std::vector<std::string>{"at 1000.000 set DirKp 500", "at 8000.000 push -0.250000",
                                      "at 9000.000 dropout all 200.000000",
                                      "at 9500.000 dropout 2 100.000000", "at 12000.000 cut",
                                      "at 12000 png p.png"}));
}

TEST(RunnerOptions, FlashNoneKeepsNoFile) {
  // The word none is not taken as a file name; it turns the saving off.
  EXPECT_FALSE(parse({"--flash", "none"}).options.keep_flash);
}

TEST(RunnerOptions, InteractiveRunsUntilQuitUnlessGivenATime) {
  // The usual three seconds would end an interactive session too early, so the default grows
  // beyond an hour. A time given explicitly still wins.
  EXPECT_GT(parse({"--interactive"}).options.seconds, 3600.0);
  EXPECT_EQ(parse({"--interactive", "--seconds", "5"}).options.seconds, 5.0);
}

TEST(RunnerOptions, MalformedLinesAreRefused) {
  // A row should hold a single mistake, because the loop checks only that there is some error, not
  // which one. That is why --laps 0 and the short --start come with --world: without it they would
  // be refused for its absence, as the last two rows are. Limits are tested just past their ends
  // where that matters: PTI6 is the last pin, so PTI7 fails, and a dropout of length 0 is refused.
  const std::vector<std::vector<std::string>> bad{
      {"--seconds", "0"},
      {"--seconds", "2x"},
      {"--seconds"},
      {"--press", "ok"},
      {"--press", "jump@100"},
      {"--press", "ok@-1"},
      {"--wire", "1,2,3"},
      {"--wire", "1,2,3,5000"},
      {"--wire", "1,2,,4"},
      {"--vcd-pins", "PTJ0"},
      {"--vcd-pins", "PTI7"},
      {"--vcd-pins", "PTD4,"},
      {"--gdb", "3333"},
      {"--image", "f.elf", "--gdb", "70000"},
      {"--image-report"},
      {"--bogus"},
      {"--set", "DirKp"},
      {"--set", "=1"},
      {"--set", "DirKp="},
      {"--start", "1,2", "--world"},
      {"--laps", "0", "--world"},
      {"--push", "8"},
      {"--push", "-1:0.1"},
      {"--dropout", "1:0:2"},
      {"--dropout", "1:0.5:4"},
      {"--cut-wire", "x"},
      {"--gyro-bias", "1,2"},
      {"--start-tilt", "50", "--world"},
      {"--track", "t.track"},
      {"--laps", "1"},
  };
  for (const auto& args : bad) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    // The joined arguments name the failing row, since the loop alone would not tell which one it
    // was.
    EXPECT_NE(parse(args).error, "") << line;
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

}  // namespace
