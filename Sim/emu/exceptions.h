// Exception entry and return of the Cortex-M0+, done by the emulator around Unicorn, which
// delivers no interrupts by itself. Entry stacks r0-r3, r12, lr, the return address and xPSR on
// the main stack (8-byte aligned: when SP was not, four more bytes are skipped and xPSR bit 9
// records it), puts EXC_RETURN in LR, the exception number in IPSR and the handler's address
// from the vector table in PC. The handler's branch to EXC_RETURN comes back from Unicorn as an
// exception-exit event; return then unstacks the frame. Tail-chaining switches from a returning
// handler to the next pending one on the same frame. Only the main stack is supported: this
// firmware never selects the process stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"

namespace emu {

constexpr int kHardFault = 3;
constexpr int kSvCall = 11;

struct ExceptionResult {
  bool ok;
  std::string why;  // when not ok: what failed (the core would lock up)
};

class Exceptions {
 public:
  explicit Exceptions(Core& core) : core_(core) {}

  void reset() { active_.clear(); }
  // Exception numbers of the handlers running, outermost first.
  const std::vector<int>& active() const { return active_; }
  bool in_handler() const { return !active_.empty(); }
  int running() const { return active_.empty() ? 0 : active_.back(); }

  // Takes `exception`: the interrupted code goes on at return_address. The handler's address is
  // read from the table at vector_table.
  ExceptionResult enter(int exception, uint32_t return_address, uint32_t vector_table);
  // Leaves the running handler for `exception` without unstacking.
  ExceptionResult chain(int exception, uint32_t vector_table);
  // Returns from the running handler through exc_return (the value the handler branched to).
  // On success `left` is the exception that returned.
  ExceptionResult leave(uint32_t exc_return, int& left);

 private:
  ExceptionResult start_handler(int exception, uint32_t vector_table);
  Core& core_;
  std::vector<int> active_;
};

// The exception's name for reports: "HardFault", "SysTick", "IRQ 22", "exception 9".
std::string exception_name(int exception);

}  // namespace emu
