// The flash image of the car's program on the emulated core, with the same scenario library and
// drive train as the host build: the car held tilted over the wire, running, commands its motors
// forward; the wheels turn and the program's encoder readings come back with their speed.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "emu_support.h"
#include "scenario.h"
#include "sim_car.h"

namespace {

TEST(CarWorldImage, TheImageDrivesTheWheelsAndReadsTheEncoders) {
  const emu::ElfImage& image = test::target_image("firmware.elf");
  test::Board board;
  std::istringstream text("at 0 wire 420 510 505 415\nat 0 tilt 5\n");
  scenario::ScenarioPlayer player(scenario::parse_scenario(text, "tilted"));
  board.emulator.load(image);
  board.emulator.reset();
  board.on_board([&] { player.apply_due(0); });
  ASSERT_EQ(board.emulator.run_until(1.0).kind, emu::StopKind::time_limit);
  board.set_word(image.at("flag_run").address, 1);
  ASSERT_EQ(board.emulator.run_until(1.4).kind, emu::StopKind::time_limit);

  const auto command = [&](const char* name) {
    return static_cast<int32_t>(board.word(image.at(name).address));
  };
  const auto reading = [&](const char* name) {
    return static_cast<int16_t>(board.word(image.at(name).address) & 0xFFFFu);
  };
  const int commands[2] = {command("motor_command_right"), command("motor_command_left")};
  const int readings[2] = {reading("wheel_pulses_right"), reading("wheel_pulses_left")};
  board.on_board([&] {
    for (int w = 0; w < 2; ++w) {
      SCOPED_TRACE(w);
      const sim::WheelState s = sim::wheel(static_cast<sim::Wheel>(w));
      EXPECT_GT(commands[w], 500);
      EXPECT_NEAR(s.duty * 1000, commands[w], 1.0);
      EXPECT_GT(s.pulses, 1000u);
      EXPECT_NEAR(readings[w], s.pulses_per_s * 0.005, 2.0);
    }
  });
}

}  // namespace
