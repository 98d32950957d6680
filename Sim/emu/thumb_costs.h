// Cycle costs of the ARMv6-M Thumb instruction set on the Cortex-M0+, and of whole translated
// blocks. Unicorn executes a block at a time and reports only its start and size; the emulator
// charges time per block from what this decoder says about the block's instructions, computed
// once per block address and cached, so that the hot path does no per-instruction work.
//
// Per instruction (Cortex-M0+ timings, zero wait states): data processing 1 (MULS 1: the single-
// cycle multiplier); loads and stores 2; LDM/STM/PUSH 1+N and POP 1+N, POP with PC 3+N (N: the
// registers transferred besides PC); B 2; conditional branch 2 taken, 1 not taken; BL 3; BX/BLX
// 2; ADD/MOV writing PC 2; MRS, MSR, ISB, DSB, DMB 3; CPS, hints 1. SVC, BKPT and undefined
// encodings cost nothing here: what follows them is an exception entry, which the emulator
// charges.
//
// Flash wait states (a parameter). The core fetches its instruction stream 32 bits at a time. A
// fetch from flash takes 1 + ws core cycles; a sequential fetch runs while the instructions of
// the word before it execute and stalls the core only by what those leave uncovered,
// max(0, 1 + ws - their cycles). A non-sequential fetch (a taken branch's target, a handler's
// first instruction, a return) is not overlapped: it adds ws to the block it starts. Data reads
// from flash (literal pools, constant tables) each add ws; the emulator counts them as they
// happen. Code in RAM has no wait states.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace emu {

// How an instruction passes control on.
enum class Flow : uint8_t {
  next,           // to the following instruction
  cond_branch,    // B<cond>: the target or the following instruction
  branch,         // B: its target
  call,           // BL: a function, returning to the following instruction
  call_indirect,  // BLX Rm
  ret,            // BX LR, MOV PC, LR, POP {..., PC}: back to the caller
  jump_indirect,  // BX Rm (not LR), ADD/MOV PC: a computed jump or a tail call
  exception,      // SVC, BKPT, UDF and undefined encodings: an exception follows
};

// Which memory an instruction transfers data with, as far as its encoding tells.
enum class Access : uint8_t {
  none,
  stack,    // SP-based: RAM
  literal,  // PC-relative: the code's own memory
  memory,   // register-based: RAM, flash or a peripheral register
};

struct Instruction {
  uint8_t length = 2;       // bytes
  uint8_t cycles = 1;       // zero wait states; a conditional branch: not taken
  uint8_t taken_extra = 0;  // added when a conditional branch is taken
  Flow flow = Flow::next;
  Access access = Access::none;
  uint8_t transfers = 0;        // data transfers (registers of LDM/STM/PUSH/POP)
  bool writes_primask = false;  // CPSIE, CPSID, MSR PRIMASK: interrupts may be taken after it
  const char* form = "";        // the encoding's group, for messages and tests
};

// Decodes the instruction whose first halfword is `first`; `second` is the halfword after it
// (used by 32-bit encodings only).
Instruction decode(uint16_t first, uint16_t second);
// Whether `first` starts a 32-bit encoding.
constexpr bool is_wide(uint16_t first) {
  return (first & 0xE000u) == 0xE000u && (first & 0x1800u) != 0;
}

struct FetchTiming {
  unsigned wait_states = 0;  // of the memory the block runs from (0: RAM)
};

// What one translated block costs and does.
struct BlockCost {
  uint32_t address = 0;
  uint32_t size = 0;
  uint32_t end() const { return address + size; }
  uint32_t cycles = 0;       // every instruction, a final conditional branch not taken
  uint32_t taken_extra = 0;  // when its final conditional branch is taken
  uint32_t entry_stall = 0;  // when entered non-sequentially (its first fetch)
  Flow last_flow = Flow::next;
  bool writes_primask = false;
  bool self_loop = false;       // a lone `B .`: nothing can change while it runs
  bool touches_memory = false;  // has register-based transfers: it may reach a peripheral
  // Start address of each instruction, and the cycles before it (one more entry: the total).
  std::vector<uint32_t> starts;
  std::vector<uint32_t> before;
  // For each register-based data transfer, in program order: cycles from the block's start to
  // the transfer (the data phase of its instruction).
  std::vector<uint32_t> transfer_at;
  // Set by the emulator: the block lies in a fault hook (index into its list, or -1).
  int fault_hook = -1;
};

// Costs the block of `code` (the block's bytes, from its start) at `address`.
BlockCost analyze_block(uint32_t address, std::span<const uint8_t> code, const FetchTiming& timing);

}  // namespace emu
