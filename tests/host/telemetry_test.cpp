// The car's telemetry on UART0: with Switch1 on, the foreground loop sends after the control
// cycles a variable-data frame holding the record of the newest cycle, numbered by the cycles
// counted since the switch went on; with it off, UART0 stays silent.
#include <vector>

#include "car_support.h"
#include "telemetry.h"
#include "telemetry_frames.h"

namespace {

constexpr int kSwitch1 = PTC3;
using test::kTelemetryFrame;
using test::telemetry_frames;
constexpr int kControl = 16 + PIT_CH0_IRQn;
constexpr double kStartUpMs = 1200;

// What the record of a cycle must hold, read from the globals as the cycle returned.
struct CycleValues {
  int adc[4];
  float tilt, dir_err, balance_out;
};

class Telemetry : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    car_test::set_wire(500, 400, 300, 200);
    const float still[3] = {0, 0, 0}, upright[3] = {0, 1, 0};
    sim::imu_set(still, upright);
    sim::uart_sink(0, [this](char c) { uart0_ += c; });
  }
  void TearDown() override {
    sim::uart_sink(0, nullptr);
    sim::on_exception_return(nullptr);
  }
  std::string uart0_;
};

TEST_F(Telemetry, WithSwitch1OffUart0StaysSilent) {
  sim::pin_input(kSwitch1, 1);
  sim::run_firmware_ms(kStartUpMs + 500);
  EXPECT_EQ(uart0_, "");
}

// Every cycle is told apart by its wire readings (changed after each cycle returns): a frame
// must hold the readings, the tilt, the steering error and the balance output of exactly the
// cycle its number names, and the numbers count every control cycle, skipped ones included.
TEST_F(Telemetry, EachFrameHoldsTheCycleItsNumberNames) {
  sim::pin_input(kSwitch1, 0);
  std::vector<CycleValues> cycles;
  sim::on_exception_return([&](const sim::ExceptionTiming& t) {
    if (t.exception != kControl) return;
    cycles.push_back({{adc_value[0], adc_value[1], adc_value[2], adc_value[3]},
                      SystemAttitude[0],
                      DirErr,
                      Balance_Out});
    const int k = static_cast<int>(cycles.size());
    car_test::set_wire(100 + k % 97, 200 + k % 89, 300 + k % 83, 400 + k % 79);
  });
  sim::run_firmware_ms(kStartUpMs + 1000);
  const std::vector<TelemetryRecord> frames = telemetry_frames(uart0_);
  ASSERT_GT(frames.size(), 150u) << "a second of control cycles";
  EXPECT_LT(uart0_.size() - frames.size() * kTelemetryFrame, kTelemetryFrame)
      << "nothing but frames, the last one maybe still on the way";
  // The first frame follows the first cycle in which the foreground saw the speed loop's phase
  // move: the first after the warm-up. Its number is 0.
  const size_t first = CONTROL_WARMUP_CYCLES;
  EXPECT_EQ(frames[0].seq, 0);
  uint16_t previous = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TelemetryRecord& r = frames[i];
    SCOPED_TRACE(testing::Message() << "frame " << i << " seq " << r.seq);
    if (i > 0) {
      EXPECT_GE(r.seq - previous, 1);
      EXPECT_LE(r.seq - previous, 3) << "cycles skipped while a frame was on the way";
    }
    previous = r.seq;
    ASSERT_LT(first + r.seq, cycles.size());
    const CycleValues& c = cycles[first + r.seq];
    EXPECT_EQ(r.wire0, c.adc[0]);
    EXPECT_EQ(r.wire1, c.adc[1]);
    EXPECT_EQ(r.wire2, c.adc[2]);
    EXPECT_EQ(r.wire3, c.adc[3]);
    EXPECT_EQ(r.tilt, c.tilt);
    EXPECT_EQ(r.dir_err, c.dir_err);
    EXPECT_EQ(r.balance_out, c.balance_out);
    EXPECT_EQ(r.run, 0) << "the run flag fell at start-up";
    EXPECT_EQ(r.motor_right, 0);
    EXPECT_EQ(r.reserved, 0);
  }
  EXPECT_GE(previous + first + 3, cycles.size()) << "the numbers kept up with the cycles";
}

// The switch turned off stops the frames at once; on again, the numbers start from 0.
TEST_F(Telemetry, TheSwitchStartsAndStopsTheFrames) {
  sim::pin_input(kSwitch1, 0);
  sim::run_firmware_ms(kStartUpMs + 200);
  sim::pin_input(kSwitch1, 1);
  sim::run_firmware_ms(10);  // a frame on the way goes out whole
  const size_t sent = uart0_.size();
  EXPECT_GT(telemetry_frames(uart0_).size(), 20u);
  sim::run_firmware_ms(300);
  EXPECT_EQ(uart0_.size(), sent);
  sim::pin_input(kSwitch1, 0);
  sim::run_firmware_ms(100);
  const std::vector<TelemetryRecord> again = telemetry_frames(uart0_.substr(sent));
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front().seq, 0);
}

}  // namespace
