// The log of the firmware's register accesses (sim::log_start and the rest).
#pragma once

#include <cstdint>
#include <vector>

#include "sim_probe.h"

namespace sim {

class AccessLog {
 public:
  void reset() {
    accesses_.clear();
    on_ = false;
  }
  void start() {
    accesses_.clear();
    on_ = true;
  }
  std::vector<Access> take() {
    std::vector<Access> out;
    out.swap(accesses_);
    return out;
  }
  void stop() { on_ = false; }
  bool on() const { return on_; }
  void record(bool write, uint32_t address, unsigned width, uint32_t value, uint64_t cycle) {
    if (on_) accesses_.push_back({write, address, width, value, cycle});
  }

 private:
  bool on_ = false;
  std::vector<Access> accesses_;
};

}  // namespace sim
