// Start-up from the reset entry to main (order, interrupt mask, clock globals), the clock set-up,
// and the byte loops that prepare RAM.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cortex_m0plus.h"
#include "kea128_regs.h"
#include "sim.h"
#include "sim_probe.h"
#include "startup.h"
#include "test_support.h"

namespace {

using test::address_of;

// Power-on reset, `before` on the fresh chip, then the reset entry until main's idle loop makes
// its first pass. Returns the register accesses of the start-up.
std::vector<sim::Access> start_to_main(const std::function<void()>& before = {}) {
  sim::reset();
  if (before) before();
  sim::set_pass_limit(1);
  sim::log_start();
  EXPECT_THROW(Reset_Handler(), sim::PassLimit);
  return sim::log_take();
}

// Index of the first access for which pred holds, or log.size().
template <typename Pred>
size_t first(const std::vector<sim::Access>& log, Pred pred) {
  for (size_t i = 0; i < log.size(); ++i) {
    if (pred(log[i])) return i;
  }
  return log.size();
}

void expect_clocks_as_set_up() {
  EXPECT_EQ(core_clk_khz, 80000);
  EXPECT_EQ(core_clk_mhz, 80);
  EXPECT_EQ(bus_clk_khz, 40000);
  EXPECT_EQ(timer_clk_khz, 40000);
  EXPECT_DOUBLE_EQ(sim::core_hz(), 80e6);
  EXPECT_DOUBLE_EQ(sim::bus_hz(), 40e6);
  EXPECT_DOUBLE_EQ(sim::timer_hz(), 40e6);
}

using StartupTest = test::SimTest;
using ClockSetupTest = test::SimTest;

TEST_F(StartupTest, BootLeavesTheClocksAt80MHzCoreAnd40MHzBusAndTimer) {
  const std::string why = sim::boot(0.05);
  EXPECT_NE(why.find("time limit"), std::string::npos) << why;
  expect_clocks_as_set_up();
}

// The watchdog goes off before anything else, the vector table is selected before the clocks,
// and UART0 is touched only once the clocks run and their globals are set.
TEST_F(StartupTest, WatchdogGoesFirstAndUart0OpensAfterTheClocks) {
  const auto log = start_to_main();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(test::writes({log.begin(), log.begin() + 5}),
            (std::vector<std::string>{"WDOG.CNT=0x20C5", "WDOG.CNT=0x28D9", "WDOG.TOVAL=0xE803",
                                      "WDOG.CS2=0x1", "WDOG.CS1=0x23"}));

  const size_t vtor = first(
      log, [](const sim::Access& a) { return a.write && a.address == address_of(SCB->VTOR); });
  ASSERT_LT(vtor, log.size()) << "no vector table selected";
  EXPECT_EQ(log[vtor].value, target_address(__VECTOR_TABLE));
  const size_t clkdiv = first(
      log, [](const sim::Access& a) { return a.write && a.address == address_of(SIM->CLKDIV); });
  EXPECT_GT(vtor, 4u);
  EXPECT_GT(clkdiv, vtor);

  const size_t uart0 = first(log, [](const sim::Access& a) {
    return a.address >= UART0_BASE && a.address < UART0_BASE + sizeof(UART_Type);
  });
  size_t last_status = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].address == address_of(ICS->S)) last_status = i;
  }
  EXPECT_GT(uart0, last_status) << "UART0 touched before the clock set-up finished";
  const auto bdl = test::accesses_to(log, address_of(UART0->BDL));
  ASSERT_FALSE(bdl.empty()) << "UART0 not opened";
  EXPECT_EQ(bdl.back().value, 22u) << "115200 baud from the 40 MHz bus clock";
  expect_clocks_as_set_up();
}

// An interrupt that falls due 50 us into start-up, long before the crystal is up, stays pending
// until main unmasks interrupts: the reset entry masks them and nothing before main unmasks them.
// The SysTick interrupt serves (in the image it is the buzzer's handler, which writes SysTick's
// CSR): its handler's first access comes after start-up's last step, the opening of UART0.
TEST_F(StartupTest, InterruptsStayMaskedUntilMain) {
  const auto log = start_to_main([] {
    SysTick->RVR.write(static_cast<uint32_t>(sim::core_hz() * 50e-6));
    SysTick->CVR.write(0);
    SysTick->CSR.write(SysTick_CSR_CLKSOURCE | SysTick_CSR_TICKINT | SysTick_CSR_ENABLE);
  });
  const auto uart0 = test::accesses_to(log, address_of(UART0->BDL));
  ASSERT_FALSE(uart0.empty());
  uint64_t handler_access = 0;
  for (const sim::Access& a : log) {
    if (a.write && a.address == address_of(SysTick->CSR) && a.value == 0) {
      handler_access = a.cycle;  // systick_stop in the handler, or the start-up chirp's restart
      break;
    }
  }
  EXPECT_GT(handler_access, uart0.back().cycle);
  EXPECT_FALSE(sim::primask());
  EXPECT_EQ(sim::exceptions_taken(15), 1u);
}

// The four register writes, then the two waits: IREFST until the FLL takes the crystal as its
// reference, then CLKST once more; ics_init returns with the clock tree at its final speed.
TEST_F(ClockSetupTest, WritesTheClockRegistersThenWaitsForTheFllOnTheCrystal) {
  sim::log_start();
  ics_init();
  const auto log = sim::log_take();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(test::writes(log), (std::vector<std::string>{"SIM.CLKDIV=0x1100000", "ICS.C2=0x0",
                                                         "OSC.CR=0x96", "ICS.C1=0x12"}));
  std::vector<uint32_t> status;
  for (size_t i = 4; i < log.size(); ++i) {
    EXPECT_EQ(log[i].address, address_of(ICS->S)) << sim::register_name(log[i].address, 1);
    status.push_back(log[i].value);
  }
  ASSERT_GE(status.size(), 3u) << "the oscillator takes time to start; nothing waited for it";
  for (size_t i = 0; i + 2 < status.size(); ++i) EXPECT_NE(status[i] & ICS_S_IREFST, 0u);
  for (size_t i = status.size() - 2; i < status.size(); ++i) {
    EXPECT_EQ(status[i] & (ICS_S_IREFST | ICS_S_CLKST_MASK), 0u);
  }
  expect_clocks_as_set_up();
}

TEST_F(ClockSetupTest, WithoutACrystalWaitsForEverAndPublishesNoClocks) {
  struct RestoreCrystal {
    ~RestoreCrystal() { sim::set_crystal_hz(8e6); }
  } restore;
  sim::set_crystal_hz(0);
  sim::set_time_limit(sim::now_seconds() + 0.02);
  EXPECT_THROW(ics_init(), sim::TimeLimit);
  EXPECT_EQ(core_clk_khz, 0);
  EXPECT_EQ(core_clk_mhz, 0);
  EXPECT_EQ(bus_clk_khz, 0);
  EXPECT_EQ(timer_clk_khz, 0);
}

// Each loop writes exactly [start, end): nothing for an empty region, nothing past its end.
TEST(StartupRegions, CopyAndZeroWriteExactlyTheirRegion) {
  const std::array<uint8, 8> image{1, 2, 3, 4, 5, 6, 7, 8};
  constexpr uint8 kUntouched = 0xAA;
  for (size_t length : {size_t{0}, size_t{1}, size_t{8}}) {
    SCOPED_TRACE(length);
    std::array<uint8, 10> ram;
    ram.fill(kUntouched);
    copy_region(image.data(), ram.data() + 1, ram.data() + 1 + length);
    for (size_t i = 0; i < ram.size(); ++i) {
      const bool inside = i >= 1 && i < 1 + length;
      EXPECT_EQ(ram[i], inside ? image[i - 1] : kUntouched) << "copy, byte " << i;
    }
    ram.fill(kUntouched);
    zero_region(ram.data() + 1, ram.data() + 1 + length);
    for (size_t i = 0; i < ram.size(); ++i) {
      const bool inside = i >= 1 && i < 1 + length;
      EXPECT_EQ(ram[i], inside ? 0 : kUntouched) << "zero, byte " << i;
    }
  }
}

}  // namespace
