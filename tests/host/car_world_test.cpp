// The car's program on the car board with a scenario: the buzzer's start-up chirps recorded and
// falling silent, and the wheels closing the loop: motor commands become wheel speeds through the
// drive train, and the firmware's encoder readings come back with the speed and its sign.
#include <fstream>
#include <sstream>

#include "include.h"
#include "scenario.h"
#include "sim_car.h"
#include "test_support.h"

namespace {

// Boots the program for `seconds` with the scenario's events at time 0 applied at the reset.
void boot_with(const std::string& scenario_text, double seconds) {
  std::istringstream in(scenario_text);
  scenario::ScenarioPlayer player(scenario::parse_scenario(in, "car_world"));
  sim::ResetHook hook([&] { player.apply_due(0); });
  ASSERT_NE(sim::boot(seconds).find("time limit"), std::string::npos);
}

std::string default_scenario() {
  std::ifstream in(std::string(KEA_SOURCE_ROOT) + "/Sim/scenario/default.scn");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CarWorld, StartUpChirpsAreRecordedAndFallSilent) {
  boot_with(default_scenario(), 1.0);
  const std::vector<sim::SignalChange> buzzer = sim::signal_changes(sim::CarSignal::buzzer);
  ASSERT_GE(buzzer.size(), 2u);
  for (size_t i = 0; i < buzzer.size(); ++i) {
    EXPECT_EQ(buzzer[i].on, i % 2 == 0) << i;
    if (i > 0) {
      EXPECT_GT(buzzer[i].ms, buzzer[i - 1].ms);
    }
  }
  EXPECT_FALSE(sim::signal_on(sim::CarSignal::buzzer));
  EXPECT_EQ(sim::signal_off_since_ms(sim::CarSignal::buzzer), buzzer.back().ms);
  EXPECT_GT(buzzer.back().ms, 0);
  EXPECT_LT(buzzer.back().ms, 1000);
}

// A car held tilted forward (or back) over the centred wire, running: both motors are commanded
// the same way, the wheels turn at duty x no-load speed, and each control cycle's encoder reading
// is that speed over 5 ms with the sign the direction pins give.
TEST(CarWorld, WheelsFollowTheCommandsAndTheEncodersReportThem) {
  for (double tilt : {5.0, -5.0}) {
    SCOPED_TRACE(tilt);
    boot_with(default_scenario() + "at 0 tilt " + std::to_string(tilt) + "\n", 1.0);
    flag_run = 1;
    sim::run_ms(400);
    const int commands[2] = {motor_command_right, motor_command_left};
    const int16 readings[2] = {wheel_pulses_right, wheel_pulses_left};
    for (int w = 0; w < 2; ++w) {
      SCOPED_TRACE(w);
      const sim::WheelState s = sim::wheel(static_cast<sim::Wheel>(w));
      EXPECT_GT(std::abs(commands[w]), 500);
      EXPECT_EQ(commands[w] > 0, tilt > 0);
      EXPECT_NEAR(s.duty * 1000, commands[w], 1.0);
      EXPECT_NEAR(s.pulses_per_s, s.duty * sim::kWheelNoLoadPulsesPerSecond,
                  0.1 * sim::kWheelNoLoadPulsesPerSecond);
      EXPECT_NEAR(readings[w], s.pulses_per_s * 0.005, 2.0);
    }
  }
}

}  // namespace
