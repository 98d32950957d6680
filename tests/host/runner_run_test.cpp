// The runner's glue to the engine: the scenario text the options make, globals written from a
// scenario's text and read back by name, as the trace and the summary read them.
#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>

#include "options.h"
#include "run.h"
#include "scenario.h"
#include "sim.h"
#include "test_support.h"

namespace {

TEST(RunnerScenarioText, WireAndPressesFollowTheScenario) {
  runner::Options o;
  o.no_scenario = true;
  o.wire = std::array<int, 4>{1, 2, 3, 4};
  o.presses = {{"ok", 300}, {"down", 1000.5}};
  std::string error;
  const std::string text = runner::scenario_text(o, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(text, "at 0 wire 1 2 3 4\nat 300.000 press ok\nat 1000.500 press down\n");
  // The player takes it: a press ends with the key going up 200 ms later.
  std::istringstream in(text);
  const scenario::Scenario s = scenario::parse_scenario(in, "options");
  ASSERT_FALSE(s.events.empty());
  EXPECT_EQ(s.events.back().at_ms, 1200.5);
  EXPECT_EQ(s.events.back().kind, scenario::Kind::key);
  EXPECT_FALSE(s.events.back().on);
}

TEST(RunnerScenarioText, DefaultScenarioAndMissingFile) {
  runner::Options o;
  std::string error;
  const std::string text = runner::scenario_text(o, error);
  EXPECT_EQ(error, "");
  EXPECT_NE(text.find("wire"), std::string::npos) << text;
  o.scenario = "/nonexistent/file.scn";
  runner::scenario_text(o, error);
  EXPECT_NE(error, "");
}

class RunnerGlobals : public test::SimTest {};

TEST_F(RunnerGlobals, SetFromTextAndReadBackByName) {
  ASSERT_TRUE(runner::set_global_from_text("DirKd", "2"));  // a float global, though written "2"
  EXPECT_EQ(sim::global<float>("DirKd"), 2.0f);
  ASSERT_TRUE(runner::set_global_from_text("speedMax", "-300"));
  EXPECT_EQ(sim::global<int32_t>("speedMax"), -300);
  EXPECT_FALSE(runner::set_global_from_text("no_such_global", "1"));
  EXPECT_FALSE(runner::set_global_from_text("DirKd", "fast"));

  const int32_t readings[4] = {11, 22, 33, 44};
  sim::set_global("adc_value", readings);
  const runner::GlobalReader read = runner::engine_reader();
  EXPECT_EQ(read("adc_value", 3), 44u);
  EXPECT_EQ(read("DirKd", 0), std::bit_cast<uint32_t>(2.0f));
  EXPECT_EQ(read("adc_value", 4), std::nullopt) << "past the array's end";
  EXPECT_EQ(read("no_such_global", 0), std::nullopt);
}

}  // namespace
