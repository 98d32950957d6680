// Boots the firmware on the simulated KEA128: start-up as on the chip (watchdog off, clocks set,
// UART0 open), then main, for the given virtual time. What UART0 sends goes to standard output
// as it is sent; a summary goes to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim.h"
#include "sim_probe.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: kea_sim [--seconds S]\n"
               "  Boots the firmware on the simulated board for S seconds of virtual time\n"
               "  (default 3) and prints what UART0 sends.\n");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (end == nullptr || *end != 0 || !(seconds > 0)) {
        usage();
        return 2;
      }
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
  try {
    why = sim::boot(seconds);
  } catch (const sim::Error& e) {
    std::fprintf(stderr, "\nkea_sim: the firmware stopped at %.6f s: %s\n", sim::now_seconds(),
                 e.what());
    return 1;
  }
  std::fprintf(stderr,
               "kea_sim: ran %.3f s of virtual time (%llu bus cycles at %.1f MHz, core %.1f MHz); "
               "stopped: %s\n",
               sim::now_seconds(), static_cast<unsigned long long>(sim::now_cycles()),
               sim::bus_hz() / 1e6, sim::core_hz() / 1e6, why.c_str());
  return 0;
}
