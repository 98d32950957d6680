// The program's vector table: which of its handlers serves each exception and interrupt. On the
// chip it sits at flash address 0 until start-up selects it through VTOR; in the host build the
// chip model delivers interrupts through the same table.
#include "BEEP.h"
#include "fault_hooks.h"
#include "main.h"
#include "startup.h"

namespace {
constexpr VectorEntry handler(isr_handler_t h) { return VectorEntry{.handler = h}; }
constexpr VectorEntry kUnused = VectorEntry{.handler = nullptr};  // reserved by the core
constexpr VectorEntry kDefault = handler(default_isr);
}  // namespace

// clang-format off
extern "C" const VectorEntry __VECTOR_TABLE[VECTOR_COUNT]
    KEA_SECTION(".isr_vector") = {
  VectorEntry{.stack_top = __StackTop},  //  0 initial stack pointer
  handler(Reset_Handler),                //  1 reset
  kDefault,                              //  2 NMI (PTB4 until FTM2 channel 4 takes the pin)
  kDefault,                              //  3 hard fault
  kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused,  // 4..10
  kDefault,                              // 11 SVCall
  kUnused, kUnused,                      // 12, 13
  kDefault,                              // 14 PendSV
  handler(beep_tick_irq),                // 15 SysTick: the buzzer's hold
  // interrupts 0..31 (vector 16 + n)
  kDefault, kDefault, kDefault, kDefault, kDefault, kDefault, kDefault, kDefault,  //  0..7
  kDefault, kDefault, kDefault, kDefault, kDefault, kDefault, kDefault, kDefault,  //  8..15
  kDefault, kDefault, kDefault, kDefault, kDefault, kDefault,                      // 16..21
  handler(pit0_irq), handler(pit1_irq),  // 22 PIT channel 0: control, 23 PIT channel 1: menu
  kDefault, kDefault, kDefault, kDefault, kDefault, kDefault, kDefault, kDefault,  // 24..31
};
// clang-format on
