// Watchdog: the driver's register sequences, its interrupt masking around the two-word
// sequences, its argument check, and the watchdog's own rules (running out of reset, unlock,
// configuration window, UPDATE lock, timeout and refresh).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KEA_uart.h"
#include "KEA_wdog.h"
#include "cortex_m0plus.h"
#include "kea128_regs.h"
#include "sim.h"
#include "sim_probe.h"
#include "test_support.h"

namespace {

using test::address_of;

const uint32_t kCnt = address_of(WDOG->CNT);

uint8_t cs1() { return static_cast<uint8_t>(sim::peek(address_of(WDOG->CS1), 1)); }
bool running() { return (cs1() & 0x80) != 0; }
// The timeout the watchdog counts to: TOVALH:TOVALL.
unsigned timeout() {
  return sim::peek(address_of(WDOG->TOVAL8.H), 1) << 8 | sim::peek(address_of(WDOG->TOVAL8.L), 1);
}

void run_bus_cycles(double cycles) { sim::run_ms(cycles / sim::bus_hz() * 1000.0); }

// Lets up to ms of virtual time pass; returns the milliseconds after which the watchdog reset
// the chip, or -1 when it did not.
double ms_to_reset(double ms) {
  const double start = sim::now_seconds();
  try {
    sim::run_ms(ms);
  } catch (const sim::ChipReset&) {
    return (sim::now_seconds() - start) * 1000.0;
  }
  return -1;
}

bool in_wdog(const sim::Access& a) { return a.address >= WDOG_BASE && a.address < WDOG_BASE + 8; }

using WdogDriverTest = test::SimTest;
using WdogModelTest = test::SimTest;

// Each reconfiguration, on the chip as it leaves reset: the unlock words, then whole-register
// writes with CS1 last, and the state they leave.
TEST_F(WdogDriverTest, ReconfigurationsWriteTheirSequenceWithCs1Last) {
  struct Case {
    const char* name;
    void (*call)();
    std::vector<std::string> writes;
    int timeout;  // -1: left as it was
    bool running;
  };
  const Case cases[] = {
      {"init_ms(300)",
       [] { wdog_init_ms(300); },
       {"WDOG.CNT=0x20C5", "WDOG.CNT=0x28D9", "WDOG.TOVALH=0x1", "WDOG.TOVALL=0x2C", "WDOG.CS2=0x1",
        "WDOG.CS1=0xA7"},
       300,
       true},
      {"disable",
       wdog_disable,
       {"WDOG.CNT=0x20C5", "WDOG.CNT=0x28D9", "WDOG.TOVAL=0xE803", "WDOG.CS2=0x1", "WDOG.CS1=0x23"},
       1000,
       false},
      {"enable", wdog_enable, {"WDOG.CNT=0x20C5", "WDOG.CNT=0x28D9", "WDOG.CS1=0xA7"}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    const unsigned before = timeout();
    sim::log_start();
    c.call();
    const auto log = sim::log_take();
    EXPECT_EQ(test::writes(log), c.writes);
    EXPECT_EQ(log.size(), c.writes.size()) << "registers are written whole, nothing is read";
    EXPECT_EQ(timeout(), c.timeout < 0 ? before : static_cast<unsigned>(c.timeout));
    EXPECT_EQ(running(), c.running);
  }
}

TEST_F(WdogDriverTest, ZeroTimeoutIsReportedAndProgramsNothing) {
  start_clocks();
  uart_init(UART0, 115200);
  const unsigned timeout_before = timeout();
  const uint8_t cs1_before = cs1();
  sim::log_start();
  test::expect_assertion("Chip/src/KEA_wdog.cpp", [] { wdog_init_ms(0); });
  for (const auto& a : sim::log_take()) {
    EXPECT_FALSE(in_wdog(a)) << sim::register_name(a.address, a.width);
  }
  EXPECT_EQ(timeout(), timeout_before);
  EXPECT_EQ(cs1(), cs1_before);
}

// A SysTick interrupt every 40 bus cycles, whose handler leaves a read of SysTick.CSR in the
// access log: the log shows where interrupts were taken.
class WdogSequenceMaskTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    vectors_.exception(15, [] { (void)SysTick->CSR.read(); }).activate();
    SysTick->RVR.write(39);
    SysTick->CVR.write(0);
    SysTick->CSR.write(SysTick_CSR_CLKSOURCE | SysTick_CSR_TICKINT | SysTick_CSR_ENABLE);
  }

 private:
  test::VectorTable vectors_;
};

// The two words of a sequence go out back to back whatever the caller's mask, and the mask is
// restored as it was found: a masked caller sees no interrupt at all.
TEST_F(WdogSequenceMaskTest, NothingInterruptsBetweenTheWordsAndTheMaskIsRestored) {
  struct Case {
    const char* name;
    void (*call)();
    uint16_t first, second;
    bool masked;
  };
  const Case cases[] = {
      {"feed, unmasked", wdog_feed, 0x02A6, 0x80B4, false},
      {"feed, masked", wdog_feed, 0x02A6, 0x80B4, true},
      {"unlock, unmasked", wdog_unlock, 0x20C5, 0x28D9, false},
      {"unlock, masked", wdog_unlock, 0x20C5, 0x28D9, true},
  };
  constexpr int kCalls = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    __set_PRIMASK(c.masked ? 1 : 0);
    const uint64_t ticks_before = sim::exceptions_taken(15);
    sim::log_start();
    for (int i = 0; i < kCalls; ++i) c.call();
    const auto log = sim::log_take();
    const uint64_t ticks = sim::exceptions_taken(15) - ticks_before;

    EXPECT_EQ(sim::primask(), c.masked);
    int sequences = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].address != kCnt || log[i].value != c.first) continue;
      ++sequences;
      ASSERT_LT(i + 1, log.size());
      EXPECT_EQ(sim::register_name(log[i + 1].address, log[i + 1].width), "WDOG.CNT");
      EXPECT_EQ(log[i + 1].value, c.second);
    }
    EXPECT_EQ(sequences, kCalls);
    if (c.masked) {
      EXPECT_EQ(ticks, 0u);
    } else {
      EXPECT_GT(ticks, 10u) << "the interrupts this test relies on did not happen";
    }
  }
}

TEST_F(WdogModelTest, ResetsTheChipSoonAfterPowerOnUnlessDisabled) {
  sim::reset();
  EXPECT_TRUE(running());
  const double ms = ms_to_reset(50);
  EXPECT_GT(ms, 0);
  EXPECT_LT(ms, 10);

  sim::reset();
  wdog_disable();
  EXPECT_FALSE(running());
  EXPECT_EQ(ms_to_reset(2000), -1);  // twice the timeout it keeps
}

// From the disabled, reconfigurable state: a configuration takes effect only right after the
// two unlock words, in order.
TEST_F(WdogModelTest, ConfigurationWithoutUnlockIsIgnored) {
  struct Case {
    const char* name;
    uint16_t words[2];
    bool takes;
  };
  const Case cases[] = {
      {"unlock", {0x20C5, 0x28D9}, true},         {"nothing", {0, 0}, false},
      {"words swapped", {0x28D9, 0x20C5}, false}, {"refresh words", {0x02A6, 0x80B4}, false},
      {"second word only", {0, 0x28D9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    wdog_disable();
    for (uint16_t w : c.words) {
      if (w != 0) WDOG->CNT.write(w);
    }
    WDOG->TOVAL8.H.write(0x01);
    WDOG->TOVAL8.L.write(0x2C);
    WDOG->CS1.write(WDOG_CS1_ENABLE);
    EXPECT_EQ(running(), c.takes);
    EXPECT_EQ(timeout(), c.takes ? 300u : 1000u);
  }
}

// An unlock opens a window of 128 bus cycles; later writes are ignored, and a completed
// configuration (CS1) closes the window.
TEST_F(WdogModelTest, ConfigurationWindowClosesAfter128BusCyclesAndAfterCs1) {
  struct Case {
    double delay_cycles;
    bool takes;
  };
  for (const Case c : {Case{0, true}, Case{100, true}, Case{200, false}, Case{10000, false}}) {
    SCOPED_TRACE(c.delay_cycles);
    sim::reset();
    wdog_disable();
    wdog_unlock();
    run_bus_cycles(c.delay_cycles);
    WDOG->CS1.write(WDOG_CS1_ENABLE);
    EXPECT_EQ(running(), c.takes);
  }

  wdog_init_ms(300);
  WDOG->CS1.write(WDOG_CS1_DISABLE);
  EXPECT_TRUE(running()) << "CS1 was accepted twice after one unlock";
}

// UPDATE = 1 (what the driver always writes) keeps every later reconfiguration possible;
// UPDATE = 0 locks the watchdog until reset.
TEST_F(WdogModelTest, UpdateDecidesWhetherAnotherConfigurationIsAccepted) {
  wdog_init_ms(300);
  EXPECT_TRUE(running());
  wdog_disable();
  EXPECT_FALSE(running());
  wdog_enable();
  EXPECT_TRUE(running());
  EXPECT_EQ(timeout(), 1000u);
  wdog_disable();
  EXPECT_FALSE(running());

  wdog_unlock();
  WDOG->CS1.write(0x03);  // disabled, UPDATE = 0
  wdog_init_ms(300);
  EXPECT_EQ(cs1(), 0x03);
  EXPECT_EQ(timeout(), 1000u);
  EXPECT_EQ(ms_to_reset(2000), -1);

  sim::reset();
  wdog_disable();
  EXPECT_FALSE(running()) << "the lock outlived reset";
}

// A running watchdog resets the chip once its timeout has passed without a refresh; the timeout
// is the one programmed in milliseconds of the 1 kHz clock.
TEST_F(WdogModelTest, RunningWatchdogResetsTheChipAfterItsTimeout) {
  struct Case {
    const char* name;
    void (*configure)();
    double ms;
  };
  const Case cases[] = {
      {"init_ms(1)", [] { wdog_init_ms(1); }, 1},
      {"init_ms(300)", [] { wdog_init_ms(300); }, 300},
      {"init_ms(65535)", [] { wdog_init_ms(65535); }, 65535},
      {"enable after disable", wdog_enable, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    wdog_disable();
    c.configure();
    EXPECT_NEAR(ms_to_reset(c.ms * 1.1 + 5), c.ms, c.ms * 0.01 + 0.2);
  }
}

TEST_F(WdogModelTest, RegularFeedsKeepTheChipRunning) {
  wdog_init_ms(300);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ms_to_reset(250), -1) << "after " << i << " feeds";
    wdog_feed();
  }
  EXPECT_NEAR(ms_to_reset(400), 300, 3) << "the count restarts at the last feed";
}

}  // namespace
