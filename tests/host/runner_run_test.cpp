// The runner's glue to the engine: the scenario a run plays (the file's lines and the options'
// in time order), globals written from text by their declared type and read back by name, as the
// trace and the summary read them.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "options.h"
#include "run.h"
#include "scenario.h"
#include "sim.h"
#include "test_support.h"

namespace {

runner::Options parsed(const std::vector<std::string>& args) {
  const runner::ParseResult r = runner::parse_options(args);
  EXPECT_EQ(r.error, "");
  return r.options;
}

TEST(RunnerScenario, OptionsLinesJoinTheScenarioInTimeOrder) {
  const scenario::Scenario s = runner::run_scenario(parsed(
      {"--no-scenario", "--wire", "1,2,3,4", "--press", "ok@300", "--press", "down@1000.5"}));
  ASSERT_EQ(s.events.size(), 8u);  // four sensors, two presses of two events each
  EXPECT_EQ(s.events[0].kind, scenario::Kind::adc);
  EXPECT_EQ(s.events[3].counts, 4);
  EXPECT_EQ(s.events[4].at_ms, 300.0);
  // A press ends with the key going up 200 ms later, at the exact time given.
  EXPECT_EQ(s.events.back().at_ms, 1200.5);
  EXPECT_EQ(s.events.back().kind, scenario::Kind::key);
  EXPECT_FALSE(s.events.back().on);
}

TEST(RunnerScenario, DefaultScenariosAreBuiltIn) {
  EXPECT_FALSE(runner::run_scenario(parsed({})).events.empty());
  const scenario::Scenario lap = runner::run_scenario(parsed({"--world"}));
  bool releases = false;
  for (const auto& e : lap.events) releases = releases || e.text == "release";
  EXPECT_TRUE(releases) << "the lap scenario lets go of the car";
}

class RunnerGlobals : public test::SimTest {};

TEST_F(RunnerGlobals, SetByTheGlobalsTypeAndReadBackByName) {
  EXPECT_EQ(runner::set_global_from_text("DirKd", "2", true), "");  // a float, written "2"
  EXPECT_EQ(sim::global<float>("DirKd"), 2.0f);
  EXPECT_EQ(runner::set_global_from_text("DirKd", "+2.5e1", true), "");
  EXPECT_EQ(sim::global<float>("DirKd"), 25.0f);
  // Integers as a scenario's set line writes them: decimal or hexadecimal, either sign.
  const std::pair<const char*, int32_t> integers[] = {
      {"-300", -300}, {"0x1F", 31}, {"-0x10", -16}, {"+7", 7}, {"-2147483648", INT32_MIN}};
  for (const auto& [text, value] : integers) {
    EXPECT_EQ(runner::set_global_from_text("speedMax", text, true), "") << text;
    EXPECT_EQ(sim::global<int32_t>("speedMax"), value) << text;
  }

  const runner::GlobalReader read = runner::engine_reader();
  const int32_t readings[4] = {11, 22, 33, 44};
  sim::set_global("adc_value", readings);
  EXPECT_EQ(read("adc_value", 3), 44u);
  EXPECT_EQ(read("DirKd", 0), std::bit_cast<uint32_t>(25.0f));
  EXPECT_EQ(read("adc_value", 4), std::nullopt) << "past the array's end";
  EXPECT_EQ(read("no_such_global", 0), std::nullopt);
}

// A value that the global's type cannot hold is refused by name, and nothing is written: an
// integer global never gets a float's bits.
TEST_F(RunnerGlobals, ValuesTheTypeCannotHoldAreRefused) {
  const struct {
    const char* name;
    const char* text;
    const char* why;
  } cases[] = {
      {"enCircle", "2.5", "32-bit integer"},         {"enCircle", "1e3", "32-bit integer"},
      {"speedMax", "4294967296", "32-bit integer"},  {"DirKp", "1e40", "no finite float"},
      {"DirKp", "nan", "no finite float"},           {"DirKp", "inf", "no finite float"},
      {"DirKd", "fast", "no finite float"},          {"DirKd", "", "no finite float"},
      {"no_such_global", "1", "no firmware global"}, {"adc_value", "1", "an array"},
      {"enCircle", "2147483648", "32-bit integer"},  {"enCircle", "+-1", "32-bit integer"},
      {"enCircle", "0x", "32-bit integer"},          {"DirKp", "0x10", "no finite float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    sim::set_global("enCircle", int32_t{1});
    sim::set_global("DirKp", 400.0f);
    const std::string why = runner::set_global_from_text(c.name, c.text, true);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(sim::global<int32_t>("enCircle"), 1);
    EXPECT_EQ(sim::global<float>("DirKp"), 400.0f);
  }
}

}  // namespace
