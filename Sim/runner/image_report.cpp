#include "image_report.h"

#include <cstdio>

#include "chip_port.h"
#include "elf_image.h"
#include "emulator.h"

namespace runner {

void ImageReport::started(Run& run) {
  start_ = std::chrono::steady_clock::now();
  run.emulated()->add_observer(&recorder_);
}

void ImageReport::finished(Run& run, RunEnd& end) {
  emu::EmulatedSimulator& simulated = *run.emulated();
  simulated.remove_observer(&recorder_);
  const double host =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  emu::ImageRunReport report =
      recorder_.report(simulated, *run.image(), {emu::StopKind::time_limit, "", 0}, host);
  report.stopped = end.why;
  report.uart0_bytes = run.uart0_bytes();
  std::fputs(emu::format_report(report).c_str(), stderr);
}

// Start-up paints SRAM, so the lowest word of the reserve that no longer holds the paint is as
// deep as the stack went.
void StackReport::finished(Run& run, RunEnd&) {
  const emu::ElfSymbol* limit = run.image()->find("__StackLimit");
  const emu::ElfSymbol* top = run.image()->find("__StackTop");
  if (limit == nullptr || top == nullptr) return;
  const uint32_t lowest = run.emulated()->emulator().lowest_touched(limit->address, top->address);
  std::fprintf(stderr, "  stack: %u of the %u-byte reserve used at the deepest (down to 0x%08X)\n",
               top->address - lowest, top->address - limit->address, lowest);
}

}  // namespace runner
