// Loops of several blocks whose passes repeat exactly, and poll loops that read one register,
// are skipped up to the models' next event (EmulatorConfig::skip_loops). A skip must change
// nothing: the same run with every pass executed makes the same peripheral accesses at the same
// bus cycles, takes the same exceptions and ends in the same cycle, registers and SRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "emu_support.h"
#include "scenario.h"

namespace {

struct Outcome {
  uint64_t cycles = 0;
  uint64_t skipped = 0;
  std::vector<emu::IoAccess> accesses;
  std::vector<uint64_t> taken;
  std::vector<uint32_t> regs;
  std::vector<uint8_t> sram;
};

void expect_same_run(const Outcome& skipping, const Outcome& every_pass, const std::string& what) {
  EXPECT_EQ(every_pass.skipped, 0u) << what;
  EXPECT_EQ(skipping.cycles, every_pass.cycles) << what;
  EXPECT_EQ(skipping.taken, every_pass.taken) << what;
  EXPECT_EQ(skipping.regs, every_pass.regs) << what;
  EXPECT_TRUE(skipping.sram == every_pass.sram) << what << ": SRAM differs";
  ASSERT_EQ(skipping.accesses.size(), every_pass.accesses.size()) << what;
  const auto differs = [](const emu::IoAccess& a, const emu::IoAccess& b) {
    return a.write != b.write || a.address != b.address || a.width != b.width ||
           a.value != b.value || a.bus_cycle != b.bus_cycle;
  };
  const auto mismatch =
      std::mismatch(skipping.accesses.begin(), skipping.accesses.end(), every_pass.accesses.begin(),
                    [&](const auto& a, const auto& b) { return !differs(a, b); });
  EXPECT_TRUE(mismatch.first == skipping.accesses.end())
      << what << ": access " << (mismatch.first - skipping.accesses.begin())
      << " differs (bus cycle " << mismatch.first->bus_cycle << " against "
      << mismatch.second->bus_cycle << ")";
}

Outcome outcome_of(test::Board& board) {
  Outcome o;
  o.cycles = board.emulator.cycles();
  o.skipped = board.emulator.loop_skipped_cycles();
  o.accesses = board.emulator.log_take();
  for (int e = 0; e < 48; ++e) o.taken.push_back(board.emulator.exceptions_taken(e));
  for (int r = 0; r <= static_cast<int>(emu::Reg::psp); ++r) {
    o.regs.push_back(board.emulator.reg(static_cast<emu::Reg>(r)));
  }
  const auto sram = board.emulator.sram();
  o.sram.assign(sram.begin(), sram.end());
  return o;
}

// The flash image held over the wire, and then running: its foreground loop waits for the
// handlers most of the time, the handlers poll the inertial sensor's I2C bus and SysTick.
Outcome run_image(bool skip_loops, bool run_flag) {
  const emu::ElfImage& image = test::target_image("firmware.elf");
  emu::EmulatorConfig config;
  config.skip_loops = skip_loops;
  test::Board board(config);
  std::istringstream text("at 0 wire 420 510 505 415\nat 0 tilt 5\n");
  scenario::ScenarioPlayer player(scenario::parse_scenario(text, "held"));
  board.emulator.load(image);
  board.emulator.reset();
  board.emulator.log_start();
  board.on_board([&] { player.apply_due(0); });
  // In slices, as the runner runs it: every slice starts the core again.
  for (int slice = 1; slice <= 220; ++slice) {
    if (slice == 120 && run_flag) board.set_word(image.at("flag_run").address, 1);
    EXPECT_EQ(board.emulator.run_until(0.005 * slice).kind, emu::StopKind::time_limit);
  }
  return outcome_of(board);
}

TEST(LoopSkip, TheImagesRunIsTheSameWithEveryPassExecuted) {
  for (const bool run_flag : {false, true}) {
    const std::string what = run_flag ? "running" : "held";
    const Outcome skipping = run_image(true, run_flag);
    const Outcome every_pass = run_image(false, run_flag);
    // Most of the foreground's time is its wait for the handlers, which is skipped.
    EXPECT_GT(skipping.skipped, skipping.cycles / 4) << what;
    expect_same_run(skipping, every_pass, what);
  }
}

// Hand-written loops at 0x104/0x106, r1 pointing at the SRAM word 0x20000000, each pass
// ending with the same registers but for a counter:
// - `loop: ldr r0, [r1] ; adds r0, #1 ; (nop | str r0, [r1]) ; movs r0, #0 ; b next ;
//   next: b loop`: a loop that only reads the word repeats and is skipped; one that stores the
//   incremented word back changes SRAM with every pass and must run them all (the word then
//   counts every pass);
// - `movs r2, #200 ; loop: ldr r0, [r1 (, r2)] ; cmp r(0|2), #(5|0) ; beq done ; b next ;
//   next: subs r2, #(1|4) ; b loop ; done: b .`: a wait that counts r2 down to a time-out is
//   skipped up to the count that ends it; one that reads a table through its counter until it
//   meets a 5 (put at 0x20000064) must run every pass.
TEST(LoopSkip, OnlyPassesThatLeaveEverythingAsItWasAreSkipped) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;  // at 0x100
    bool skipped;
  };
  const Case cases[] = {
      {"reads the word", {0x2120, 0x0609, 0x6808, 0x3001, 0x46C0, 0x2000, 0xE7FF, 0xE7F9}, true},
      {"stores the word", {0x2120, 0x0609, 0x6808, 0x3001, 0x6008, 0x2000, 0xE7FF, 0xE7F9}, false},
      {"counts to a time-out",
       {0x2120, 0x0609, 0x22C8, 0x6808, 0x2A00, 0xD002, 0xE7FF, 0x3A01, 0xE7F9, 0xE7FE},
       true},
      {"reads through its counter",
       {0x2120, 0x0609, 0x22C8, 0x5888, 0x2805, 0xD002, 0xE7FF, 0x3A04, 0xE7F9, 0xE7FE},
       false},
  };
  for (const Case& c : cases) {
    for (const double slice_s : {0.2e-6, 0.3e-6, 0.45e-6, 2.5e-6, 25e-6}) {
      const std::string what = c.what + std::string(", slices of ") + std::to_string(slice_s);
      Outcome outcomes[2];
      for (const bool skip : {true, false}) {
        emu::EmulatorConfig config;
        config.skip_loops = skip;
        test::Board board(config);
        test::FlashProgram program;
        program.reset_entry = 0x100;
        program.pieces[0x100] = c.code;
        program.write(*board.port);
        board.emulator.reset();
        board.set_word(0x20000064u, 5);
        board.emulator.log_start();
        // In slices: a slice starts the core again, and the first pass after that enters the
        // loop from nowhere, with a fetch stall the other passes have not.
        // 2 ms in all, well short of the watchdog's time-out (the program never services it).
        const int slices = static_cast<int>(2e-3 / slice_s + 0.5);
        for (int slice = 1; slice <= slices; ++slice) {
          EXPECT_EQ(board.emulator.run_until(slice_s * slice).kind, emu::StopKind::time_limit)
              << what;
        }
        outcomes[skip ? 0 : 1] = outcome_of(board);
      }
      // Slices shorter than a few passes end before the loop has been seen to repeat.
      if (slice_s > 1e-6) {
        EXPECT_EQ(outcomes[0].skipped > 0, c.skipped) << what;
      }
      expect_same_run(outcomes[0], outcomes[1], what);
    }
  }
}

}  // namespace
