// Whole-image runs and their report: the car's image runs both cycles on a shallow stack;
// a test image's periodic handler shows its cycles per invocation, an interrupt held back by
// PRIMASK shows as late by how long it waited, and a handler that keeps its flag set shows the
// timer's lost ticks.
#include <gtest/gtest.h>

#include <tuple>

#include "emu_support.h"
#include "image_runner.h"

namespace {

// The car's image: after its start-up (panel, chirps, the logo's pause) the control cycle runs
// every 5 ms and the menu every 100 ms. A menu cycle with its panel refresh is shorter than the
// control period, so the control tick that falls due during it waits, but none is lost.
TEST(ImageRunner, TheCarRunsBothCyclesWithoutLosingATickOnAShallowStack) {
  emu::ImageRunOptions options;
  options.seconds = 2.0;
  const emu::ImageRunReport r = emu::run_image(test::target_image("firmware.elf"), options);
  EXPECT_EQ(r.stop.kind, emu::StopKind::time_limit);
  EXPECT_NEAR(r.seconds, 2.0, 1e-6);
  ASSERT_EQ(r.handlers.size(), 2u);
  const emu::HandlerStats& control = r.handlers[0];
  const emu::HandlerStats& menu = r.handlers[1];
  EXPECT_EQ(control.handler, "pit0_irq()");
  EXPECT_EQ(menu.handler, "pit1_irq()");
  EXPECT_GT(control.invocations, 150u);
  EXPECT_NEAR(static_cast<double>(menu.invocations), control.invocations / 20.0, 1.0);
  EXPECT_LT(control.max, 80000u * 5 / 2) << "half the control period";
  EXPECT_LT(menu.max, 80000u * 5) << "a menu cycle within one control period";
  EXPECT_TRUE(r.lost.empty());
  EXPECT_EQ(r.stack_top - r.stack_limit, 2048u);
  EXPECT_LT(r.stack_top - r.stack_lowest, 1024u);
  const std::string text = emu::format_report(r);
  EXPECT_NE(text.find("Lost ticks: none."), std::string::npos) << text;
}

void start_pit(emu::Emulator& e, const emu::ElfImage& image, uint32_t clear_flag) {
  const std::vector<uint32_t> args = {40000, clear_flag};  // every millisecond
  ASSERT_EQ(e.call(image.at("emu_probe_pit_start").address, args, e.seconds() + 0.1).kind,
            emu::StopKind::returned);
}

TEST(ImageRunner, HandlersShowTheirCyclesAndAnInterruptHeldBackByPrimaskShowsAsLate) {
  emu::ImageRunOptions options;
  options.seconds = 0.0505;
  options.prepare = [](emu::Emulator& e, const emu::ElfImage& image) {
    start_pit(e, image, 1);
    // 1.5 ms of work with interrupts masked (40 core cycles a pass): the first request, a
    // millisecond after the start, waits for its end.
    e.set_reg(emu::Reg::primask, 1);
    const std::vector<uint32_t> passes = {3 * 80000 / 2 / 40};
    ASSERT_EQ(e.call(image.at("emu_probe_spin").address, passes, e.seconds() + 0.1).kind,
              emu::StopKind::returned);
    e.set_reg(emu::Reg::primask, 0);
  };
  const emu::ImageRunReport r = emu::run_image(test::target_image("emu_probe.elf"), options);
  ASSERT_EQ(r.stop.kind, emu::StopKind::time_limit) << r.stop.detail;
  ASSERT_EQ(r.handlers.size(), 1u);
  const emu::HandlerStats& h = r.handlers[0];
  EXPECT_EQ(h.exception, 16 + 22);
  EXPECT_EQ(h.handler, "emu_probe_pit_clearing");
  // A request every millisecond from 11 ms to 50 ms.
  EXPECT_EQ(h.invocations, 40u);
  EXPECT_EQ(h.min, h.max) << "the same path every time";
  ASSERT_EQ(r.late.size(), 1u);
  EXPECT_EQ(r.late[0].exception, 16 + 22);
  EXPECT_EQ(r.late[0].count, 1u);
  // From the request at about 11 ms to the end of the spin at about 11.5 ms.
  EXPECT_GT(r.late[0].max_late, 30000u);
  EXPECT_LT(r.late[0].max_late, 50000u);
  EXPECT_TRUE(r.lost.empty()) << "the flag was cleared before the timer expired again";
  EXPECT_NE(emu::format_report(r).find("emu_probe_pit_clearing"), std::string::npos);
}

TEST(ImageRunner, AHandlerThatKeepsItsFlagSetShowsTheTimersLostTicks) {
  emu::ImageRunOptions options;
  options.seconds = 0.0155;
  options.prepare = [](emu::Emulator& e, const emu::ElfImage& image) { start_pit(e, image, 0); };
  const emu::ImageRunReport r = emu::run_image(test::target_image("emu_probe.elf"), options);
  ASSERT_EQ(r.stop.kind, emu::StopKind::time_limit) << r.stop.detail;
  ASSERT_EQ(r.lost.size(), 1u);
  EXPECT_EQ(r.lost[0].timer, "PIT0");
  EXPECT_EQ(r.lost[0].count, 4u) << "expiries at 12..15 ms after the first at 11 ms";
  EXPECT_NE(emu::format_report(r).find("PIT0"), std::string::npos);
}

}  // namespace

namespace {

// Slow runs (a debugger holding the image, a busy machine) say how slow, not "0".
TEST(ImageRunner, TheRealTimeFactorHasTwoSignificantFigures) {
  const std::tuple<double, double, const char*> cases[] = {
      {0.47, 1.0, "0.47"}, {0.0047, 1.0, "0.0047"}, {4.32, 1.0, "4.3"},
      {36.0, 8.4, "4.3"},  {12.4, 1.0, "12"},       {150.0, 1.0, "150"},
      {1.0, 0.0, "0"},     {0.0, 1.0, "0"},         {1e-9, 1.0, "1.0e-09"},
  };
  for (const auto& [virtual_seconds, host_seconds, text] : cases) {
    EXPECT_EQ(emu::real_time_factor(virtual_seconds, host_seconds), text)
        << virtual_seconds << " / " << host_seconds;
  }
}

}  // namespace
