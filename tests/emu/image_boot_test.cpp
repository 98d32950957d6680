// The target build's images on the emulated core: start-up reaches main with the watchdog off,
// the clocks set and UART0 open; the image's output reaches UART0; faults end in the image's
// fault hooks, which the emulator recognises and stops at.
#include <gtest/gtest.h>

#include "KEA_uart.h"
#include "KEA_wdog.h"
#include "emu_support.h"

namespace {

// The probe image has the firmware's start-up; its main (the wrapped one) idles.
TEST(ImageBoot, FirmwareBootsToMainWithTheWatchdogOffClocksSetAndUart0Open) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  const emu::Stop stop = board.boot(image, 0.05);
  ASSERT_EQ(stop.kind, emu::StopKind::time_limit) << stop.detail;
  EXPECT_EQ(board.emulator.reg(emu::Reg::pc), image.at("__wrap_main").address) << "idles in main";
  EXPECT_NEAR(board.emulator.seconds(), 0.05, 1e-6);
  EXPECT_EQ(board.port->peek(WDOG_BASE + offsetof(WDOG_Type, CS1), 1), WDOG_CS1_DISABLE);
  EXPECT_EQ(board.port->clocks().core, 80e6);
  EXPECT_EQ(board.port->clocks().bus, 40e6);
  const uint32_t c2 = board.port->peek(UART0_BASE + offsetof(UART_Type, C2), 1);
  EXPECT_EQ(c2 & (UART_C2_TE | UART_C2_RE), UART_C2_TE | UART_C2_RE);
  EXPECT_TRUE(board.emulator.active_exceptions().empty());
  EXPECT_EQ(board.emulator.reg(emu::Reg::primask), 1u) << "start-up keeps interrupts masked";
  // Start-up takes a few hundred microseconds; main's idle loop is skipped over from then on.
  EXPECT_GT(board.emulator.idle_cycles(), board.emulator.cycles() * 9 / 10);
}

TEST(ImageBoot, WhatTheImagePrintsAppearsOnUart0) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  EXPECT_EQ(board.call(image, "emu_probe_hello").kind, emu::StopKind::returned);
  board.emulator.run_until(board.emulator.seconds() + 0.01);  // the bytes leave the line
  EXPECT_EQ(board.port->uart_take(0), "emu_probe: hello 42\n");
}

TEST(ImageBoot, FaultsEndInTheFaultHooksAndStopTheRun) {
  struct Case {
    const char* function;
    std::vector<uint32_t> args;
    const char* detail;  // the start of the stop's detail
    const char* uart;    // the start of what UART0 shows
  };
  const Case cases[] = {
      {"emu_probe_undefined", {}, "default_isr entered in HardFault (undefined instruction at", ""},
      {"emu_probe_bus_fault",
       {},
       "default_isr entered in HardFault (read of 32 bits at 0x40000000",
       ""},
      {"pit_init", {0, 0}, "assert_failed entered", "Assertion failed in Chip/src/KEA_pit.cpp"},
  };
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  for (const Case& c : cases) {
    test::Board board;
    ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
    const double start = board.emulator.seconds();
    const emu::Stop stop = board.emulator.call(image.at(c.function).address, c.args, start + 2.0);
    EXPECT_EQ(stop.kind, emu::StopKind::fault_hook) << c.function << ": " << stop.detail;
    EXPECT_EQ(stop.detail.rfind(c.detail, 0), 0u) << c.function << ": " << stop.detail;
    EXPECT_LT(board.emulator.seconds() - start, 0.1) << c.function << ": stops soon after";
    EXPECT_EQ(board.port->uart_take(0).rfind(c.uart, 0), 0u) << c.function;
  }
}

}  // namespace
