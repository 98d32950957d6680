// Shared fixtures of the host tests: a freshly reset chip, the clocks as start-up leaves them,
// a vector table of the test's own, and helpers over the register access log.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KEA_uart.h"
#include "KEA_wdog.h"
#include "cortex_m0plus.h"
#include "sim.h"
#include "sim_probe.h"
#include "startup.h"

namespace test {

// Power-on reset before every test (the firmware's variables at their start), and the watchdog
// disabled as start-up does first (it resets the chip a few milliseconds after reset).
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { power_on(); }
  // Power-on reset of the chip and the firmware's variables, and the watchdog off.
  static void power_on() {
    sim::reset();
    wdog_disable();
  }
  // Clocks as start-up leaves them: 80 MHz core, 40 MHz bus, clock globals published.
  static void start_clocks() { ics_init(); }
  // The clocks, and UART0 open at 115200 baud as start-up leaves it: where failed checks report.
  static void start_clocks_and_uart0() {
    start_clocks();
    uart_init(UART0, 115200);
  }
};

// A vector table in RAM: the image's own handlers, with the test's handlers put in. Made the
// active table through write_vtor, as start-up does with the image's table.
class VectorTable {
 public:
  VectorTable() {
    for (unsigned i = 0; i < VECTOR_COUNT; ++i) table_[i] = __VECTOR_TABLE[i];
  }
  VectorTable& irq(int irq, isr_handler_t handler) {
    table_[16 + static_cast<unsigned>(irq)].handler = handler;
    return *this;
  }
  VectorTable& exception(int number, isr_handler_t handler) {
    table_[static_cast<unsigned>(number)].handler = handler;
    return *this;
  }
  void activate() const { write_vtor(table_.data()); }

 private:
  alignas(256) std::array<VectorEntry, VECTOR_COUNT> table_{};
};

// The target address of a register, as the access log records it.
template <typename T>
uint32_t address_of(const Reg<T>& reg) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&reg));
}

// Accesses of the log to one address, in order.
inline std::vector<sim::Access> accesses_to(const std::vector<sim::Access>& log, uint32_t address) {
  std::vector<sim::Access> out;
  for (const auto& a : log) {
    if (a.address == address) out.push_back(a);
  }
  return out;
}

// Writes of the log as "NAME=0xVALUE" strings, in order, for comparing whole sequences.
inline std::vector<std::string> writes(const std::vector<sim::Access>& log) {
  std::vector<std::string> out;
  for (const auto& a : log) {
    if (!a.write) continue;
    char value[16];
    std::snprintf(value, sizeof value, "=0x%X", a.value);
    out.push_back(sim::register_name(a.address, a.width) + value);
  }
  return out;
}

// The message assert_failed prints for a check in file at line.
inline std::string assertion_message(const std::string& file, int line) {
  return "Assertion failed in " + file + " at line " + std::to_string(line) + "\n";
}

// What a fault hook reported, parsed from the UART0 text of catch_halt.
struct AssertionReport {
  std::string file;  // as printed, relative to the source tree
  int line = 0;
  int repeats = 0;          // how many times the same message went out
  std::string source_line;  // the text of that line in the source file
};

// Parses UART0 text made only of repeats of one assertion message. On anything else the
// report comes back with repeats == 0.
inline AssertionReport assertion_report(const std::string& uart0) {
  AssertionReport report;
  const std::string head = "Assertion failed in ";
  const std::string first = uart0.substr(0, uart0.find('\n') + 1);
  const size_t at = first.rfind(" at line ");
  if (first.rfind(head, 0) != 0 || at == std::string::npos || first.back() != '\n') return report;
  report.file = first.substr(head.size(), at - head.size());
  report.line = std::atoi(first.c_str() + at + 9);
  if (first != assertion_message(report.file, report.line)) return AssertionReport{};
  for (size_t pos = 0; uart0.compare(pos, first.size(), first) == 0; pos += first.size()) {
    ++report.repeats;
    if (pos + first.size() == uart0.size()) break;
  }
  if (static_cast<size_t>(report.repeats) * first.size() != uart0.size()) return AssertionReport{};
  std::ifstream source(std::string(KEA_SOURCE_ROOT) + "/" + report.file);
  for (int n = 1; std::getline(source, report.source_line) && n < report.line; ++n) {
  }
  return report;
}

// Runs fn, which must end in a failed argument check of the unit `file`: the firmware halts,
// and the message names that unit and a line holding an ASSERT. Returns the report.
template <typename Fn>
AssertionReport expect_assertion(const std::string& file, Fn fn) {
  const sim::Halt halt = sim::catch_halt(fn);
  EXPECT_TRUE(halt.halted) << "the firmware did not halt";
  const AssertionReport report = assertion_report(halt.uart0);
  EXPECT_GE(report.repeats, 1) << "UART0 sent: " << halt.uart0;
  EXPECT_EQ(report.file, file);
  EXPECT_NE(report.source_line.find("ASSERT("), std::string::npos)
      << "line " << report.line << " is: " << report.source_line;
  return report;
}

// A folder of the test's own under the system's temporary folder, removed with everything in it
// when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "kea_scratch_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* made = ::mkdtemp(name.data());
    EXPECT_NE(made, nullptr);
    dir_ = made != nullptr ? made : ::testing::TempDir();
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Writes a file of the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return path(name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace test
