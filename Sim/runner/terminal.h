// The terminal of an interactive run: raw mode (keys arrive one by one, no echo) for the life of
// the object, put back as it was at exit; and the interactive run itself, which draws the panel
// in the terminal every 100 ms of virtual time and turns what is typed into the car's keys and
// switches.
#pragma once

#include <optional>
#include <string>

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

// The keys and switches from the keyboard, the panel, a status line and UART0's last line on the
// terminal, paced to real time; q (or Ctrl-C) ends the run.
class InteractiveTerminal final : public RunObserver {
 public:
  InteractiveTerminal();
  void started(Run& run) override;
  void slice_done(Run& run) override;
  void finished(Run& run, RunEnd& end) override;
  double slice_ms() const override { return 100.0; }
  bool paced() const override { return true; }

 private:
  void draw(Run& run);

  std::optional<RawTerminal> terminal_;
  KeyDecoder decoder_;
  InteractiveSession session_;
  std::string uart_tail_;  // UART0's last line
};

}  // namespace runner
