// The runner's command line: every option lands in its field, and malformed values are refused
// with a message instead of running with a guess.
#include <gtest/gtest.h>

#include "options.h"
#include "vcd.h"

namespace {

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
  ASSERT_EQ(o.presses.size(), 2u);
  EXPECT_EQ(o.presses[0].key, "ok");
  EXPECT_EQ(o.presses[0].ms, 300.0);
  EXPECT_EQ(o.presses[1].key, "down");
  EXPECT_EQ(o.presses[1].ms, 1000.5);
  ASSERT_TRUE(o.wire.has_value());
  EXPECT_EQ(*o.wire, (std::array<int, 4>{100, 2000, 3000, 4095}));
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.vcd, "v.vcd");
  EXPECT_EQ(o.vcd_pins, (std::vector<int>{3 * 8 + 4, 6 * 8 + 0, 8 * 8 + 6}));
  EXPECT_EQ(o.late_ms, 0.25);
  EXPECT_TRUE(o.pty);
}

TEST(RunnerOptions, FlashNoneKeepsNoFile) {
  EXPECT_FALSE(parse({"--flash", "none"}).options.keep_flash);
}

TEST(RunnerOptions, InteractiveRunsUntilQuitUnlessGivenATime) {
  EXPECT_GT(parse({"--interactive"}).options.seconds, 3600.0);
  EXPECT_EQ(parse({"--interactive", "--seconds", "5"}).options.seconds, 5.0);
}

TEST(RunnerOptions, MalformedLinesAreRefused) {
  const std::vector<std::vector<std::string>> bad{
      {"--seconds", "0"},      {"--seconds", "2x"},
      {"--seconds"},           {"--press", "ok"},
      {"--press", "jump@100"}, {"--press", "ok@-1"},
      {"--wire", "1,2,3"},     {"--wire", "1,2,3,5000"},
      {"--wire", "1,2,,4"},    {"--vcd-pins", "PTJ0"},
      {"--vcd-pins", "PTI7"},  {"--vcd-pins", "PTD4,"},
      {"--gdb", "3333"},       {"--image", "f.elf", "--gdb", "70000"},
      {"--image-report"},      {"--bogus"},
  };
  for (const auto& args : bad) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_NE(parse(args).error, "") << line;
  }
}

TEST(RunnerOptions, PinNamesRoundTrip) {
  for (int pin = 0; pin < 71; ++pin) {
    EXPECT_EQ(runner::pin_from_name(runner::pin_name(pin)), pin) << runner::pin_name(pin);
  }
  EXPECT_EQ(runner::pin_from_name("PTA"), std::nullopt);
  EXPECT_EQ(runner::pin_from_name("PTA8"), std::nullopt);
}

}  // namespace
