// The terminal of an interactive run: raw mode (keys arrive one by one, no echo) for the life of
// the object, put back as it was at exit; and the interactive run itself, which draws the screen
// (interactive.h: the panel in Braille cells, the status, the world, UART0, the keys' help; 80 x
// 24) every 100 ms of virtual time and turns what is typed into the car's keys and switches.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interactive.h"
#include "run.h"

namespace runner {

class RawTerminal {
 public:
  // Takes standard input into raw mode when it is a terminal; active() tells whether it did.
  // Ctrl-C still raises SIGINT, which ends the run cleanly.
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }
  // What was typed, without waiting.
  std::string read_available();

 private:
  bool active_ = false;
};

// Where an interactive run reads its keys and draws its screen: the process's terminal, or a
// test's.
struct TerminalIo {
  std::function<std::string()> read;              // what was typed since the last call
  std::function<void(const std::string&)> write;  // a frame: escape sequences and text
  bool paced = true;                              // the run keeps to real time
};

// The keys' help line of kea_sim's interactive mode.
constexpr const char* kInteractiveKeysHelp =
    "keys: arrows/wasd, Enter ok, Backspace/Esc back, 1-4 switches, q quit";

// The keys and switches from the keyboard, the screen on the terminal; q (or Ctrl-C) ends the
// run. The scenario's key presses play until the first key typed (InteractiveSession).
class InteractiveTerminal final : public RunObserver {
 public:
  // On standard input and output, paced to real time.
  InteractiveTerminal();
  explicit InteractiveTerminal(TerminalIo io);
  void started(Run& run) override;
  void slice_done(Run& run) override;
  void finished(Run& run, RunEnd& end) override;
  double slice_ms() const override { return 100.0; }
  bool paced() const override { return io_.paced; }

  // The screen's lines now, each within kTerminalColumns; fewer than kTerminalLines, so that the
  // newline after the last does not scroll the terminal.
  std::vector<std::string> screen(Run& run) const;

 private:
  void draw(Run& run);

  TerminalIo io_;
  Run* run_ = nullptr;  // while it runs
  bool own_terminal_ = false;
  std::optional<RawTerminal> terminal_;
  KeyDecoder decoder_;
  InteractiveSession session_;
  std::string uart_tail_;  // UART0's last line
};

}  // namespace runner
