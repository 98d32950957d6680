// The car's own modules at their limits: the motor command's clamp and channel choice, the key
// scan's codes, the encoders' sign and counter wrap, and the speed loop's limit and spreading.
#include <climits>
#include <string>
#include <vector>

#include "car_support.h"

namespace {

using car_test::CarBoard;
using car_test::duty_counts;
using car_test::motor_duties;
using car_test::MotorDuties;

class CarModules : public CarBoard {};

struct MotorCase {
  int command;
  int applied;  // after the clamp
};

TEST_F(CarModules, AMotorCommandIsClampedAndDrivesOneInputOfItsBridge) {
  const MotorCase cases[] = {{0, 0},          {1, 1},          {-1, -1},       {999, 999},
                             {1000, 1000},    {1001, 1000},    {-1000, -1000}, {-1001, -1000},
                             {INT_MAX, 1000}, {INT_MIN, -1000}};
  for (const MotorCase& c : cases) {
    SCOPED_TRACE(c.command);
    Right_Motor_Control(c.command);
    Left_Motor_Control(c.command);
    EXPECT_EQ(motor_command_right, c.applied);
    EXPECT_EQ(motor_command_left, c.applied);
    const uint32_t fwd = duty_counts(c.applied > 0 ? c.applied : 0);
    const uint32_t rev = duty_counts(c.applied < 0 ? -c.applied : 0);
    EXPECT_EQ(motor_duties(), (MotorDuties{fwd, rev, fwd, rev}));
  }
}

constexpr int kKeyPins[] = {PTD5, PTD6, PTI6, PTC2, PTI5, PTD7};  // U D L R A B

// Keys held down across scans give one code per press; keys pressed together come out one per
// scan; the switches give nothing.
TEST_F(CarModules, TheKeyScanGivesOneMenuCodePerPress) {
  key_init(KEY_MAX);
  struct Step {
    std::vector<int> down;  // pins held low during this scan
    int code;
  };
  const Step steps[] = {
      {{}, TAVI_KEY_NONE},
      {{PTD5}, TAVI_KEY_UP},
      {{PTD5}, TAVI_KEY_NONE},  // still held
      {{}, TAVI_KEY_NONE},
      {{PTD6}, TAVI_KEY_DOWN},
      {{PTI6}, TAVI_KEY_LEFT},  // down released and left pressed between two scans
      {{PTC2}, TAVI_KEY_RIGHT},
      {{PTI5}, TAVI_KEY_OK},
      {{PTD7}, TAVI_KEY_BACK},
      {{PTD5, PTD7}, TAVI_KEY_UP},  // back is still held from before: only up is new
      {{}, TAVI_KEY_NONE},
      {{PTD6, PTI5}, TAVI_KEY_DOWN},  // both new: one now, the other at the next scan
      {{PTD6, PTI5}, TAVI_KEY_OK},
      {{PTC3, PTB4, PTB5, PTE5}, TAVI_KEY_NONE},  // the four switches
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    for (int pin : kKeyPins) sim::pin_input(pin, 1);
    for (int pin : {PTC3, PTB4, PTB5, PTE5}) sim::pin_input(pin, 1);
    for (int pin : s.down) sim::pin_input(pin, 0);
    EXPECT_EQ(Key_Scan(), s.code);
  }
}

// Each wheel's pulses since the last call, signed by its direction pin; the free-running 16-bit
// counters wrap without a jump in the count.
TEST_F(CarModules, TheEncodersCountSignedPulsesAcrossTheCounterWrap) {
  sim::pin_input(PTH0, 1);  // right forward
  sim::pin_input(PTH1, 0);  // left backward
  sim::ftm_pulses(0, 120);
  sim::ftm_pulses(1, 80);
  Speed_calulate();
  EXPECT_EQ(wheel_pulses_right, 120);
  EXPECT_EQ(wheel_pulses_left, -80);
  sim::ftm_pulses(0, 65530);  // the counter wraps
  Speed_calulate();
  EXPECT_EQ(wheel_pulses_right, -6) << "65530 pulses in one cycle are more than it can tell";
  sim::ftm_pulses(0, 10);
  Speed_calulate();
  EXPECT_EQ(wheel_pulses_right, 10);
  EXPECT_EQ(FTM0->CNT.read(), (120u + 65530u + 10u) & 0xFFFFu);
}

// The speed loop's output is limited to speedMax either way (a negative limit counts by its
// size), and SpeedControlOut moves SpeedOut there in SPEED_PERIOD_CYCLES equal steps.
TEST_F(CarModules, TheSpeedLoopIsLimitedBySpeedMaxAndSpreadOverThePeriod) {
  struct Case {
    float expect;
    int speed_max;
    float out;
  };
  const Case cases[] = {{100.0f, 600, 200.0f},
                        {1000.0f, 600, 600.0f},
                        {-1000.0f, 600, -600.0f},
                        {1000.0f, -50, 50.0f},
                        {100.0f, 0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed_max);
    SetUp();
    Speed_Kp = 2.0f;
    Speed_Ki = 0.0f;
    speedMax = c.speed_max;
    ExpectSpeed = c.expect;
    SpeedControl();
    for (int step = 1; step <= SPEED_PERIOD_CYCLES; ++step) {
      SpeedControlOut();
      EXPECT_FLOAT_EQ(SpeedOut, c.out * static_cast<float>(step) / SPEED_PERIOD_CYCLES);
    }
    SpeedControlOut();  // past the period it stays
    EXPECT_FLOAT_EQ(SpeedOut, c.out);
  }
}

}  // namespace
