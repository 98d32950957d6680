// Running a whole image on the emulated core: it boots on the simulated chip and runs for a
// span of virtual time, what UART0 sends goes to a sink as it is sent, and the report tells how
// long each interrupt handler ran per invocation, which interrupts had to wait beyond their
// request (for a running handler or for PRIMASK) and by how much, which timer ticks were lost
// (a timer expiring again while its flag was still set), how deep the stack went (from the
// paint left in SRAM at reset), and how fast the run was against real time (idle loops are
// skipped up to the next event of the models).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chip_port.h"
#include "elf_image.h"
#include "emulator.h"

namespace emu {

struct ImageRunOptions {
  double seconds = 3.0;  // virtual time from reset
  EmulatorConfig config;
  // Hears every byte UART0 sends, as its stop bit goes out (nullptr: none).
  std::function<void(char)> uart0;
  // Called once at `prepare_at` seconds (after start-up has reached main), for test images that
  // start something by a call: prepare(emulator, image).
  std::function<void(Emulator&, const ElfImage&)> prepare;
  double prepare_at = 0.01;
};

struct HandlerStats {
  int exception;
  std::string handler;  // the function the vector table names
  uint64_t invocations;
  uint64_t min, median, max;  // core cycles per invocation, entry and return included, without
                              // the time of handlers that preempted it
};

struct LateStats {
  int exception;
  uint64_t count;     // taken after waiting for a running handler or PRIMASK
  uint64_t max_late;  // core cycles from the request to the entry
  uint64_t total_late;
};

struct LostTicks {
  std::string timer;
  uint64_t count;
};

struct ImageRunReport {
  std::string image;
  Stop stop;
  std::string stopped;  // why the run ended, when a runner tells it in its own words
  double seconds = 0;   // virtual
  uint64_t cycles = 0;
  uint64_t idle_cycles = 0;
  double core_hz = 0;
  std::string uart0;  // everything UART0 sent (run_image keeps it)
  uint64_t uart0_bytes = 0;
  std::vector<HandlerStats> handlers;
  std::vector<LateStats> late;
  uint64_t block_slack_max = 0;  // latest entry of an interrupt that did not wait for anything
  std::vector<LostTicks> lost;
  uint32_t stack_limit = 0, stack_top = 0, stack_lowest = 0;  // lowest word the stack touched
  double host_seconds = 0;
};

// Collects per-handler cycles and late entries as a run goes (the timer models count the lost
// ticks): the report's figures.
// Attached to an emulated simulator (EmulatedSimulator::add_observer) for a run of any length.
class ReportRecorder final : public Observer {
 public:
  bool watches_blocks() const override { return false; }
  void exception_entered(int exception, uint64_t taken, uint64_t requested, bool masked_wait,
                         unsigned cycles) override;
  void exception_returned(int exception, uint64_t at, unsigned cycles) override;

  // The report of the run so far on `simulated`, whose image is `image`: it stopped for `stop`
  // after `host_seconds` of wall time.
  ImageRunReport report(EmulatedSimulator& simulated, const ElfImage& image, const Stop& stop,
                        double host_seconds) const;

 private:
  struct Late {
    uint64_t count = 0, max = 0, total = 0;
  };
  struct Running {
    int exception;
    uint64_t taken;
    uint64_t nested;
  };
  std::map<int, std::vector<uint64_t>> durations_;
  std::map<int, Late> late_;
  uint64_t slack_ = 0;
  std::vector<Running> running_;
};

// Runs the image on `simulated` (which keeps the board's state afterwards: the panel's glass), or
// on a simulator of its own.
ImageRunReport run_image(EmulatedSimulator& simulated, const ElfImage& image,
                         const ImageRunOptions& options);
ImageRunReport run_image(const ElfImage& image, const ImageRunOptions& options);
std::string format_report(const ImageRunReport& report);

// How many times real time `virtual_seconds` passed in `host_seconds`, to two significant
// figures or so ("0.47", "0.0047", "4.3", "12"; "0" without host time): what the report and the
// runner's summary print.
std::string real_time_factor(double virtual_seconds, double host_seconds);

}  // namespace emu
