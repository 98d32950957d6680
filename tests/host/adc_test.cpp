// ADC driver and model: channel set-up, one conversion and its register traffic, averaging over
// queued results, result widths and conversion timing.
#include <functional>
#include <string>
#include <vector>

#include "KEA_adc.h"
#include "KEA_uart.h"
#include "test_support.h"

namespace {

// Runs the ADC driver against simulated registers. A test sets up a channel with adc_init, feeds
// it a steady value through adc_set or one-shot samples through adc_queue, and converts with
// adc_once or ad_ave. It then checks the result, the register state, or the accesses logged
// between log_start and log_take. Since adc_once leaves a second conversion running, tests that
// look at the state afterwards first let simulated time pass.
constexpr uint32_t kSimScgc = 0x40048014u;
constexpr uint32_t kSc1 = 0x4003B000u, kSc2 = 0x4003B004u, kApctl1 = 0x4003B018u;
// The same bit 7, but in different registers: COCO is tested in SC1, ADACT in SC2.
constexpr uint32_t kCoco = 0x80, kAdact = 0x80;
constexpr const char* kUnit = "Chip/src/KEA_adc.cpp";

class Adc : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    uart_init(UART0, 115200);  // where failed checks report
  }
};

TEST_F(Adc, InitGatesTheClockAndAccumulatesPinControlBits) {
  sim::log_start();
  adc_init(ADC0_SE12);
  adc_init(ADC0_SE3);
  EXPECT_NE(sim::peek(kSimScgc, 4) & (1u << 29), 0u);
  EXPECT_EQ(sim::peek(kApctl1, 4), (1u << 12) | (1u << 3));
  const std::vector<std::string> adc_writes = {"ADC.APCTL1=0x1000", "ADC.SC2=0x0",
                                               "ADC.APCTL1=0x1008", "ADC.SC2=0x0"};
  // Keeps only writes whose name begins with ADC., so writes to other blocks do not disturb the
  // comparison.
  std::vector<std::string> seen;
  for (const std::string& w : test::writes(sim::log_take())) {
    if (w.rfind("ADC.", 0) == 0) seen.push_back(w);
  }
  EXPECT_EQ(seen, adc_writes);
}

TEST_F(Adc, ChannelBoundIsChecked) {
  const sim::Halt accepted = sim::catch_halt([] { adc_init(ADC0_SE15); });
  EXPECT_FALSE(accepted.halted) << accepted.uart0;
  EXPECT_EQ(sim::peek(kApctl1, 4), 1u << 15);
  // The values just outside both ends of the valid range.
  for (ADCn_Ch_e refused : {ADCn_Ch_MAX, static_cast<ADCn_Ch_e>(-1)}) {
    SCOPED_TRACE(int{refused});
    // The limit is an absolute simulated time, so it is moved ahead of the present for each
    // refused call.
    sim::set_time_limit(sim::now_seconds() + 10);
    test::expect_assertion(kUnit, [refused] { adc_init(refused); });
  }
}

TEST_F(Adc, OnceStartsWidthFirstAndWritesSc1BackWhichStartsAnotherConversion) {
  adc_init(ADC0_SE7);
  sim::adc_set(7, 0x800);
  sim::log_start();
  // Half of the 12-bit range, 0x800, loses two bits at 10-bit width: 0x800 >> 2 = 0x200. SC1 =
  // 0x47 is AIEN (0x40) plus channel 7.
  EXPECT_EQ(adc_once(ADC0_SE7, ADC_10bit), 0x200u);
  const std::vector<sim::Access> log = sim::log_take();
  const std::vector<std::string> expected = {"ADC.SC3=0x4", "ADC.SC1=0x47", "ADC.SC1=0x47"};
  EXPECT_EQ(test::writes(log), expected);
  // The result is read after COCO was seen, and SC1 read again for the write-back.
  ASSERT_GE(log.size(), 5u);
  // Counted from the end because the number of polls may vary: the last four accesses are the poll
  // that saw COCO, the read of R, the read of SC1 and its write-back.
  const sim::Access& read_r = log[log.size() - 3];
  EXPECT_EQ(sim::register_name(read_r.address, 4), "ADC.R");
  EXPECT_EQ(log[log.size() - 4].value & kCoco, kCoco);
  EXPECT_EQ(log[log.size() - 2].value, 0x47u) << "COCO clear again after R was read";
  EXPECT_EQ(sim::peek(kSc2, 4) & kAdact, kAdact) << "the write-back converts again";
  sim::run_ms(0.01);
  EXPECT_EQ(sim::peek(kSc1, 4), 0xC7u);
  EXPECT_TRUE(sim::irq_pending(ADC_IRQn)) << "AIEN marks the interrupt pending";
}

TEST_F(Adc, ConversionTakesItsTimeFromTheStartingWrite) {
  adc_init(ADC0_SE0);
  sim::log_start();
  adc_once(ADC0_SE0, ADC_12bit);
  uint64_t start = 0, result = 0;
  for (const sim::Access& a : sim::log_take()) {
    // Only the first SC1 write counts; the write-back would otherwise move the start past the
    // result.
    if (a.write && a.address == kSc1 && start == 0) start = a.cycle;
    if (!a.write && a.address == 0x4003B010u) result = a.cycle;
  }
  // 5 bus cycles and 23 cycles of the bus-clocked converter, then one poll of SC1 at most.
  EXPECT_GE(result - start, 28u);
  EXPECT_LE(result - start, 28u + 6u);
}

TEST_F(Adc, ResultsAreScaledToTheWidthButQueuedOnesStandAsTheyAre) {
  struct Case {
    ADC_nbit bit;
    uint16_t expected;
  };
  adc_init(ADC0_SE5);
  sim::adc_set(5, 0xABC);
  for (const Case& c : {Case{ADC_8bit, 0xAB}, Case{ADC_10bit, 0x2AF}, Case{ADC_12bit, 0xABC}}) {
    EXPECT_EQ(adc_once(ADC0_SE5, c.bit), c.expected) << "width code " << int{c.bit};
  }
  // 1000 does not fit in 8 bits, which shows that a queued sample bypasses the scaling.
  sim::adc_queue(5, {1000});
  EXPECT_EQ(adc_once(ADC0_SE5, ADC_8bit), 1000u);
  EXPECT_EQ(adc_once(ADC0_SE5, ADC_8bit), 0xABu) << "then the steady input again";
  EXPECT_THROW(sim::adc_set(5, 0x1000), sim::Error);
  EXPECT_THROW(sim::adc_queue(31, {1}), sim::Error);
}

TEST_F(Adc, AverageIsTheTruncatedMeanOfQueuedSamples) {
  struct Case {
    const char* what;
    std::vector<uint16_t> samples;
    uint8_t n;
    uint16_t expected;
  };
  // The first sum is 5114, and 5114 / 5 = 1022.8. The last is 255 * 4095 = 1044225, which would
  // overflow a 16-bit sum, with the largest count a uint8_t can hold.
  const Case cases[] = {
      {"mean 1022.8 truncated", {1023, 1023, 1023, 1023, 1022}, 5, 1022},
      {"one sample", {517}, 1, 517},
      {"255 full-scale 12-bit samples", std::vector<uint16_t>(255, 4095), 255, 4095},
  };
  adc_init(ADC0_SE13);
  for (const Case& c : cases) {
    sim::adc_queue(13, c.samples);
    EXPECT_EQ(ad_ave(ADC0_SE13, ADC_10bit, c.n), c.expected) << c.what;
    sim::run_ms(0.01);  // the write-back conversion of the last sample takes nothing queued
    // Channel 13 has no steady input set, so a leftover sample would show up as a nonzero result.
    EXPECT_EQ(adc_once(ADC0_SE13, ADC_10bit), 0u) << c.what << ": queue used up exactly";
  }
}

TEST_F(Adc, AverageOfNoSamplesIsZeroWithoutConverting) {
  adc_init(ADC0_SE14);
  // A full-scale input would make an unwanted conversion visible in the result.
  sim::adc_set(14, 0xFFF);
  sim::log_start();
  EXPECT_EQ(ad_ave(ADC0_SE14, ADC_10bit, 0), 0u);
  EXPECT_TRUE(sim::log_take().empty());
}

TEST_F(Adc, StopSwitchesTheConverterOffWhicheverModuleIsNamed) {
  adc_init(ADC0_SE2);
  for (ADCn_e module : {ADC0, ADC1}) {
    adc_once(ADC0_SE2, ADC_10bit);  // leaves the write-back conversion running
    sim::log_start();
    adc_stop(module);
    // 0x5F is AIEN plus a channel field of all ones, which selects no input and turns the
    // converter off.
    EXPECT_EQ(test::writes(sim::log_take()), std::vector<std::string>{"ADC.SC1=0x5F"});
    sim::run_ms(0.01);
    // A completed conversion would have added COCO and read 0xDF.
    EXPECT_EQ(sim::peek(kSc1, 4), 0x5Fu) << "module " << int{module} << ": nothing completes";
    EXPECT_EQ(sim::peek(kSc2, 4) & kAdact, 0u);
  }
  sim::adc_set(2, 0x400);
  EXPECT_EQ(adc_once(ADC0_SE2, ADC_12bit), 0x400u) << "restarts without a new init";
}

}  // namespace
