#include "trace.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace runner {

namespace {

constexpr GlobalType I = GlobalType::int32;
constexpr GlobalType F = GlobalType::float32;
constexpr std::array kColumns{
    GlobalRef{"adc_value", 0, I},
    GlobalRef{"adc_value", 1, I},
    GlobalRef{"adc_value", 2, I},
    GlobalRef{"adc_value", 3, I},
    GlobalRef{"DirErr", 0, F},
    GlobalRef{"DirOut", 0, F},
    GlobalRef{"SystemAttitude", 0, F},
    GlobalRef{"Balance_Out", 0, F},
    GlobalRef{"SpeedOut", 0, F},
    GlobalRef{"motor_command_right", 0, I},
    GlobalRef{"motor_command_left", 0, I},
    GlobalRef{"bInCircle", 0, I},
    GlobalRef{"flag_run", 0, I},
    // The speed asked for (encoder pulses per 55 ms speed period) and the gains, so that a plot
    // of the trace shows what the car was asked and tuned with, also when the menu or a
    // scenario changed them during the run.
    GlobalRef{"ExpectSpeed", 0, F},
    GlobalRef{"DirKp", 0, F},
    GlobalRef{"DirKd", 0, F},
    GlobalRef{"Balance_Kp", 0, F},
    GlobalRef{"Balance_Kd", 0, F},
    GlobalRef{"Speed_Kp", 0, F},
    GlobalRef{"Speed_Ki", 0, F},
};
// The header's name of each column: an element of an array carries its index.
constexpr std::array<std::string_view, kColumns.size()> kLabels{
    "adc_value[0]",
    "adc_value[1]",
    "adc_value[2]",
    "adc_value[3]",
    "DirErr",
    "DirOut",
    "SystemAttitude[0]",
    "Balance_Out",
    "SpeedOut",
    "motor_command_right",
    "motor_command_left",
    "bInCircle",
    "flag_run",
    "ExpectSpeed",
    "DirKp",
    "DirKd",
    "Balance_Kp",
    "Balance_Kd",
    "Speed_Kp",
    "Speed_Ki",
};

}  // namespace

std::span<const GlobalRef> trace_columns() { return kColumns; }

void TraceWriter::header() {
  out_ << "time_ms";
  for (const std::string_view label : kLabels) out_ << ',' << label;
  for (const std::string& label : extra_labels_) out_ << ',' << label;
  out_ << '\n';
}

void TraceWriter::row(double ms) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", ms);
  out_ << time;
  for (const auto& c : kColumns) out_ << ',' << format_global(read_, c);
  // Must give as many values as there are extra labels; nothing here counts them.
  if (extra_values_) out_ << ',' << extra_values_();
  out_ << '\n';
  ++rows_;
}

}  // namespace runner
