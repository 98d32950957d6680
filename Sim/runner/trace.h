// The per-control-cycle trace: one CSV row after each return of the control cycle's handler, with
// the guide-wire readings, the steering, the tilt, the balance and speed outputs, the wheel
// commands, the run state, the speed asked for and the gains, read by name through a GlobalReader
// so that the host build and the flash image write the same file. Floats are printed with nine
// significant digits: two traces compare bit for bit as text.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "globals.h"

namespace runner {

// The trace's columns after the time, in order.
std::span<const GlobalRef> trace_columns();

class TraceWriter {
 public:
  TraceWriter(std::ostream& out, GlobalReader read) : out_(out), read_(std::move(read)) {}
  // Columns after the firmware's, from outside it (the world's): their labels, and a function
  // that gives a row's values, comma-separated. Set before the header.
  void add_columns(std::vector<std::string> labels, std::function<std::string()> values) {
    extra_labels_ = std::move(labels);
    extra_values_ = std::move(values);
  }
  void header();
  // One row: `ms` of virtual time and every column's value now.
  void row(double ms);
  uint64_t rows() const { return rows_; }

 private:
  std::ostream& out_;
  GlobalReader read_;
  uint64_t rows_ = 0;
  std::vector<std::string> extra_labels_;
  std::function<std::string()> extra_values_;
};

}  // namespace runner
