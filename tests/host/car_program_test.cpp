// The car's program entry on the host: the control cycle's stages by cycle number, the mixing,
// the speed loop's schedule, the foreground loop's two tests, the user-interface cycle with
// switch 4, and the buzzer's hold.
#include <cmath>
#include <vector>

#include "car_support.h"

namespace {

using car_test::CarBoard;
using car_test::duty_counts;
using car_test::kBuzzerPin;
using car_test::kLed0Pin;
using car_test::motor_duties;
using car_test::MotorDuties;

class ControlCycle : public CarBoard {};

// What each of the first cycles did: LED0 toggles, motor channel writes, the speed counter.
struct CycleLook {
  int led_toggles;
  size_t motor_writes;
  int flag_speed_control;
};

std::vector<CycleLook> run_cycles(int n) {
  std::vector<CycleLook> looks;
  int toggles = 0;
  sim::PinObserver led([&](int pin, int) { toggles += pin == kLed0Pin; });
  const uint32_t first_cnv = test::address_of(FTM2->CONTROLS[0].CnV);
  const uint32_t last_cnv = test::address_of(FTM2->CONTROLS[3].CnV);
  for (int i = 0; i < n; ++i) {
    toggles = 0;
    sim::log_start();
    pit0_irq();
    size_t writes = 0;
    for (const sim::Access& a : sim::log_take()) {
      writes += a.write && a.address >= first_cnv && a.address <= last_cnv;
    }
    looks.push_back({toggles, writes, Flag_SpeedControl});
  }
  sim::log_stop();
  return looks;
}

TEST_F(ControlCycle, TheOutputStageStartsWithTheSixthCycle) {
  const std::vector<CycleLook> looks = run_cycles(8);
  for (int cycle = 1; cycle <= 5; ++cycle) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(looks[cycle - 1].led_toggles, 0);
    EXPECT_EQ(looks[cycle - 1].motor_writes, 0u);
    EXPECT_EQ(looks[cycle - 1].flag_speed_control, 0);
  }
  for (int cycle = 6; cycle <= 8; ++cycle) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(looks[cycle - 1].led_toggles, 1);
    EXPECT_EQ(looks[cycle - 1].motor_writes, 4u) << "two channels per wheel";
    EXPECT_EQ(looks[cycle - 1].flag_speed_control, cycle - 5);
  }
}

TEST_F(ControlCycle, SpeedControlFirstRunsInCycleSixteenThenEveryEleventh) {
  std::vector<int> speed_control_cycles;
  const std::vector<CycleLook> looks = run_cycles(40);
  for (int cycle = 6; cycle <= 40; ++cycle) {
    if (looks[cycle - 1].flag_speed_control == 0) speed_control_cycles.push_back(cycle);
  }
  EXPECT_EQ(speed_control_cycles, (std::vector<int>{16, 27, 38}));
}

// SpeedControlOut runs after the mixing only while Speed_Kp is above 1.0: SpeedControl in cycle
// 16 sets a new output of Speed_Kp x 100 pulses of error, and one spreading step moves SpeedOut
// a eleventh of the way there.
TEST_F(ControlCycle, SpeedControlOutRunsOnlyWhileSpeedKpIsAboveOne) {
  for (float kp : {1.0f, std::nextafter(1.0f, 2.0f)}) {
    SCOPED_TRACE(kp);
    SetUp();
    Speed_Kp = kp;
    Speed_Ki = 0.0f;
    ExpectSpeed = 100.0f;
    run_cycles(16);
    const float expected = kp > 1.0f ? kp * 100.0f / SPEED_PERIOD_CYCLES : 0.0f;
    EXPECT_FLOAT_EQ(SpeedOut, expected);
  }
}

struct MixCase {
  float balance, speed, dir;
  int run;
  int right, left;
};

TEST_F(ControlCycle, TheMixingTruncatesTowardZeroAndHonoursTheRunFlag) {
  const MixCase cases[] = {
      {100.0f, 20.0f, 30.7f, 1, 110, 49},  // 110.7 and 49.3
      {-0.9f, 0.0f, 0.0f, 1, 0, 0},       {-1.5f, 0.0f, 0.0f, 2, -1, -1},
      {0.0f, 20.0f, 30.7f, 1, 10, -50},  // -20 + 30.7 = 10.7, -20 - 30.7 = -50.7
      {100.0f, 20.0f, 30.7f, 0, 0, 0},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.balance << " " << c.speed << " " << c.dir << " run " << c.run);
    Balance_Out = c.balance;
    SpeedOut = c.speed;
    DirOut = c.dir;
    flag_run = c.run;
    mix_wheel_commands();
    EXPECT_EQ(motor_command_right, c.right);
    EXPECT_EQ(motor_command_left, c.left);
    const auto duty = [](int command, bool forward) {
      return duty_counts(forward ? (command > 0 ? command : 0) : (command < 0 ? -command : 0));
    };
    EXPECT_EQ(motor_duties(), (MotorDuties{duty(c.right, true), duty(c.right, false),
                                           duty(c.left, true), duty(c.left, false)}));
  }
}

struct ForegroundCase {
  int readings[4];
  int in_circle;
  int flag_run_after;  // flag_run starts at 2
  int buzzer;
};

TEST_F(ControlCycle, TheForegroundStopsOnALostWireAndBeepsInARoundabout) {
  const ForegroundCase cases[] = {
      {{0, 0, 0, 0}, 0, 0, 0},   // the readings before the first control cycle
      {{9, 9, 9, 9}, 0, 0, 0},   // all below 10
      {{9, 9, 9, 10}, 0, 2, 0},  // one at exactly 10 keeps the flag
      {{500, 0, 0, 0}, 0, 2, 0},
      {{500, 500, 500, 500}, 1, 2, 1},
      {{500, 500, 500, 500}, 2, 2, 1},
      {{500, 500, 500, 500}, 3, 2, 0},  // beep only for the two roundabout states
  };
  for (const ForegroundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.readings[3] << " in circle " << c.in_circle);
    SetUp();
    gpio_init(PTD4, GPO, 0);
    for (int i = 0; i < 4; ++i) adc_value[i] = c.readings[i];
    bInCircle = c.in_circle;
    foreground_pass();
    EXPECT_EQ(flag_run, c.flag_run_after);
    EXPECT_EQ(sim::pin_output(kBuzzerPin), c.buzzer);
  }
}

// Once cleared the flag stays 0 when the wire comes back: only the driver sets it again.
TEST_F(ControlCycle, ALostWireKeepsTheCarStoppedWhenTheWireComesBack) {
  foreground_pass();
  for (int cycle = 0; cycle < 8; ++cycle) pit0_irq();
  foreground_pass();
  EXPECT_EQ(adc_value[0], 500);
  EXPECT_EQ(flag_run, 0);
  EXPECT_EQ(motor_command_right, 0);
  EXPECT_EQ(motor_command_left, 0);
}

// The buzzer sounds from the first beep(1) and falls silent by itself 40 to 50 ms after the last,
// although nothing calls beep with another value; calls in between keep it on.
TEST_F(ControlCycle, TheBuzzerFallsSilentWithin100MsOfTheLastBeep) {
  gpio_init(PTD4, GPO, 0);
  double silent_at = -1;
  sim::PinObserver buzzer([&](int pin, int level) {
    if (pin == kBuzzerPin && level == 0) silent_at = sim::now_seconds();
  });
  beep(1);
  EXPECT_EQ(sim::pin_output(kBuzzerPin), 1);
  for (int i = 0; i < 20; ++i) {  // the loop keeps asking for 200 ms
    sim::run_ms(10);
    beep(1);
  }
  EXPECT_EQ(sim::pin_output(kBuzzerPin), 1);
  EXPECT_LT(silent_at, 0);
  const double last_beep = sim::now_seconds();
  sim::run_ms(100);
  EXPECT_EQ(sim::pin_output(kBuzzerPin), 0);
  EXPECT_GE(silent_at - last_beep, 0.040);
  EXPECT_LE(silent_at - last_beep, 0.051);
  EXPECT_EQ(SysTick->CSR.read() & SysTick_CSR_ENABLE, 0u) << "SysTick stops with the buzzer";
}

// With switch 4 on the panel is dark after every user-interface cycle, while the keys are still
// taken and the page still runs.
TEST_F(ControlCycle, SwitchFourBlanksThePanelWhileTheMenuRuns) {
  key_init(KEY_MAX);
  OLED_Init();
  TAVI_Init(&UI_MENU);
  sim::pin_input(PTE5, 0);  // switch 4 on
  sim::pin_input(PTD6, 0);  // down pressed
  pit1_irq();
  const uint8_t* glass = sim::oled_gddram();
  EXPECT_EQ(std::count(glass, glass + 1024, 0), 1024);
  EXPECT_EQ(key_value, TAVI_KEY_DOWN);
  sim::pin_input(PTE5, 1);  // switch 4 off: the next cycle shows the page again
  pit1_irq();
  EXPECT_LT(std::count(glass, glass + 1024, 0), 1024);
}

}  // namespace
