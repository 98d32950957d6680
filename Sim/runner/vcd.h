// A value-change dump of the board's signals over virtual time, as a logic analyser on the car
// would record them, in the format GTKWave reads: one-bit wires for pins, real variables for
// quantities the model does not toggle (a PWM output's duty). Times are nanoseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// A pin's number from its name ("PTD4", "pti6"): port x 8 + pin, ports A..I; nullopt when it
// names no pin of the chip.
std::optional<int> pin_from_name(std::string_view name);
std::string pin_name(int pin);
// The car's use of a pin, for the signal's name ("buzzer", "key_up"), or "" when it has none.
std::string_view pin_label(int pin);
// The name a dump gives a pin's signal: the pin, and the car's use of it when it has one
// ("PTE1_oled_clk"); a logic analyser's decoder names its channels by it.
std::string vcd_signal_name(int pin);
// The pins a dump shows by default: buzzer, LED0 (the heartbeat, also the OLED's data line),
// the OLED's clock, data/command and chip select, the six keys, the encoders' pulse and
// direction pins.
std::vector<int> default_vcd_pins();

class VcdWriter {
 public:
  explicit VcdWriter(std::ostream& out) : out_(out) {}
  // Signals, before begin(): their index is the order of declaration.
  int add_wire(std::string name);
  int add_real(std::string name);
  // Writes the header and every signal's initial value (wires 'x', reals 0) at time 0.
  void begin();
  // A wire's level (0, 1, or -1 for an undriven line: 'z') at `ns`; nothing is written when it
  // does not change. Times that go backwards are taken as the latest time written.
  void wire(int signal, int level, uint64_t ns);
  void real(int signal, double value, uint64_t ns);
  // Writes the final time stamp, so the viewer shows the run's whole span.
  void end(uint64_t ns);
  size_t changes() const { return changes_; }

 private:
  struct Signal {
    std::string name;
    bool real;
    std::string id;
    char level = 'x';
    double value = 0;
  };
  void stamp(uint64_t ns);
  std::ostream& out_;
  std::vector<Signal> signals_;
  bool begun_ = false;
  uint64_t time_ = 0;
  bool stamped_ = false;
  size_t changes_ = 0;
};

}  // namespace runner
