#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim.h"
#include "sim_oled.h"
#include "world_run.h"

namespace runner {

namespace {

termios saved{};
bool saved_valid = false;

void restore() {
  if (saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// The longest UART0 line kept: more than a screen line holds.
constexpr size_t kUartTailBytes = 4 * kTerminalColumns;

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

InteractiveTerminal::InteractiveTerminal() : InteractiveTerminal(TerminalIo{}) {
  own_terminal_ = true;
  io_.read = [this] { return terminal_ ? terminal_->read_available() : std::string(); };
  io_.write = [](const std::string& frame) {
    std::fputs(frame.c_str(), stdout);
    std::fflush(stdout);
  };
}

InteractiveTerminal::InteractiveTerminal(TerminalIo io)
    : io_(std::move(io)),
      // The first key typed takes the keys over from the scenario.
      session_([](int pin, int level) { sim::pin_input(pin, level); },
               [this] {
                 if (run_ != nullptr) run_->drop_scenario_keys();
               }) {}

void InteractiveTerminal::started(Run& run) {
  run_ = &run;
  if (own_terminal_) terminal_.emplace();
  session_.start();
  run.route_uart0([this](char c) {
    if (c == '\n') {
      uart_tail_.clear();
    } else if (c != '\r' && uart_tail_.size() < kUartTailBytes) {
      uart_tail_.push_back(c);
    }
  });
  io_.write("\x1b[2J");
}

void InteractiveTerminal::slice_done(Run& run) {
  session_.handle(decoder_.feed(io_.read()), run.now_ms());  // steps the held key too
  if (session_.quit()) run.stop("quit");
  draw(run);
  session_.handle(decoder_.flush(), run.now_ms());
}

std::vector<std::string> InteractiveTerminal::screen(Run& run) const {
  std::vector<std::string> lines =
      braille_picture([](int column, int row) { return sim::oled_pixel(column, row); },
                      sim::kOledColumns, sim::kOledRows);
  for (const std::string& line : status_lines(run.now_ms(), run.read(), session_)) {
    lines.push_back(line);
  }
  if (const WorldRun* world = run.world()) {
    lines.push_back(world_line(world->last(), world->summary()));
  }
  lines.push_back("UART0: " + uart_tail_);
  lines.push_back(kInteractiveKeysHelp);
  for (std::string& line : lines) line = fit_line(line);
  return lines;
}

// From the top left corner: every line, the rest of each line cleared, then the rest of the
// screen.
void InteractiveTerminal::draw(Run& run) {
  std::string frame = "\x1b[H";
  for (const std::string& line : screen(run)) frame += line + "\x1b[K\n";
  frame += "\x1b[J";
  io_.write(frame);
}

void InteractiveTerminal::finished(Run&, RunEnd&) {
  run_ = nullptr;
  terminal_.reset();
  io_.write("\n");
}

}  // namespace runner
