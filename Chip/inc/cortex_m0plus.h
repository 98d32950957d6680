// Cortex-M0+ core peripherals (SysTick, NVIC, system control block) and the CMSIS-style
// functions the drivers use on them. The KEA128 implements 2 priority bits (bits 7:6 of each
// priority byte), and its priority registers take word accesses only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reg_access.h"

// Exception and interrupt numbers of the KEA128 (core exceptions negative).
enum IRQn_Type : int8_t {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  SVCall_IRQn = -5,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  FTMRE_IRQn = 5,
  PMC_IRQn = 6,
  IRQ_IRQn = 7,
  I2C0_IRQn = 8,
  I2C1_IRQn = 9,
  SPI0_IRQn = 10,
  SPI1_IRQn = 11,
  UART0_IRQn = 12,
  UART1_IRQn = 13,
  UART2_IRQn = 14,
  ADC_IRQn = 15,
  ACMP0_IRQn = 16,
  FTM0_IRQn = 17,
  FTM1_IRQn = 18,
  FTM2_IRQn = 19,
  RTC_IRQn = 20,
  ACMP1_IRQn = 21,
  PIT_CH0_IRQn = 22,
  PIT_CH1_IRQn = 23,
  KBI0_IRQn = 24,
  KBI1_IRQn = 25,
  ICS_IRQn = 27,
  WDOG_IRQn = 28,
  PWT_IRQn = 29,
  MSCAN_Rx_IRQn = 30,
  MSCAN_Tx_IRQn = 31,
};

constexpr unsigned NVIC_PRIO_BITS = 2;
constexpr unsigned VECTOR_COUNT = 48;  // 16 core vectors and 32 interrupts

struct SysTick_Type {
  Reg<uint32_t> CSR;    // +0x0 ENABLE 0, TICKINT 1, CLKSOURCE 2, COUNTFLAG 16
  Reg<uint32_t> RVR;    // +0x4 reload value, 24 bits
  Reg<uint32_t> CVR;    // +0x8 current value; any write clears it
  Reg<uint32_t> CALIB;  // +0xC
};
constexpr uint32_t SysTick_BASE = 0xE000E010u;
#define SysTick (reinterpret_cast<SysTick_Type*>(SysTick_BASE))
constexpr uint32_t SysTick_CSR_ENABLE = 1u << 0;
constexpr uint32_t SysTick_CSR_TICKINT = 1u << 1;
constexpr uint32_t SysTick_CSR_CLKSOURCE = 1u << 2;
constexpr uint32_t SysTick_CSR_COUNTFLAG = 1u << 16;

struct NVIC_Type {
  Reg<uint32_t> ISER;  // +0x000 set-enable
  uint32_t reserved0[31];
  Reg<uint32_t> ICER;  // +0x080 clear-enable
  uint32_t reserved1[31];
  Reg<uint32_t> ISPR;  // +0x100 set-pending
  uint32_t reserved2[31];
  Reg<uint32_t> ICPR;  // +0x180 clear-pending
  uint32_t reserved3[95];
  Reg<uint32_t> IPR[8];  // +0x300 priorities, one byte per interrupt
};
static_assert(offsetof(NVIC_Type, ICER) == 0x80 && offsetof(NVIC_Type, ICPR) == 0x180);
static_assert(offsetof(NVIC_Type, IPR) == 0x300);
constexpr uint32_t NVIC_BASE = 0xE000E100u;
#define NVIC (reinterpret_cast<NVIC_Type*>(NVIC_BASE))

struct SCB_Type {
  Reg<uint32_t> CPUID;  // +0x00
  Reg<uint32_t> ICSR;   // +0x04
  Reg<uint32_t> VTOR;   // +0x08 vector table offset
  Reg<uint32_t> AIRCR;  // +0x0C
  Reg<uint32_t> SCR;    // +0x10
  Reg<uint32_t> CCR;    // +0x14
  uint32_t reserved0;
  Reg<uint32_t> SHPR2;  // +0x1C SVCall priority in bits 31:24
  Reg<uint32_t> SHPR3;  // +0x20 PendSV 23:16, SysTick 31:24
  Reg<uint32_t> SHCSR;  // +0x24
};
static_assert(offsetof(SCB_Type, VTOR) == 0x08 && offsetof(SCB_Type, SHPR3) == 0x20);
constexpr uint32_t SCB_BASE = 0xE000ED00u;
#define SCB (reinterpret_cast<SCB_Type*>(SCB_BASE))

// Enables an interrupt: writes the single bit of the interrupt to ISER.
inline void NVIC_EnableIRQ(IRQn_Type irq) {
  if (irq >= 0) NVIC->ISER.write(1u << (static_cast<uint32_t>(irq) & 31u));
}
inline void NVIC_DisableIRQ(IRQn_Type irq) {
  if (irq >= 0) NVIC->ICER.write(1u << (static_cast<uint32_t>(irq) & 31u));
}
inline void NVIC_ClearPendingIRQ(IRQn_Type irq) {
  if (irq >= 0) NVIC->ICPR.write(1u << (static_cast<uint32_t>(irq) & 31u));
}
inline uint32_t NVIC_GetEnableIRQ(IRQn_Type irq) {
  return irq >= 0 ? (NVIC->ISER.read() >> (static_cast<uint32_t>(irq) & 31u)) & 1u : 0u;
}

// Sets the priority (0 highest .. 3 lowest) of an interrupt or of a core exception with a
// configurable priority. The priority registers take word accesses only, so the byte is
// replaced by a read-modify-write of its word.
inline void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
  const uint32_t value = (priority << (8u - NVIC_PRIO_BITS)) & 0xFFu;
  if (irq >= 0) {
    const uint32_t n = static_cast<uint32_t>(irq);
    const uint32_t shift = (n % 4u) * 8u;
    NVIC->IPR[n / 4u].modify(0xFFu << shift, value << shift);
  } else {
    // Core exceptions 11 (SVCall) .. 15 (SysTick) sit in SHPR2 and SHPR3.
    const uint32_t exception = static_cast<uint32_t>(static_cast<int>(irq) + 16);
    const uint32_t shift = (exception % 4u) * 8u;
    Reg<uint32_t>& shpr = exception < 12u ? SCB->SHPR2 : SCB->SHPR3;
    shpr.modify(0xFFu << shift, value << shift);
  }
}

// The vector table: the initial stack pointer, then one handler per exception and interrupt.
using isr_handler_t = void (*)();
union VectorEntry {
  isr_handler_t handler;
  const void* stack_top;
};
