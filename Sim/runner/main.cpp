// Boots the firmware on the simulated KEA128: start-up as on the chip (watchdog off, clocks set,
// UART0 open), then main, for the given virtual time. What UART0 sends goes to standard output
// as it is sent; a summary goes to standard error. At the end it can show what the OLED panel's
// glass shows, as a PNG file and as text. With --image the flash image itself runs, on the
// emulated core, and the summary becomes a report on the run (image_runner.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "chip_port.h"
#include "elf_image.h"
#include "emulator.h"
#include "image_runner.h"
#include "sim.h"
#include "sim_oled.h"
#include "sim_probe.h"
#include "simulator.h"

namespace {

void usage() {
  std::fprintf(
      stderr,
      "usage: kea_sim [--seconds S] [--png FILE] [--screen] [--image FILE.elf [--gdb PORT]]\n"
      "  Boots the firmware on the simulated board for S seconds of virtual time\n"
      "  (default 3) and prints what UART0 sends. At the end, --png writes what the\n"
      "  OLED panel shows to FILE and --screen prints it after the UART0 text.\n"
      "  --image runs that flash image on the emulated Cortex-M0+ instead of the\n"
      "  host build, and reports on the run: handlers' cycles, late interrupts, lost\n"
      "  ticks, the stack's depth and the speed against real time.\n"
      "  --gdb halts the image at its reset vector and serves gdb on 127.0.0.1:PORT\n"
      "  (gdb-multiarch build/target/firmware.elf -ex 'target remote :PORT'); virtual\n"
      "  time passes only while gdb lets the image run. After a detach it runs on.\n");
}

// What the panel shows at the end, from the current simulator.
int show_panel(bool screen, const char* png_file) {
  if (screen) std::fputs(sim::oled_screen_text().c_str(), stdout);
  if (png_file != nullptr && !sim::oled_write_png(png_file)) {
    std::fprintf(stderr, "kea_sim: cannot write %s\n", png_file);
    return 1;
  }
  return 0;
}

int run_image(const char* path, double seconds, bool screen, const char* png_file,
              std::optional<uint16_t> gdb_port) {
  try {
    const emu::ElfImage image = emu::ElfImage::load(path);
    emu::ImageRunOptions options;
    options.seconds = seconds;
    options.gdb_port = gdb_port;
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
    const int status = show_panel(screen, png_file);
    std::fputs(emu::format_report(report).c_str(), stderr);
    return report.stop.kind == emu::StopKind::time_limit ? status : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  const char* png_file = nullptr;
  const char* image = nullptr;
  std::optional<uint16_t> gdb_port;
  bool screen = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (end == nullptr || *end != 0 || !(seconds > 0)) {
        usage();
        return 2;
      }
    } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png_file = argv[++i];
    } else if (std::strcmp(argv[i], "--screen") == 0) {
      screen = true;
    } else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc) {
      image = argv[++i];
    } else if (std::strcmp(argv[i], "--gdb") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long port = std::strtoul(argv[++i], &end, 10);
      if (end == nullptr || *end != 0 || port > 65535) {
        usage();
        return 2;
      }
      gdb_port = static_cast<uint16_t>(port);
    } else {
      usage();
      return 2;
    }
  }

  if (gdb_port && image == nullptr) {
    usage();
    return 2;
  }
  if (image != nullptr) return run_image(image, seconds, screen, png_file, gdb_port);

  sim::uart_sink(0, [](char c) {
    std::fputc(c, stdout);
    std::fflush(stdout);
  });
  std::string why;
  int status = 0;
  try {
    why = sim::boot(seconds);
  } catch (const sim::Error& e) {
    std::fprintf(stderr, "\nkea_sim: the firmware stopped at %.6f s: %s\n", sim::now_seconds(),
                 e.what());
    status = 1;
  }
  // The panel as the run left it, also after a fault: it often tells how far the firmware got.
  if (show_panel(screen, png_file) != 0) status = 1;
  if (status != 0) return status;
  std::fprintf(stderr,
               "kea_sim: ran %.3f s of virtual time (%llu bus cycles at %.1f MHz, core %.1f MHz); "
               "stopped: %s\n",
               sim::now_seconds(), static_cast<unsigned long long>(sim::now_cycles()),
               sim::bus_hz() / 1e6, sim::core_hz() / 1e6, why.c_str());
  return 0;
}
