// The guide-wire sensors' front-end on the car board: a field along a coil's axis becomes the
// rectified, clamped reading with the amplifier's noise, and the reading is what a 10-bit
// conversion of the sensor's channel gives; readings it cannot give are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KEA_adc.h"
#include "coil_front_end.h"
#include "sim_car.h"
#include "simulator.h"
#include "test_support.h"

namespace {

class CoilFrontEnd : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    for (int i = 0; i < sim::kWireSensors; ++i) adc_init(channel(i));
  }
  static ADCn_Ch_e channel(int sensor) { return static_cast<ADCn_Ch_e>(ADC0_SE12 + sensor); }
  static sim::CoilFrontEnd& device() {
    return sim::Simulator::current().board().get<sim::CoilFrontEnd>("guide-wire sensors");
  }
};

// 140 counts is a coil 7 cm above and 10 cm beside a straight wire (0.09396 uT along its axis).
TEST_F(CoilFrontEnd, AFieldBecomesTheRectifiedClampedReadingWithItsNoise) {
  struct Case {
    double microtesla;
    double noise;
    int counts;
  };
  const Case cases[] = {
      {0.0, 0.0, 0},         {0.0939597, 0.0, 140},  {-0.0939597, 0.0, 140}, {0.0939597, 0.4, 140},
      {0.0939597, 0.6, 141}, {0.0939597, -0.6, 139}, {0.0939597, -500, 0},   {0.0, -3.0, 0},
      {0.6866, 0.0, 1023},   {0.6862, 0.0, 1022},    {1.0, 0.0, 1023},       {-50.0, 0.0, 1023},
      {0.6866, 10.0, 1023},  {0.6866, -10.0, 1013},
  };
  for (int sensor = 0; sensor < sim::kWireSensors; ++sensor) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "sensor " << sensor << ", " << c.microtesla << " uT, noise " << c.noise);
      device().set_field(sensor, c.microtesla, c.noise);
      EXPECT_EQ(device().counts(sensor), c.counts);
      EXPECT_EQ(adc_once(channel(sensor), ADC_10bit), c.counts);
    }
  }
}

// A scripted reading reaches the firmware's conversion exactly, and only on its own channel.
TEST_F(CoilFrontEnd, AScriptedReadingIsWhatTheFirmwareConverts) {
  const int counts[] = {0, 1, 511, 1023};
  for (int sensor = 0; sensor < sim::kWireSensors; ++sensor) {
    sim::wire_sensor_set(sensor, counts[sensor]);
  }
  for (int sensor = 0; sensor < sim::kWireSensors; ++sensor) {
    EXPECT_EQ(sim::wire_sensor_counts(sensor), counts[sensor]);
    EXPECT_EQ(adc_once(channel(sensor), ADC_10bit), counts[sensor]) << sensor;
    EXPECT_EQ(adc_once(channel(sensor), ADC_12bit), counts[sensor] * 4) << sensor;
  }
  sim::reset();
  for (int sensor = 0; sensor < sim::kWireSensors; ++sensor) {
    EXPECT_EQ(sim::wire_sensor_counts(sensor), 0) << "power-on";
  }
}

TEST_F(CoilFrontEnd, ReadingsItCannotGiveAreRefused) {
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case cases[] = {
      {"sensor 4", [] { sim::wire_sensor_set(4, 0); }},
      {"sensor -1", [] { sim::wire_sensor_set(-1, 0); }},
      {"counts 1024", [] { sim::wire_sensor_set(0, 1024); }},
      {"counts -1", [] { sim::wire_sensor_set(0, -1); }},
      {"field not a number", [] { device().set_field(0, std::nan(""), 0.0); }},
      {"infinite field", [] { device().set_field(0, INFINITY, 0.0); }},
      {"noise not a number", [] { device().set_field(0, 0.1, std::nan("")); }},
  };
  sim::wire_sensor_set(0, 300);
  for (const Case& c : cases) {
    EXPECT_THROW(c.call(), sim::Error) << c.what;
    EXPECT_EQ(sim::wire_sensor_counts(0), 300) << c.what << ": the reading stays";
  }
}

// Fields handed over for later are worked out by their source at the first conversion of a
// sensor's channel (or look at a reading), once, and give what they would have given at once; a
// reading set afterwards wins, a conversion of another channel works nothing out, and a reset
// forgets them.
TEST_F(CoilFrontEnd, FieldsForLaterAreWorkedOutAtTheFirstReadingThatNeedsThem) {
  struct Source : sim::WireFieldSource {
    sim::CoilFrontEnd* coils = nullptr;
    int fed = 0;
    void feed_now() override {
      ++fed;
      for (int s = 0; s < sim::kWireSensors; ++s) coils->set_field(s, 0.0939597 * (s + 1), 0);
    }
  } source;
  source.coils = &device();
  const int expected[sim::kWireSensors] = {140, 280, 420, 560};

  device().set_fields_later(&source);
  adc_init(ADC0_SE4);
  (void)adc_once(ADC0_SE4, ADC_10bit);
  EXPECT_EQ(source.fed, 0) << "another channel's conversion worked the fields out";
  EXPECT_EQ(adc_once(channel(2), ADC_10bit), expected[2]);
  EXPECT_EQ(source.fed, 1);
  for (int s = 0; s < sim::kWireSensors; ++s)
    EXPECT_EQ(adc_once(channel(s), ADC_10bit), expected[s]);
  EXPECT_EQ(source.fed, 1) << "worked out again without a new update";

  device().set_fields_later(&source);
  EXPECT_EQ(device().counts(3), expected[3]);
  EXPECT_EQ(source.fed, 2);

  device().set_fields_later(&source);
  device().set_counts(1, 7);  // after the update: it wins over the update's field
  EXPECT_EQ(source.fed, 3);
  EXPECT_EQ(adc_once(channel(1), ADC_10bit), 7);

  device().set_fields_later(&source);
  sim::reset();
  ics_init();
  adc_init(channel(0));
  EXPECT_EQ(adc_once(channel(0), ADC_10bit), 0);
  EXPECT_EQ(source.fed, 3) << "a field from before the reset reached the input";
}

}  // namespace
