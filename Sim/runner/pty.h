// UART0 as a pseudo-terminal: a serial terminal program opens the slave side (picocom
// /dev/pts/N) as it would the car's USB serial adapter. Bytes the firmware sends are written to
// the master side; bytes typed there are read back from it for UART0's receiver. Raw mode: no
// echo, no line editing, no translation of line ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "run.h"

namespace runner {

class Pty {
 public:
  // Opens a new pseudo-terminal; nullptr with `error` set when the system gives none.
  static std::unique_ptr<Pty> open(std::string& error);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  // Sends bytes to the terminal. Never blocks: bytes the terminal has no room for are dropped
  // and counted (nobody reading, as on a serial line with no one listening).
  void send(std::string_view bytes);
  // The bytes typed on the terminal since the last call (never blocks).
  std::string receive();
  uint64_t dropped() const { return dropped_; }

 private:
  Pty(int master, int keep_slave, std::string path)
      : master_(master), keep_slave_(keep_slave), path_(std::move(path)) {}
  int master_;
  int keep_slave_;  // held open so the line stays up while no terminal program has it open
  std::string path_;
  uint64_t dropped_ = 0;
};

// UART0 of a run on a new pseudo-terminal: what the firmware sends goes there, what is typed
// there reaches UART0's receiver, every 10 ms of virtual time, paced to real time.
class PtyUart final : public RunObserver {
 public:
  // Opens the pseudo-terminal; InputError when the system gives none.
  PtyUart();
  void started(Run& run) override;
  void slice_done(Run& run) override;
  double slice_ms() const override { return 10.0; }
  bool paced() const override { return true; }

 private:
  std::unique_ptr<Pty> pty_;
  std::string out_;
};

}  // namespace runner
