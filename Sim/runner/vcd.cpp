#include "vcd.h"

#include <array>
#include <cstdio>

namespace runner {

namespace {

constexpr int kPorts = 9;
// Ports A to H take the numbers 0 to 63 and port I 64 to 70, so PTI7 would be 71 and is refused.
constexpr int kPinCount = 71;  // port I has PTI0..PTI6

struct Label {
  int pin;
  std::string_view name;
};
constexpr int pin(char port, int bit) { return (port - 'A') * 8 + bit; }
// The car's pin assignments (App/Inc/PORT_cfg.h), for the names of the dump's signals.
constexpr std::array kLabels{
    Label{pin('D', 4), "buzzer"},          Label{pin('G', 0), "led0_oled_data"},
    Label{pin('G', 1), "led1_oled_rst"},   Label{pin('G', 2), "led2_oled_dc"},
    Label{pin('G', 3), "led3_oled_cs"},    Label{pin('E', 1), "oled_clk"},
    Label{pin('D', 5), "key_up"},          Label{pin('D', 6), "key_down"},
    Label{pin('I', 6), "key_left"},        Label{pin('C', 2), "key_right"},
    Label{pin('I', 5), "key_ok"},          Label{pin('D', 7), "key_back"},
    Label{pin('C', 3), "switch1"},         Label{pin('B', 4), "switch2"},
    Label{pin('B', 5), "switch3"},         Label{pin('E', 5), "switch4"},
    Label{pin('E', 0), "enc_right_pulse"}, Label{pin('H', 0), "enc_right_dir"},
    Label{pin('E', 7), "enc_left_pulse"},  Label{pin('H', 1), "enc_left_dir"},
    Label{pin('F', 0), "pwm_right_fwd"},   Label{pin('F', 1), "pwm_right_rev"},
    Label{pin('G', 4), "pwm_left_fwd"},    Label{pin('G', 5), "pwm_left_rev"},
    Label{pin('A', 2), "uart0_rx"},        Label{pin('A', 3), "uart0_tx"},
    Label{pin('B', 7), "imu_scl"},         Label{pin('B', 6), "imu_sda"},
};

// Identifiers of VCD signals: printable characters '!'..'~', then two of them, and so on.
std::string vcd_id(int index) {
  // The least significant character comes first: 0 gives !, 93 gives ~, 94 gives !! and 95 gives
  // "!. The decrement in each round makes the two-character names start right after the last
  // single one, with no gap or duplicate.
  std::string id;
  do {
    id.push_back(static_cast<char>('!' + index % 94));
    index /= 94;
  } while (index-- > 0);
  return id;
}

}  // namespace

std::optional<int> pin_from_name(std::string_view name) {
  if (name.size() < 4 || name.size() > 4) return std::nullopt;
  if ((name[0] != 'P' && name[0] != 'p') || (name[1] != 'T' && name[1] != 't')) return std::nullopt;
  // Lower case is folded before the range check: ptd4 gives 3 * 8 + 4 = 28.
  const char port = static_cast<char>(name[2] >= 'a' ? name[2] - 'a' + 'A' : name[2]);
  if (port < 'A' || port >= 'A' + kPorts || name[3] < '0' || name[3] > '7') return std::nullopt;
  const int number = pin(port, name[3] - '0');
  if (number >= kPinCount) return std::nullopt;
  return number;
}

// Inverse of pin_from_name for 0 to 70; the number is not checked here.
std::string pin_name(int number) {
  return std::string{'P', 'T', static_cast<char>('A' + number / 8),
                     static_cast<char>('0' + number % 8)};
}

std::string_view pin_label(int number) {
  for (const auto& l : kLabels) {
    if (l.pin == number) return l.name;
  }
  return {};
}

std::string vcd_signal_name(int number) {
  std::string name = pin_name(number);
  const std::string_view label = pin_label(number);
  if (!label.empty()) name += "_" + std::string(label);
  return name;
}

std::vector<int> default_vcd_pins() {
  return {pin('D', 4), pin('G', 0), pin('E', 1), pin('G', 2), pin('G', 3),
          pin('D', 5), pin('D', 6), pin('I', 6), pin('C', 2), pin('I', 5),
          pin('D', 7), pin('E', 0), pin('H', 0), pin('E', 7), pin('H', 1)};
}

int VcdWriter::add_wire(std::string name) {
  // The size before the push is the new signal's index, and the identifier is derived from it.
  signals_.push_back({std::move(name), false, vcd_id(static_cast<int>(signals_.size()))});
  return static_cast<int>(signals_.size()) - 1;
}

int VcdWriter::add_real(std::string name) {
  signals_.push_back({std::move(name), true, vcd_id(static_cast<int>(signals_.size()))});
  return static_cast<int>(signals_.size()) - 1;
}

void VcdWriter::begin() {
  out_ << "$version kea_sim: the simulated KEA128 car board $end\n"
          "$timescale 1 ns $end\n"
          "$scope module board $end\n";
  for (const auto& s : signals_) {
    out_ << "$var " << (s.real ? "real 64 " : "wire 1 ") << s.id << ' ' << s.name << " $end\n";
  }
  out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (const auto& s : signals_) {
    if (s.real) {
      out_ << "r0 " << s.id << '\n';
    } else {
      out_ << "x" << s.id << '\n';
    }
  }
  out_ << "$end\n";
  begun_ = true;
  // The header has already written #0 and time_ is 0, so changes at time 0 need no second stamp.
  stamped_ = true;
}

void VcdWriter::stamp(uint64_t ns) {
  // After a change at 500, one given at 400 is recorded under the stamp 500.
  if (ns < time_) ns = time_;
  if (ns != time_ || !stamped_) {
    time_ = ns;
    out_ << '#' << ns << '\n';
    stamped_ = true;
  }
}

void VcdWriter::wire(int signal, int level, uint64_t ns) {
  Signal& s = signals_.at(static_cast<size_t>(signal));
  const char c = level < 0 ? 'z' : level == 0 ? '0' : '1';
  // Changes before begin are dropped without being remembered. The stored level starts as x, so
  // the first 0, 1 or z is always written.
  if (!begun_ || s.real || c == s.level) return;
  stamp(ns);
  s.level = c;
  out_ << c << s.id << '\n';
  ++changes_;
}

void VcdWriter::real(int signal, double value, uint64_t ns) {
  Signal& s = signals_.at(static_cast<size_t>(signal));
  if (!begun_ || !s.real || value == s.value) return;
  stamp(ns);
  s.value = value;
  char text[32];
  // The comparison above uses the full double but the text has nine digits, so two successive
  // entries may read alike.
  std::snprintf(text, sizeof text, "%.9g", value);
  out_ << 'r' << text << ' ' << s.id << '\n';
  ++changes_;
}

void VcdWriter::end(uint64_t ns) {
  if (!begun_) return;
  if (ns < time_) ns = time_;
  if (ns != time_) out_ << '#' << ns << '\n';
  out_.flush();
}

}  // namespace runner
