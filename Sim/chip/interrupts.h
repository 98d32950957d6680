// The state of the interrupt controller: the NVIC's enables, pending bits and priorities, the
// request lines of the modules, and the system exceptions the SCB controls (SysTick's pending
// bit, the priorities of SVCall, PendSV and SysTick, VTOR). The NVIC model owns it; the SCB
// model shares it, and an engine asks it which exception to take.
#pragma once

#include <cstdint>

namespace sim {

class Interrupts {
 public:
  static constexpr int kNmi = 2;
  static constexpr int kSysTick = 15;
  static constexpr int kFirstIrq = 16;
  static constexpr int kThreadPriority = 256;  // below every exception

  void reset();
  // Level-sensitive request line of interrupt irq (0..31): while high it makes irq pending.
  void set_line(int irq, bool level);
  void pend(int exception);
  void unpend(int exception);
  bool pending(int exception) const;
  // Every pending exception as a bit by exception number: NMI bit 2, SysTick bit 15, IRQ n bit
  // 16 + n (what pending() tells one at a time).
  uint64_t pending_bits() const {
    return uint64_t{pending_} << kFirstIrq | (systick_pending_ ? uint64_t{1} << kSysTick : 0) |
           (nmi_pending_ ? uint64_t{1} << kNmi : 0);
  }
  bool enabled(int irq) const { return (enabled_ >> irq) & 1u; }
  uint32_t enabled_lines() const { return enabled_; }  // bit n: IRQ n
  // Priority byte of an exception (only bits 7:6 are implemented); lower is more urgent.
  int priority(int exception) const;
  // The pending exception to take now, or -1: a pending NMI unless it is running (PRIMASK does
  // not mask it); else the most urgent enabled one (lowest number among equals) that is more
  // urgent than the running priority, unless PRIMASK is set.
  int next(bool primask, int running_priority) const;
  void enter(int exception);  // taken: no longer pending
  void leave(int exception);  // returned: a line that is still high pends again
  // The vector table's address as VTOR holds it.
  uint32_t vtor() const { return vtor_; }

 private:
  friend class NvicModel;
  friend class ScbModel;
  uint32_t enabled_ = 0;
  uint32_t pending_ = 0;
  uint32_t lines_ = 0;
  uint32_t ipr_[8] = {};
  uint32_t shpr2_ = 0;
  uint32_t shpr3_ = 0;
  bool systick_pending_ = false;
  bool nmi_pending_ = false;
  uint32_t vtor_ = 0;
};

}  // namespace sim
