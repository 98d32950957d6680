#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace runner {

namespace {

termios saved{};
bool saved_valid = false;
volatile std::sig_atomic_t got_signal = 0;

void restore() {
  if (saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// The loop sees the flag and ends the run normally (the flash file is written); the terminal is
// put back here already in case it does not get there.
void on_signal(int) {
  restore();
  got_signal = 1;
}

}  // namespace

RawTerminal::RawTerminal() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  saved_valid = true;
  std::atexit(restore);
  catch_interrupts();
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | INLCR);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);  // ISIG kept: Ctrl-C signals
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawTerminal::~RawTerminal() { restore(); }

std::string RawTerminal::read_available() {
  std::string out;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  for (int i = 0; i < 16 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN); ++i) {
    char buffer[64];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool RawTerminal::interrupted() { return got_signal != 0; }

void RawTerminal::catch_interrupts() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
}

}  // namespace runner
