// kea_image_run: boots a flash image (default: the target build's firmware.elf) on the emulated
// core with the simulated board for S seconds of virtual time, prints what UART0 sends as it is
// sent, then the run's report (handlers, late interrupts, lost ticks, stack depth, speed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip_port.h"
#include "elf_image.h"
#include "image_runner.h"

int main(int argc, char** argv) {
  std::string path = std::string(KEA_TARGET_IMAGE_DIR) + "/firmware.elf";
  emu::ImageRunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      options.seconds = std::strtod(argv[++i], nullptr);
    } else if (std::strcmp(argv[i], "--wait-states") == 0 && i + 1 < argc) {
      options.config.flash_wait_states = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (argv[i][0] != '-') {
      path = argv[i];
    } else {
      std::fprintf(stderr,
                   "usage: kea_image_run [--seconds S] [--wait-states N] [image.elf]\n"
                   "  Runs the image (default: the target build's firmware.elf) on the emulated\n"
                   "  core for S seconds (3) of virtual time and reports on the run.\n");
      return 2;
    }
  }
  if (!(options.seconds > 0)) {
    std::fprintf(stderr, "kea_image_run: --seconds must be positive\n");
    return 2;
  }
  try {
    const emu::ElfImage image = emu::ElfImage::load(path);
    const auto port = emu::make_board_port();
    options.uart0 = [](char c) {
      std::fputc(c, stdout);
      std::fflush(stdout);
    };
    const emu::ImageRunReport report = emu::run_image(*port, image, options);
    std::fputs(emu::format_report(report).c_str(), stderr);
    return report.stop.kind == emu::StopKind::time_limit ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_image_run: %s\n", e.what());
    return 1;
  }
}
