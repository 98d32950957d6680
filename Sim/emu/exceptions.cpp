/*
 * Moves the emulated core into and out of exception handlers by editing its registers and stack
 * directly. The stack of active exception numbers ties the steps together: enter pushes a number,
 * chain replaces the top one and leave pops it, and its depth decides which EXC_RETURN value is
 * handed out and later accepted. Both enter and chain go through start_handler, which looks up the
 * vector and redirects the core. Failures come back as a result with a reason.
 */
#include "exceptions.h"

#include <cstdio>
#include <cstring>

namespace emu {

namespace {

constexpr uint32_t kAlignedBit = 1u << 9;  // stacked xPSR: the frame was realigned
constexpr uint32_t kReturnToHandler = 0xFFFFFFF1u;
constexpr uint32_t kReturnToThread = 0xFFFFFFF9u;
constexpr uint32_t kReturnToThreadPsp = 0xFFFFFFFDu;
constexpr uint32_t kFrameBytes = 32;

std::string hex(const char* what, uint32_t value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s 0x%08X", what, value);
  return buf;
}

}  // namespace

ExceptionResult Exceptions::start_handler(int exception, uint32_t vector_table) {
  uint32_t vector = 0;
  const uint32_t slot = vector_table + 4u * static_cast<uint32_t>(exception);
  // Both checks come before any register is written, so a bad vector leaves IPSR and PC as they
  // were.
  if (!core_.read32(slot, vector)) return {false, hex("vector table entry not readable at", slot)};
  if ((vector & 1u) == 0) {
    return {false, "exception " + std::to_string(exception) + ": " +
                       hex("vector is not a Thumb address:", vector)};
  }
  core_.set_ipsr(static_cast<uint32_t>(exception));
  core_.set_reg(Reg::pc, vector & ~1u);
  return {true, {}};
}

ExceptionResult Exceptions::enter(int exception, uint32_t return_address, uint32_t vector_table) {
  // Handlers always run on the main stack, so only entry from thread code has to check the stack
  // selection.
  if ((core_.reg(Reg::control) & 2u) != 0 && active_.empty()) {
    return {false, "the thread runs on the process stack, which the emulator does not support"};
  }
  const uint32_t sp = core_.reg(Reg::sp);
  const bool realign = (sp & 4u) != 0;
  // With SP 0x20001004 the frame lands at 0x20000FE0; leave adds 32 and then 4 to get back to
  // 0x20001004.
  const uint32_t frame_at = (sp - (realign ? 4u : 0u)) - kFrameBytes;
  // Must be read before start_handler changes IPSR, because the stacked copy is what leave uses to
  // restore the interrupted exception number.
  uint32_t xpsr = core_.reg(Reg::xpsr);
  if (realign) xpsr |= kAlignedBit;
  const uint32_t frame[8] = {
      core_.reg(Reg::r0),  core_.reg(Reg::r1), core_.reg(Reg::r2),   core_.reg(Reg::r3),
      core_.reg(Reg::r12), core_.reg(Reg::lr), return_address & ~1u, xpsr};
  uint8_t bytes[kFrameBytes];
  std::memcpy(bytes, frame, sizeof bytes);
  if (!core_.write(frame_at, bytes)) return {false, hex("stacking failed at SP", frame_at)};
  const uint32_t exc_return = active_.empty() ? kReturnToThread : kReturnToHandler;
  const ExceptionResult started = start_handler(exception, vector_table);
  if (!started.ok) return started;
  // SP, LR and the active list change only once the handler has started, though the frame is
  // already in memory by then.
  core_.set_reg(Reg::sp, frame_at);
  core_.set_reg(Reg::lr, exc_return);
  active_.push_back(exception);
  return {true, {}};
}

ExceptionResult Exceptions::chain(int exception, uint32_t vector_table) {
  if (active_.empty()) return {false, "tail-chaining without a running handler"};
  const ExceptionResult started = start_handler(exception, vector_table);
  if (!started.ok) return started;
  // The handler being replaced still counts here, so a depth of 1 means thread code lies beneath;
  // enter tests for empty because it has not pushed yet.
  const uint32_t exc_return = active_.size() == 1 ? kReturnToThread : kReturnToHandler;
  core_.set_reg(Reg::lr, exc_return);
  active_.back() = exception;
  return {true, {}};
}

ExceptionResult Exceptions::leave(uint32_t exc_return, int& left) {
  // The constants have bit 0 set, so a branch target that lost it still matches: 0xFFFFFFF8
  // becomes 0xFFFFFFF9.
  exc_return |= 1u;
  if (active_.empty()) return {false, hex("exception return outside a handler:", exc_return)};
  if (exc_return == kReturnToThreadPsp) return {false, "return to the process stack"};
  if (exc_return != kReturnToHandler && exc_return != kReturnToThread) {
    return {false, hex("invalid EXC_RETURN", exc_return)};
  }
  // Only the outermost handler may return to thread code, and a nested one must return to a
  // handler.
  if ((exc_return == kReturnToThread) != (active_.size() == 1)) {
    return {false, hex("EXC_RETURN does not match the nesting:", exc_return)};
  }
  const uint32_t sp = core_.reg(Reg::sp);
  uint8_t bytes[kFrameBytes];
  if (!core_.read(sp, bytes)) return {false, hex("unstacking failed at SP", sp)};
  uint32_t frame[8];
  std::memcpy(frame, bytes, sizeof frame);
  core_.set_reg(Reg::r0, frame[0]);
  core_.set_reg(Reg::r1, frame[1]);
  core_.set_reg(Reg::r2, frame[2]);
  core_.set_reg(Reg::r3, frame[3]);
  core_.set_reg(Reg::r12, frame[4]);
  core_.set_reg(Reg::lr, frame[5]);
  core_.set_reg(Reg::sp, sp + kFrameBytes + ((frame[7] & kAlignedBit) != 0 ? 4u : 0u));
  core_.set_ipsr(frame[7] & 0x3Fu);
  core_.set_flags(frame[7]);
  core_.set_reg(Reg::pc, frame[6] & ~1u);
  left = active_.back();
  active_.pop_back();
  return {true, {}};
}

std::string exception_name(int exception) {
  switch (exception) {
    case 2:
      return "NMI";
    case 3:
      return "HardFault";
    case 11:
      return "SVCall";
    case 14:
      return "PendSV";
    case 15:
      return "SysTick";
    default:
      // External interrupts start at exception 16, so 38 gives "IRQ 22".
      return exception >= 16 ? "IRQ " + std::to_string(exception - 16)
                             : "exception " + std::to_string(exception);
  }
}

}  // namespace emu
