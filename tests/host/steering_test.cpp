// Guide-wire steering on the ADC model: the error from the outer sensors, the roundabout states
// and their strict thresholds, the bias inside a roundabout, and the PD output over the
// four-cycle error difference.
#include <array>

#include "KEA_adc.h"
#include "car_support.h"
#include "main.h"
#include "steering.h"
#include "test_support.h"

namespace {

using Readings = std::array<int, 4>;  // sensors 0..3 in counts of 10-bit conversions

class Steering : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    car_test::start_steering();
  }
  // The four sensors read these values.
  static void sense(const Readings& r) {
    for (int i = 0; i < 4; ++i) sim::wire_sensor_set(i, r[i]);
  }
  static float error_of(const Readings& r) {
    sense(r);
    return Get_ADC_Err(adc_value);
  }
};

TEST_F(Steering, ErrorAndRoundaboutStates) {
  struct Case {
    const char* what;
    Readings readings;
    int en_circle;
    int state_before;
    float err;
    int state_after;
  };
  const Case cases[] = {
      {"equal outer readings", {500, 0, 0, 500}, 1, 0, 0.0f, 0},
      {"left stronger", {600, 200, 200, 200}, 0, 0, 400.0f / 800.0f, 0},
      {"no field: all raised to 5", {0, 0, 0, 0}, 1, 0, 0.0f, 0},
      {"right floor of 5", {1000, 0, 0, 0}, 0, 0, 995.0f / 1005.0f, 0},
      {"pattern A, inner 1 lost: state 2, no bias yet", {400, 30, 100, 100}, 1, 0, 0.6f, 2},
      {"pattern A, inner 2 lost: state 1, no bias", {400, 100, 30, 100}, 1, 0, 0.6f, 1},
      {"pattern B, inner 2 lost: state 1", {100, 100, 30, 400}, 1, 0, -0.6f, 1},
      {"380 is not above 380", {380, 30, 100, 100}, 1, 0, 280.0f / 480.0f, 0},
      {"50 is not above 50", {400, 30, 100, 50}, 1, 0, 350.0f / 450.0f, 0},
      {"40 is not below 40", {400, 40, 100, 100}, 1, 0, 0.6f, 0},
      {"300 is not below 300", {400, 30, 300, 100}, 1, 0, 0.6f, 0},
      {"both outer below 180: left", {170, 20, 100, 170}, 1, 1, 0.0f, 0},
      {"state 1 biases sensor 0", {300, 20, 100, 300}, 1, 1, 100.0f / 700.0f, 1},
      {"state 2 biases sensor 3", {300, 100, 20, 300}, 1, 2, -100.0f / 700.0f, 2},
      {"state 1 without inner 1 low: no bias", {300, 30, 100, 300}, 1, 1, 0.0f, 1},
      {"no direct change from 1 to 2", {400, 30, 100, 100}, 1, 1, 0.6f, 1},
      {"logic off keeps the state, no bias", {300, 20, 100, 300}, 0, 1, 0.0f, 1},
      {"logic off never leaves", {170, 20, 100, 170}, 0, 2, 0.0f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enCircle = c.en_circle;
    bInCircle = c.state_before;
    EXPECT_EQ(error_of(c.readings), c.err);
    EXPECT_EQ(bInCircle, c.state_after);
    // The bias changes only the local values, never the readings.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(adc_value[i], c.readings[static_cast<size_t>(i)]);
  }
}

TEST_F(Steering, ReadingsAreMeansOfFiveConversionsOfTheirOwnChannel) {
  sense({0, 0, 0, 0});
  sim::adc_queue(12, {100, 101, 102, 103, 104});  // mean 102
  sim::adc_queue(15, {1, 1, 1, 1, 2});            // mean 1.2, truncated
  Get_ADC_Err(adc_value);
  EXPECT_EQ(adc_value[0], 102);
  EXPECT_EQ(adc_value[1], 0);
  EXPECT_EQ(adc_value[3], 1);
}

TEST_F(Steering, OutputIsPdOnTheErrorAndItsChangeOverFourCycles) {
  // Errors 0, 0, 0, 0, then 0.1: the difference against four cycles back is 0.1.
  for (int i = 0; i < 4; ++i) {
    sense({500, 500, 500, 500});
    Dir_Control();
  }
  sense({550, 500, 500, 450});
  Dir_Control();
  EXPECT_EQ(DirErr, 0.1f);
  EXPECT_EQ(DirOut, 60.0f);

  // The difference reaches back exactly four cycles: -0.1 four more times, then 0.
  const float expected[] = {
      DirKd * (-0.1f - 0.0f) + DirKp * -0.1f,   // history 0, 0, 0, 0.1, -0.1
      DirKd * (-0.1f - 0.0f) + DirKp * -0.1f,   // 0, 0, 0.1, -0.1, -0.1
      DirKd * (-0.1f - 0.0f) + DirKp * -0.1f,   // 0, 0.1, -0.1, -0.1, -0.1
      DirKd * (-0.1f - 0.1f) + DirKp * -0.1f,   // 0.1, -0.1, -0.1, -0.1, -0.1
      DirKd * (-0.1f - -0.1f) + DirKp * -0.1f,  // -0.1 everywhere
  };
  for (const float out : expected) {
    sense({450, 500, 500, 550});
    Dir_Control();
    EXPECT_EQ(DirOut, out);
  }
}

}  // namespace
