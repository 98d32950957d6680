// The host build starts the car's timers at the bus cycle the flash image starts them: its
// start-up lets pass, besides what the drivers charge, the image's measured code time of the
// reset entry (kResetCodeCycles) and of the bring-up (kBringUpCodeCycles), so that the clocks
// change, and the control and menu cycles fall, at the same cycles on both engines. Both run the
// car's program from power-on on a fresh board (flash erased) to their first control and menu
// cycles; the requests' cycles and times must agree to the cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "emu_support.h"
#include "kea128_regs.h"
#include "main.h"
#include "sim.h"
#include "sim_probe.h"
#include "simulator.h"
#include "startup.h"

namespace {

constexpr int kControl = 16 + PIT_CH0_IRQn;
constexpr int kMenu = 16 + PIT_CH1_IRQn;

struct FirstRequests {
  uint64_t control = 0, menu = 0;  // bus cycles
  // Seconds less bus cycles at 40 MHz once the clocks run: the time the first milliseconds at
  // the reset clocks took, the same on both engines only when the clocks changed at the same
  // cycles.
  double reset_clock_offset = 0;
};

// The bus cycle of the program's first write to SIM_CLKDIV: the end of the reset entry's code,
// where the clocks start to change.
uint64_t clock_set_up() {
  sim::reset();
  sim::log_start();
  sim::run_firmware_ms(0.5);
  const std::vector<sim::Access> log = sim::log_take();
  sim::log_stop();
  const uint32_t clkdiv = reinterpret_cast<uintptr_t>(&SIM->CLKDIV);
  for (const sim::Access& a : log) {
    if (a.write && a.address == clkdiv) return a.cycle;
  }
  ADD_FAILURE() << "no write of SIM_CLKDIV in the first 0.5 ms";
  return 0;
}

// Runs the current simulator's program from power-on past its first two cycles.
FirstRequests first_requests() {
  FirstRequests first;
  sim::reset();
  sim::on_exception_return([&](const sim::ExceptionTiming& t) {
    if (t.exception == kControl && first.control == 0) {
      first.control = t.requested;
      first.reset_clock_offset = sim::now_seconds() - static_cast<double>(sim::now_cycles()) / 40e6;
    }
    if (t.exception == kMenu && first.menu == 0) first.menu = t.requested;
  });
  sim::run_firmware_ms(1000);
  sim::on_exception_return(nullptr);
  return first;
}

TEST(StartUpTiming, TheHostStartsTheTimersAtTheCycleTheImageDoes) {
  const uint64_t host_clocks = clock_set_up();
  const FirstRequests host = first_requests();
  test::Board board;
  board.emulator.load(test::target_image("firmware.elf"));
  uint64_t image_clocks = 0;
  FirstRequests image;
  board.on_board([&] {
    image_clocks = clock_set_up();
    image = first_requests();
  });
  const int64_t reset_off = static_cast<int64_t>(image_clocks) - static_cast<int64_t>(host_clocks);
  EXPECT_EQ(reset_off, 0) << "the reset entry's code ends " << reset_off << " bus cycles later "
                          << "on the image: kResetCodeCycles (Chip/inc/startup.h) would be "
                          << static_cast<int64_t>(kResetCodeCycles) + reset_off;
  ASSERT_NE(host.control, 0u) << "the host's program ran no control cycle";
  ASSERT_NE(image.control, 0u) << "the image ran no control cycle";
  const int64_t off = static_cast<int64_t>(image.control) - static_cast<int64_t>(host.control);
  EXPECT_EQ(off, 0) << "the control cycle's timer starts " << off << " bus cycles later on the "
                    << "image: kBringUpCodeCycles (App/main.cpp) would be "
                    << static_cast<int64_t>(kBringUpCodeCycles) + 2 * off;
  EXPECT_EQ(image.menu - image.control, host.menu - host.control) << "the menu cycle's timer";
  EXPECT_NEAR(image.reset_clock_offset, host.reset_clock_offset, 1e-12)
      << "the clocks change at other cycles: kResetCodeCycles (Chip/inc/startup.h)";
}

}  // namespace
