// The two TSL1401 line sensors on the line-camera board: the sensor model driven from the test's
// own pin pulses, and the driver's images, read-out sequence, exposure timer, LEDs and argument
// checks against it.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KEA_adc.h"
#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "TSL1401.h"
#include "kea128_regs.h"
#include "line_camera_board.h"
#include "sim_ccd.h"
#include "simulator.h"
#include "test_support.h"

namespace {

constexpr int kLeft = TSL1401_L;
constexpr int kRight = TSL1401_R;
constexpr int kPixels = sim::kCcdPixels;
constexpr const char* kUnit = "Board/src/TSL1401.cpp";

// The 8-bit conversion of a pixel of brightness b (full scale per ms) after `ms` of integration.
uint8_t pixel8(double b, double ms) { return static_cast<uint8_t>(sim::ccd_level(b * ms) >> 4); }

std::vector<double> scene(const std::function<double(int)>& brightness) {
  std::vector<double> out(kPixels);
  for (int n = 0; n < kPixels; ++n) out[static_cast<size_t>(n)] = brightness(n);
  return out;
}

// A test on the line-camera board, with the clocks and UART0 up (failed checks report there).
class LineCameraTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
  }

  sim::Simulator cams_{sim::Simulator::host_engine, sim::attach_line_camera_board};
  sim::Simulator::Scope use_{cams_};
};

// ---- The sensor model on its own --------------------------------------------------------------

struct Wiring {
  const char* name;
  int sensor;
  PTXn_e si, clk;
  ADCn_Ch_e channel;
};
const Wiring kWirings[] = {
    {"left", kLeft, PTC0, PTC1, ADC0_SE0},
    {"right", kRight, PTF0, PTF1, ADC0_SE2},
};

using SensorModel = LineCameraTest;

// Each sensor heard on its own lines: the SI level clocked in by a rising CLK edge starts a
// read-out of the light since power-on, pixel k comes out after k more edges, the 129th edge
// ends it; the other sensor sees nothing and its output stays 0.
TEST_F(SensorModel, ClocksItsPixelsOutOnItsOwnChannel) {
  for (const Wiring& w : kWirings) {
    SCOPED_TRACE(w.name);
    power_on();
    start_clocks();
    const Wiring& other = kWirings[1 - w.sensor];
    const std::vector<double> light = scene([](int n) { return 0.1 + 0.006 * n; });
    sim::ccd_scene(w.sensor, light);
    sim::ccd_scene(other.sensor, scene([](int) { return 0.5; }));
    for (const Wiring& each : kWirings) {
      adc_init(each.channel);
      gpio_init(each.clk, GPO, 0);
      gpio_init(each.si, GPO, 0);
    }

    // Clock edges without SI read nothing out.
    for (int i = 0; i < 3; ++i) {
      gpio_set(w.clk, 1);
      gpio_set(w.clk, 0);
    }
    EXPECT_EQ(adc_once(w.channel, ADC_12bit), 0u);

    sim::run_ms(1.5);
    gpio_set(w.si, 1);
    const double start_ms = sim::now_seconds() * 1e3;
    gpio_set(w.clk, 1);
    gpio_set(w.si, 0);
    const double exposure = sim::ccd_last_exposure_ms(w.sensor);
    EXPECT_NEAR(exposure, start_ms, 0.001) << "integrated from power-on to the SI edge";
    for (int k = 0; k < kPixels; ++k) {
      ASSERT_EQ(adc_once(w.channel, ADC_12bit), sim::ccd_level(light[k] * exposure)) << k;
      EXPECT_EQ(adc_once(other.channel, ADC_12bit), 0u);
      gpio_set(w.clk, 0);
      gpio_set(w.clk, 1);
    }
    EXPECT_EQ(adc_once(w.channel, ADC_12bit), 0u) << "the 129th edge ends the read-out";
    gpio_set(w.clk, 0);
    gpio_set(w.clk, 1);
    EXPECT_EQ(adc_once(w.channel, ADC_12bit), 0u);

    const sim::CcdCounts counts = sim::ccd_counts(w.sensor);
    EXPECT_EQ(counts.si_pulses, 1u);
    EXPECT_EQ(counts.clk_edges, 3u + 1u + 128u + 1u);
    EXPECT_EQ(counts.readouts, 1u);
    const sim::CcdCounts silent = sim::ccd_counts(other.sensor);
    EXPECT_EQ(silent.si_pulses + silent.clk_edges + silent.readouts, 0u);
  }
}

// A read-out ends the integration and starts the next: the light of each read-out is the light
// since the one before, saturating at full scale; a new SI restarts a read-out under way.
TEST_F(SensorModel, IntegratesBetweenReadoutsAndSaturates) {
  struct Case {
    const char* name;
    double brightness;  // full scale per ms
    double gap_ms;      // from one read-out's start to the next
    double expected12;  // about, from the gap alone
  };
  const Case cases[] = {
      {"dim, short", 0.05, 1.0, 205},
      {"twice as long, twice the charge", 0.05, 2.0, 410},
      {"just short of full", 0.49, 2.0, 4013},
      {"saturated", 3.0, 1.0, 4095},
      {"dark", 0.0, 4.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_on();
    start_clocks();
    adc_init(ADC0_SE0);
    gpio_init(PTC1, GPO, 0);
    gpio_init(PTC0, GPO, 0);
    sim::ccd_scene(kLeft, scene([&](int) { return c.brightness; }));
    const auto start_readout = [] {
      gpio_set(PTC0, 1);
      const double at_ms = sim::now_seconds() * 1e3;  // a few bus cycles before the edge
      gpio_set(PTC1, 1);
      gpio_set(PTC0, 0);
      gpio_set(PTC1, 0);
      return at_ms;
    };
    const double first_ms = start_readout();
    for (int k = 0; k < 40; ++k) {  // cut short by the next SI
      gpio_set(PTC1, 1);
      gpio_set(PTC1, 0);
    }
    sim::run_ms(c.gap_ms);
    const double second_ms = start_readout();
    const double exposure = sim::ccd_last_exposure_ms(kLeft);
    EXPECT_NEAR(exposure, second_ms - first_ms, 1e-4);
    EXPECT_NEAR(exposure, c.gap_ms, 0.05) << "the 40 pulses took a little time too";
    EXPECT_EQ(adc_once(ADC0_SE0, ADC_12bit), sim::ccd_level(c.brightness * exposure));
    EXPECT_NEAR(adc_once(ADC0_SE0, ADC_12bit), c.expected12, 100);
    EXPECT_EQ(sim::ccd_counts(kLeft).readouts, 2u);
  }
}

TEST_F(SensorModel, LedIsLitWhileItsPinDrivesLow) {
  struct Case {
    const char* name;
    GPIO_CFG cfg;
    uint8 level;
    bool lit;
  };
  const Case cases[] = {
      {"output low", GPO, 0, true},
      {"output high", GPO, 1, false},
      {"input", GPI, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpio_init(PTC6, c.cfg, c.level);
    EXPECT_EQ(sim::ccd_led_lit(kLeft), c.lit);
    EXPECT_FALSE(sim::ccd_led_lit(kRight)) << "PTC7 was never driven";
  }
}

// The cameras are a board of their own: the process's own simulator (the car's board) has none,
// while the camera board keeps the car board's devices.
TEST(LineCameraBoard, IsAnotherConfigurationOfTheCarBoard) {
  EXPECT_THROW(sim::ccd_counts(kLeft), sim::Error);
  sim::Simulator cams(sim::Simulator::host_engine, sim::attach_line_camera_board);
  sim::Simulator::Scope use(cams);
  EXPECT_NO_THROW(sim::oled_gddram());
  EXPECT_EQ(sim::ccd_counts(kRight).readouts, 0u);
  EXPECT_THROW(sim::ccd_counts(2), sim::Error);
  EXPECT_THROW(sim::ccd_scene(kLeft, std::vector<double>(127, 0.0)), sim::Error);
  EXPECT_THROW(sim::ccd_scene(kLeft, std::vector<double>(kPixels, -0.1)), sim::Error);
}

// ---- The driver -----------------------------------------------------------------------------

// Per call of the timing handler: the lines the sensors saw during it.
struct HandlerRun {
  sim::CcdCounts left, right;
};
std::vector<HandlerRun> runs;

sim::CcdCounts minus(const sim::CcdCounts& a, const sim::CcdCounts& b) {
  return {a.si_pulses - b.si_pulses, a.clk_edges - b.clk_edges, a.readouts - b.readouts};
}

// PIT0's interrupt: the timing handler, then the timer's flag cleared as the last action.
void pit0_handler() {
  const sim::CcdCounts left = sim::ccd_counts(kLeft), right = sim::ccd_counts(kRight);
  tsl1401_time_isr();
  runs.push_back({minus(sim::ccd_counts(kLeft), left), minus(sim::ccd_counts(kRight), right)});
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
}

class Tsl1401Test : public LineCameraTest {
 protected:
  void SetUp() override {
    LineCameraTest::SetUp();
    vectors_.irq(PIT_CH0_IRQn, pit0_handler);
    restart();
  }
  // Power-on, the clocks and UART0 up, the handler installed and PIT0's interrupt enabled.
  void restart() {
    power_on();
    start_clocks_and_uart0();
    vectors_.activate();
    NVIC_EnableIRQ(PIT_CH0_IRQn);
    runs.clear();
  }

  // 128 pixels and a guard byte on each side, all at `fill`.
  struct Buffer {
    uint8_t bytes[kPixels + 2];
    explicit Buffer(uint8_t fill) { std::fill(std::begin(bytes), std::end(bytes), fill); }
    uint8* pixels() { return bytes + 1; }
    uint8_t pixel(int n) const { return bytes[n + 1]; }
    bool guards(uint8_t fill) const { return bytes[0] == fill && bytes[kPixels + 1] == fill; }
  };

  // Every pixel of `buffer` is the sensor's light over its last exposure, which lasted
  // `period_ms` (within the few microseconds the read-out's own delays add).
  static void expect_image(const Buffer& buffer, const std::vector<double>& light, int sensor,
                           double period_ms) {
    const double exposure = sim::ccd_last_exposure_ms(sensor);
    EXPECT_NEAR(exposure, period_ms, 0.01);
    for (int n = 0; n < kPixels; ++n) {
      ASSERT_EQ(buffer.pixel(n), pixel8(light[static_cast<size_t>(n)], exposure))
          << "sensor " << sensor << " pixel " << n;
    }
  }

 private:
  test::VectorTable vectors_;
};

const std::vector<double> kLeftLight = scene([](int n) { return 0.0015 * n; });
const std::vector<double> kRightLight =
    scene([](int n) { return n >= 60 && n < 68 ? 0.01 : 0.15 - 0.0005 * n; });

// However the buffers were given, a requested image fills the left one with the left sensor's
// line and the right one with the right sensor's, exposed for one period, and nothing outside
// them; the periods without a request clear the pixels and leave the buffers alone.
TEST_F(Tsl1401Test, ImageFillsEachSensorsBufferWithOnePeriodsLight) {
  struct Case {
    const char* name;
    std::function<void(uint8*, uint8*)> set;  // (left, right)
  };
  const Case cases[] = {
      {"both at once", [](uint8* l, uint8* r) { tsl1401_set_addrs(TSL1401_MAX, l, r); }},
      {"one by one",
       [](uint8* l, uint8* r) {
         tsl1401_set_addrs(TSL1401_R, r);
         tsl1401_set_addrs(TSL1401_L, l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    Buffer left(0xEE), right(0xEE);
    sim::ccd_scene(kLeft, kLeftLight);
    sim::ccd_scene(kRight, kRightLight);
    c.set(left.pixels(), right.pixels());
    tsl1401_init(5);
    sim::run_ms(12);
    EXPECT_EQ(left.pixel(0), 0xEE) << "no image without a request";
    runs.clear();
    tsl1401_get_img();
    expect_image(left, kLeftLight, kLeft, 5);
    expect_image(right, kRightLight, kRight, 5);
    EXPECT_TRUE(left.guards(0xEE) && right.guards(0xEE));

    // Every handler run, reading or clearing, clocked both sensors through one whole read-out.
    ASSERT_FALSE(runs.empty());
    for (const HandlerRun& run : runs) {
      for (const sim::CcdCounts& seen : {run.left, run.right}) {
        EXPECT_EQ(seen.si_pulses, 1u);
        EXPECT_EQ(seen.clk_edges, 129u);
        EXPECT_EQ(seen.readouts, 1u);
      }
    }

    // The image stays: the next periods only clear the pixels.
    const Buffer kept = left;
    sim::ccd_scene(kLeft, scene([](int) { return 0.0; }));
    sim::run_ms(12);
    EXPECT_TRUE(std::equal(std::begin(kept.bytes), std::end(kept.bytes), left.bytes));
  }
}

// The exposure is the period: twice the period, twice the pixel values until they saturate,
// from the first image after a change of period on.
TEST_F(Tsl1401Test, ExposureFollowsThePeriod) {
  Buffer left(0), right(0);
  tsl1401_set_addrs(TSL1401_MAX, left.pixels(), right.pixels());
  sim::ccd_scene(kLeft, kLeftLight);
  sim::ccd_scene(kRight, kRightLight);
  tsl1401_init(5);
  sim::run_ms(3);
  tsl1401_get_img();
  const Buffer at5 = left;
  expect_image(at5, kLeftLight, kLeft, 5);

  for (const uint32 ms : {10u, 20u, 2u}) {
    SCOPED_TRACE(ms);
    sim::run_ms(1.3);  // part of a period gone when the period changes
    tsl1401_set_time(ms);
    EXPECT_EQ(tsl1401_get_time(), ms);
    tsl1401_get_img();
    expect_image(left, kLeftLight, kLeft, ms);
    expect_image(right, kRightLight, kRight, ms);
    // Against the 5 ms image: the charge scales with the period (8-bit truncation aside).
    const double ratio = ms / 5.0;
    for (int n = 0; n < kPixels; ++n) {
      const double scaled = std::min(255.0, at5.pixel(n) * ratio);
      EXPECT_NEAR(left.pixel(n), scaled, ratio + 1.0) << n;
    }
    if (ms >= 10) {
      EXPECT_EQ(left.pixel(kPixels - 1), 255) << "saturated";
    }
  }
}

// The register writes that program the period.
TEST_F(Tsl1401Test, PeriodIsProgrammedOnPit0InBusCycles) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* ldval;
  };
  const Case cases[] = {
      {"init 5 ms", [] { tsl1401_init(5); }, "PIT.LDVAL0=0x30D3F"},  // 200000 - 1
      {"set 20 ms", [] { tsl1401_set_time(20); }, "PIT.LDVAL0=0xC34FF"},
      {"set 2 ms, the shortest", [] { tsl1401_set_time(2); }, "PIT.LDVAL0=0x1387F"},
      {"set 107374 ms, the longest", [] { tsl1401_set_time(107374); }, "PIT.LDVAL0=0xFFFFE37F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::log_start();
    c.call();
    const std::vector<std::string> w = test::writes(sim::log_take());
    sim::log_stop();
    const auto at = std::find(w.begin(), w.end(), c.ldval);
    ASSERT_NE(at, w.end());
    ASSERT_LT(at + 3, w.end());
    EXPECT_EQ(*(at + 3), "PIT.TCTRL0=0x3") << "the period restarted with its interrupt";
  }
}

// The line levels and conversions of a read-out and of a clearing read-out, from the register
// accesses: C/c and S/s the right sensor's CLK and SI going high/low, K/k and T/t the left's,
// 2 and 0 a conversion of ADC0_SE2 (right) and ADC0_SE0 (left).
std::string line_trace(const std::vector<sim::Access>& log) {
  struct Line {
    uint32_t pdor;
    uint32_t bit;
    char high, low;
  };
  const Line lines[] = {
      {test::address_of(GPIOB->PDOR), 1u << 9, 'C', 'c'},
      {test::address_of(GPIOB->PDOR), 1u << 8, 'S', 's'},
      {test::address_of(GPIOA->PDOR), 1u << 17, 'K', 'k'},
      {test::address_of(GPIOA->PDOR), 1u << 16, 'T', 't'},
  };
  uint32_t level[4];
  for (int i = 0; i < 4; ++i) level[i] = sim::peek(lines[i].pdor, 4) & lines[i].bit;
  std::string out;
  uint32_t channel = 0xFF;
  for (const sim::Access& a : log) {
    if (a.write && a.address == test::address_of(ADC->SC1)) channel = a.value & 0x1F;
    if (!a.write && a.address == test::address_of(ADC->R)) out += static_cast<char>('0' + channel);
    if (!a.write) continue;
    for (int i = 0; i < 4; ++i) {
      if (a.address != lines[i].pdor || (a.value & lines[i].bit) == level[i]) continue;
      level[i] = a.value & lines[i].bit;
      out += level[i] != 0 ? lines[i].high : lines[i].low;
    }
  }
  return out;
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// One SI pulse clocked in by the first of 129 rising CLK edges, each line right sensor first;
// a read-out converts each pixel while CLK is low, right then left.
TEST_F(Tsl1401Test, ReadoutClocksBothSensorsAndConvertsRightThenLeft) {
  struct Case {
    const char* name;
    void (*call)();
    std::string trace;
  };
  const Case cases[] = {
      {"read-out", tsl1401_gather, "ckSTCKst" + repeat("ck20CK", kPixels)},
      {"clearing read-out", tsl1401_restet, "ckSTCKst" + repeat("ckCK", kPixels)},
  };
  Buffer left(0), right(0);
  tsl1401_set_addrs(TSL1401_MAX, left.pixels(), right.pixels());
  NVIC_DisableIRQ(PIT_CH0_IRQn);  // the test calls the steps itself
  tsl1401_init(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::log_start();
    const uint64_t start = sim::now_cycles();
    c.call();
    const uint64_t took = sim::now_cycles() - start;
    EXPECT_EQ(line_trace(sim::log_take()), c.trace);
    sim::log_stop();
    // The handler must end inside the shortest period, 2 ms (80000 bus cycles); a read-out
    // takes about 1.6 ms of it, a clearing read-out about 1 ms, as on the chip.
    EXPECT_LT(took, 80000u) << "bus cycles";
    RecordProperty(std::string(c.name) + " bus cycles", std::to_string(took));
  }
}

// The delay loop lets the time its passes take on the chip go by on the host.
TEST_F(Tsl1401Test, DelayTakesItsPassesTime) {
  for (const uint32 passes : {0u, 1u, 10u, 1000u}) {
    const uint64_t start = sim::now_cycles();
    tsl1401_delay(passes);
    EXPECT_EQ(sim::now_cycles() - start, passes * kTsl1401DelayCyclesPerPass / 2) << passes;
  }
}

TEST_F(Tsl1401Test, LedsLightAndReleaseTheirOwnPins) {
  struct Step {
    const char* name;
    std::function<void()> call;
    int ptc6, ptc7;  // the level driven, -1: an input (released)
  };
  const Step steps[] = {
      {"both on", [] { tsl1401_led_en(TSL1401_MAX); }, 0, 0},
      {"left off", [] { tsl1401_led_dis(TSL1401_L); }, -1, 0},
      {"left on", [] { tsl1401_led_en(TSL1401_L); }, 0, 0},
      {"right off", [] { tsl1401_led_dis(TSL1401_R); }, 0, -1},
      {"both off", [] { tsl1401_led_dis(TSL1401_MAX); }, -1, -1},
      {"right on", [] { tsl1401_led_en(TSL1401_R); }, -1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.call();
    EXPECT_EQ(sim::pin_output(PTC6), s.ptc6);
    EXPECT_EQ(sim::pin_output(PTC7), s.ptc7);
    EXPECT_EQ(sim::ccd_led_lit(kLeft), s.ptc6 == 0);
    EXPECT_EQ(sim::ccd_led_lit(kRight), s.ptc7 == 0);
  }
}

// Out-of-range levels, sensor numbers and periods, and an image asked for without buffers, end
// in the assertion hook before any line moves.
TEST_F(Tsl1401Test, BadArgumentsAreReported) {
  const auto bad = static_cast<TSL1401_e>(3);
  uint8 buffer[kPixels];
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"SI level 2", [] { tsl1401_si_out(2); }},
      {"CLK level 2", [] { tsl1401_clk_out(2); }},
      {"buffer of sensor 3", [&] { tsl1401_set_addrs(bad, buffer); }},
      {"LED 3 on", [&] { tsl1401_led_en(bad); }},
      {"LED 3 off", [&] { tsl1401_led_dis(bad); }},
      {"period beyond the timer", [] { tsl1401_set_time(107375); }},
      {"period shorter than a read-out", [] { tsl1401_set_time(1); }},
      {"image without the right buffer", [&] {
         tsl1401_set_addrs(TSL1401_L, buffer);
         tsl1401_get_img();
       }}};
  NVIC_DisableIRQ(PIT_CH0_IRQn);
  tsl1401_init(5);
  tsl1401_led_dis(TSL1401_MAX);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const sim::CcdCounts before = sim::ccd_counts(kRight);
    sim::set_time_limit(sim::now_seconds() + 10);  // each fault hook blinks for a while
    test::expect_assertion(kUnit, call);
    const sim::CcdCounts after = sim::ccd_counts(kRight);
    EXPECT_EQ(after.clk_edges + after.si_pulses, before.clk_edges + before.si_pulses);
    EXPECT_FALSE(sim::ccd_led_lit(kLeft) || sim::ccd_led_lit(kRight));
  }
}

}  // namespace
