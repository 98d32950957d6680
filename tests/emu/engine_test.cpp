// The emulator as a simulator's engine: the simulator boots the image through it, the test
// surface reaches its chip while it is the current simulator, and the engine's interface (run
// for a while, exceptions taken, the access log, the foreground pass limit) works as it does
// for the host engine.
#include <gtest/gtest.h>

#include "cortex_m0plus.h"
#include "emu_support.h"
#include "engine.h"
#include "kea128_regs.h"
#include "sim.h"
#include "sim_probe.h"
#include "simulator.h"

namespace {

TEST(EmulatorEngine, TheSimulatorBootsTheImageAndRunsItThroughTheEngineInterface) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  board.emulator.load(image);
  sim::Simulator& simulator = board.simulated.simulator();
  EXPECT_EQ(simulator.boot(0.02), "virtual time limit reached");
  sim::Engine& engine = simulator.engine();
  EXPECT_TRUE(engine.primask()) << "start-up keeps interrupts masked";
  EXPECT_TRUE(engine.active_exceptions().empty());

  ASSERT_EQ(board.call(image, "emu_probe_pit_start", {40000, 1}).kind, emu::StopKind::returned);
  engine.log_start();
  engine.run_for(0.005);
  const int pit0 = 16 + PIT_CH0_IRQn;
  EXPECT_EQ(engine.exceptions_taken(pit0), 5u);
  const uint32_t tflg = PIT_BASE + offsetof(PIT_Type, CHANNEL[0].TFLG);
  unsigned clears = 0;
  for (const sim::Access& a : engine.log_take()) {
    if (a.write && a.address == tflg && a.value == PIT_TFLG_TIF) ++clears;
  }
  EXPECT_EQ(clears, 5u) << "each handler clears the flag once";
  engine.log_stop();

  // The test surface reaches this simulator's chip while it is the current one.
  {
    sim::Simulator::Scope scope(simulator);
    EXPECT_NEAR(sim::now_seconds(), board.emulator.seconds(), 1e-9);
    EXPECT_TRUE(sim::irq_enabled(PIT_CH0_IRQn));
  }

  // The idle loop between the interrupts counts as the foreground's passes.
  engine.set_pass_limit(1000);
  EXPECT_THROW(engine.run_for(1.0), sim::PassLimit);
  EXPECT_GE(engine.foreground_passes(), 1000u);
  EXPECT_LT(board.emulator.seconds(), 0.05);
}

TEST(EmulatorEngine, ASoftwareResetRequestStopsTheRun) {
  test::Board board;
  test::FlashProgram program;
  program.reset_entry = 0x100;
  // ldr r0, =SCB_AIRCR ; ldr r1, =0x05FA0004 (VECTKEY, SYSRESETREQ) ; str r1, [r0] ; b .
  program.pieces[0x100] = {0x4801, 0x4902, 0x6001, 0xE7FE, 0xED0C, 0xE000, 0x0004, 0x05FA};
  program.write(*board.port);
  EXPECT_EQ(board.simulated.simulator().boot(1.0), "chip reset: software reset request");
  EXPECT_LT(board.emulator.cycles(), 100u);
}

}  // namespace
