#include "trace.h"

#include <array>
#include <cstdio>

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
};

}  // namespace

std::span<const GlobalRef> trace_columns() { return kColumns; }

void TraceWriter::header() {
  out_ << "time_ms";
  for (const auto& c : kColumns) {
    out_ << ',' << c.name;
    if (c.name == "adc_value" || c.name == "SystemAttitude") out_ << '[' << c.index << ']';
  }
  out_ << '\n';
}

void TraceWriter::row(double ms) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", ms);
  out_ << time;
  for (const auto& c : kColumns) out_ << ',' << format_global(read_, c);
  out_ << '\n';
  ++rows_;
}

}  // namespace runner
