// Whole-image runs and their report: the firmware idles after start-up with a shallow stack;
// a test image's periodic handler shows its cycles per invocation, an interrupt held back by
// PRIMASK shows as late by how long it waited, and a handler that keeps its flag set shows the
// timer's lost ticks.
#include <gtest/gtest.h>

#include "emu_support.h"
#include "image_runner.h"

namespace {

TEST(ImageRunner, TheFirmwareIdlesAfterStartUpWithAShallowStack) {
  emu::ImageRunOptions options;
  options.seconds = 0.2;
  const emu::ImageRunReport r = emu::run_image(test::target_image("firmware.elf"), options);
  EXPECT_EQ(r.stop.kind, emu::StopKind::time_limit);
  EXPECT_NEAR(r.seconds, 0.2, 1e-6);
  EXPECT_TRUE(r.handlers.empty());
  EXPECT_TRUE(r.late.empty());
  EXPECT_TRUE(r.lost.empty());
  EXPECT_EQ(r.stack_top, 0x20000000u);
  EXPECT_EQ(r.stack_top - r.stack_limit, 2048u);
  EXPECT_GT(r.stack_top - r.stack_lowest, 0u) << "start-up calls functions";
  EXPECT_LT(r.stack_top - r.stack_lowest, 256u);
  EXPECT_GT(r.idle_cycles, r.cycles * 99 / 100);
  const std::string text = emu::format_report(r);
  EXPECT_NE(text.find("no exception was taken"), std::string::npos) << text;
  EXPECT_NE(text.find("Stack: 2048-byte reserve"), std::string::npos) << text;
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
