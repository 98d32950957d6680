// Boots the firmware on the simulated KEA128 car board: start-up as on the chip, the gains from
// the simulated flash (kept in a file between runs), the scenario's events at their virtual
// times, what UART0 sends on standard output (or a pseudo-terminal), and a summary of the run on
// standard error. With --image the flash image itself runs on the emulated core, with the same
// outputs; with --image-report or --gdb the emulator's own run and report instead (and gdb is
// served the image).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "chip_port.h"
#include "elf_image.h"
#include "emulator.h"
#include "image_runner.h"
#include "options.h"
#include "run.h"
#include "sim.h"
#include "sim_oled.h"
#include "simulator.h"

namespace {

// The image as the emulator's image runner runs it, with its report; under gdb halted at its
// reset vector until gdb lets it run.
int run_image_with_report(const runner::Options& o) {
  try {
    const emu::ElfImage image = emu::ElfImage::load(o.image);
    emu::ImageRunOptions options;
    options.seconds = o.seconds;
    options.gdb_port = o.gdb_port;
    options.gdb_listening = [](uint16_t port) {
      std::fprintf(stderr, "kea_sim: gdb remote server listening on 127.0.0.1:%u\n", port);
    };
    options.uart0 = [](char c) {
      std::fputc(c, stdout);
      std::fflush(stdout);
    };
    emu::EmulatedSimulator simulated(options.config);
    const emu::ImageRunReport report = emu::run_image(simulated, image, options);
    sim::Simulator::Scope scope(simulated.simulator());
    int status = 0;
    if (o.screen) std::fputs(sim::oled_screen_text().c_str(), stdout);
    if (!o.png.empty() && !sim::oled_write_png(o.png)) {
      std::fprintf(stderr, "kea_sim: cannot write %s\n", o.png.c_str());
      status = 1;
    }
    std::fputs(emu::format_report(report).c_str(), stderr);
    return report.stop.kind == emu::StopKind::time_limit ? status : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 1;
  }
}

// The stack's high-water mark: start-up paints SRAM, so the lowest word of the reserve that no
// longer holds the paint is as deep as the stack went.
void print_stack_use(const emu::Emulator& emulator, const emu::ElfImage& image) {
  const emu::ElfSymbol* limit = image.find("__StackLimit");
  const emu::ElfSymbol* top = image.find("__StackTop");
  if (limit == nullptr || top == nullptr) return;
  const uint32_t lowest = emulator.lowest_touched(limit->address, top->address);
  std::fprintf(stderr, "  stack: %u of the %u-byte reserve used at the deepest (down to 0x%08X)\n",
               top->address - lowest, top->address - limit->address, lowest);
}

// The image on the emulated core, through the same run as the host build's.
int run_image(const runner::Options& o) {
  try {
    const emu::ElfImage image = emu::ElfImage::load(o.image);
    emu::EmulatedSimulator simulated(emu::EmulatorConfig{});
    simulated.emulator().load(image);
    sim::Simulator::Scope scope(simulated.simulator());
    const int status = runner::run(o);
    print_stack_use(simulated.emulator(), image);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const runner::ParseResult parsed =
      runner::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(runner::usage_text(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kea_sim: %s\n%s", parsed.error.c_str(), runner::usage_text());
    return 2;
  }
  const runner::Options& o = parsed.options;
  if (!o.image.empty()) {
    return o.gdb_port || o.image_report ? run_image_with_report(o) : run_image(o);
  }
  try {
    return runner::run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 1;
  }
}
