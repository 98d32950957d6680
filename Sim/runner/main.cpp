// Boots the firmware on the simulated KEA128: start-up as on the chip (watchdog off, clocks set,
// UART0 open), then main, for the given virtual time. What UART0 sends goes to standard output
// as it is sent; a summary goes to standard error. At the end it can show what the OLED panel's
// glass shows, as a PNG file and as text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim.h"
#include "sim_oled.h"
#include "sim_probe.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: kea_sim [--seconds S] [--png FILE] [--screen]\n"
               "  Boots the firmware on the simulated board for S seconds of virtual time\n"
               "  (default 3) and prints what UART0 sends. At the end, --png writes what the\n"
               "  OLED panel shows to FILE and --screen prints it after the UART0 text.\n");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  const char* png_file = nullptr;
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
    } else {
      usage();
      return 2;
    }
  }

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
  if (screen) std::fputs(sim::oled_screen_text().c_str(), stdout);
  if (png_file != nullptr && !sim::oled_write_png(png_file)) {
    std::fprintf(stderr, "kea_sim: cannot write %s\n", png_file);
    status = 1;
  }
  if (status != 0) return status;
  std::fprintf(stderr,
               "kea_sim: ran %.3f s of virtual time (%llu bus cycles at %.1f MHz, core %.1f MHz); "
               "stopped: %s\n",
               sim::now_seconds(), static_cast<unsigned long long>(sim::now_cycles()),
               sim::bus_hz() / 1e6, sim::core_hz() / 1e6, why.c_str());
  return 0;
}
