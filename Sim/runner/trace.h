// The per-control-cycle trace: one CSV row after each return of the control cycle's handler, with
// the guide-wire readings, the steering, the tilt, the balance and speed outputs, the wheel
// commands and the run state, read by name through a GlobalReader so that the host build and the
// flash image write the same file. Floats are printed with nine significant digits: two traces
// compare bit for bit as text.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "globals.h"

namespace runner {

// The trace's columns after the time, in order.
std::span<const GlobalRef> trace_columns();

class TraceWriter {
 public:
  TraceWriter(std::ostream& out, GlobalReader read) : out_(out), read_(std::move(read)) {}
  void header();
  // One row: `ms` of virtual time and every column's value now.
  void row(double ms);
  uint64_t rows() const { return rows_; }

 private:
  std::ostream& out_;
  GlobalReader read_;
  uint64_t rows_ = 0;
};

}  // namespace runner
