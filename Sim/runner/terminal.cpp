#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim.h"
#include "sim_oled.h"

namespace runner {

namespace {

termios saved{};
bool saved_valid = false;

void restore() {
  if (saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace

RawTerminal::RawTerminal() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  if (!saved_valid) std::atexit(restore);
  saved_valid = true;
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

InteractiveTerminal::InteractiveTerminal()
    : session_([](int pin, int level) { sim::pin_input(pin, level); }) {}

void InteractiveTerminal::started(Run& run) {
  terminal_.emplace();
  session_.start();
  run.route_uart0([this](char c) {
    if (c == '\n') {
      uart_tail_.clear();
    } else if (c != '\r' && uart_tail_.size() < 100) {
      uart_tail_.push_back(c);
    }
  });
  std::fputs("\x1b[2J", stdout);
}

void InteractiveTerminal::slice_done(Run& run) {
  session_.handle(decoder_.feed(terminal_->read_available()), run.now_ms());
  session_.step(run.now_ms());
  if (session_.quit()) run.stop("quit");
  draw(run);
  for (const InputEvent& e : decoder_.flush()) session_.handle({e}, run.now_ms());
}

// The panel, the status line, UART0's last line.
void InteractiveTerminal::draw(Run& run) {
  std::string frame = "\x1b[H";
  frame += sim::oled_screen_text();
  frame += status_line(run.now_ms(), run.read(), session_) + "\x1b[K\n";
  frame += "UART0: " + uart_tail_ + "\x1b[K\n";
  frame += "keys: arrows/wasd, Enter ok, Backspace/Esc back, 1-4 switches, q quit\x1b[K\n";
  std::fputs(frame.c_str(), stdout);
  std::fflush(stdout);
}

void InteractiveTerminal::finished(Run&, RunEnd&) {
  terminal_.reset();
  std::fputs("\n", stdout);
}

}  // namespace runner
