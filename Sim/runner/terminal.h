// The terminal of an interactive run: raw mode (keys arrive one by one, no echo) for the life of
// the object, put back as it was at exit, on Ctrl-C and on the usual termination signals.
#pragma once

#include <string>

namespace runner {

class RawTerminal {
 public:
  // Takes standard input into raw mode when it is a terminal; active() tells whether it did.
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }
  // What was typed, without waiting.
  std::string read_available();
  // Whether Ctrl-C or a termination signal arrived.
  static bool interrupted();
  // Makes Ctrl-C and the termination signals set interrupted() instead of ending the process,
  // so that a long run still saves its flash file and writes its summary.
  static void catch_interrupts();

 private:
  bool active_ = false;
};

}  // namespace runner
