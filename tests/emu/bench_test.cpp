// The function bench's breakdown on the image: the buckets add up to the calls' cycles, and the
// compiler's switch-table helpers (which jump into their caller's cases instead of returning) stay
// in the caller's code.
#include "bench.h"

#include <gtest/gtest.h>

#include "emu_support.h"

namespace {

TEST(FunctionBench, TheBreakdownAddsUpAndSwitchTablesStayInTheirCaller) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  emu::FunctionBench bench(board.emulator, image);
  bench.call("emu_probe_menu_init");
  constexpr unsigned kCalls = 8;
  const emu::BenchResult menu =
      bench.run("menu page stage", "emu_probe_menu_stage", kCalls, [](unsigned i) {
        constexpr uint32_t kKeys[] = {0x00, 0x20, 0x40, 0x50, 0x30, 0x40, 0x00, 0x50};
        return std::vector<uint32_t>{kKeys[i]};
      });
  uint64_t sum = 0;
  for (const emu::Callee& c : menu.callees) {
    sum += c.cycles;
    EXPECT_NE(c.name.rfind("__gnu_thumb1_case_", 0), 0u) << c.name << " took its caller's code";
  }
  EXPECT_EQ(sum, menu.total());
  EXPECT_GE(menu.total(), uint64_t{kCalls} * menu.min);
  EXPECT_LE(menu.total(), uint64_t{kCalls} * menu.max);
  EXPECT_GT(menu.cycles_of(emu::kOwnCode), menu.total() / 2) << "drawing is the page's own work";
}

}  // namespace
