// The decoder is a table of encodings, first match wins; a few shapes (register lists, writes of
// PC) adjust the table's cost by a small rule named in the entry.
#include "thumb_costs.h"

#include <algorithm>
#include <bit>

namespace emu {

namespace {

enum class Shape : uint8_t {
  fixed,     // the entry's cycles and flow as they stand
  list,      // PUSH/POP/LDM/STM: 1 + registers; POP with PC: 3 + the other registers
  high_add,  // ADD Rd, Rm with high registers: writing PC is a 2-cycle jump
  high_mov,  // MOV Rd, Rm: likewise; MOV PC, LR returns
  bx,        // BX/BLX Rm
  primask,   // CPS
  wide,      // 32-bit encodings
};

struct Rule {
  uint16_t mask;
  uint16_t value;
  const char* form;
  uint8_t cycles;
  Flow flow;
  Access access;
  Shape shape;
};

// clang-format off
constexpr Rule kRules[] = {
    // Exceptions first: they sit inside wider groups.
    {0xFF00, 0xBE00, "bkpt",            0, Flow::exception,   Access::none,    Shape::fixed},
    {0xFF00, 0xDF00, "svc",             0, Flow::exception,   Access::none,    Shape::fixed},
    {0xFF00, 0xDE00, "udf",             0, Flow::exception,   Access::none,    Shape::fixed},
    {0xF000, 0xD000, "b<cond>",         1, Flow::cond_branch, Access::none,    Shape::fixed},
    {0xF800, 0xE000, "b",               2, Flow::branch,      Access::none,    Shape::fixed},
    {0xE000, 0x0000, "shift/add/sub",   1, Flow::next,        Access::none,    Shape::fixed},
    {0xE000, 0x2000, "imm8",            1, Flow::next,        Access::none,    Shape::fixed},
    {0xFC00, 0x4000, "alu/muls",        1, Flow::next,        Access::none,    Shape::fixed},
    {0xFF00, 0x4400, "add hi",          1, Flow::next,        Access::none,    Shape::high_add},
    {0xFF00, 0x4500, "cmp hi",          1, Flow::next,        Access::none,    Shape::fixed},
    {0xFF00, 0x4600, "mov hi",          1, Flow::next,        Access::none,    Shape::high_mov},
    {0xFF00, 0x4700, "bx/blx",          2, Flow::jump_indirect, Access::none,  Shape::bx},
    {0xF800, 0x4800, "ldr literal",     2, Flow::next,        Access::literal, Shape::fixed},
    {0xF000, 0x5000, "ldr/str reg",     2, Flow::next,        Access::memory,  Shape::fixed},
    {0xE000, 0x6000, "ldr/str imm",     2, Flow::next,        Access::memory,  Shape::fixed},
    {0xF000, 0x8000, "ldrh/strh imm",   2, Flow::next,        Access::memory,  Shape::fixed},
    {0xF000, 0x9000, "ldr/str sp",      2, Flow::next,        Access::stack,   Shape::fixed},
    {0xF000, 0xA000, "adr/add sp",      1, Flow::next,        Access::none,    Shape::fixed},
    {0xFF00, 0xB000, "add/sub sp",      1, Flow::next,        Access::none,    Shape::fixed},
    {0xFF00, 0xB200, "extend",          1, Flow::next,        Access::none,    Shape::fixed},
    {0xFE00, 0xB400, "push",            1, Flow::next,        Access::stack,   Shape::list},
    {0xFFEF, 0xB662, "cps",             1, Flow::next,        Access::none,    Shape::primask},
    {0xFF00, 0xBA00, "rev",             1, Flow::next,        Access::none,    Shape::fixed},
    {0xFE00, 0xBC00, "pop",             1, Flow::next,        Access::stack,   Shape::list},
    {0xFF0F, 0xBF00, "hint",            1, Flow::next,        Access::none,    Shape::fixed},
    {0xF800, 0xC000, "stm",             1, Flow::next,        Access::memory,  Shape::list},
    {0xF800, 0xC800, "ldm",             1, Flow::next,        Access::memory,  Shape::list},
    {0xE000, 0xE000, "32-bit",          0, Flow::next,        Access::none,    Shape::wide},
};
// clang-format on

constexpr uint16_t kPcBit = 0x0100;  // PUSH: LR, POP: PC

Instruction from(const Rule& r) {
  Instruction i;
  i.cycles = r.cycles;
  i.flow = r.flow;
  i.access = r.access;
  i.form = r.form;
  i.transfers = r.access == Access::none ? 0 : 1;
  if (r.flow == Flow::cond_branch) i.taken_extra = 1;
  return i;
}

Instruction undefined(uint8_t length) {
  Instruction i;
  i.length = length;
  i.cycles = 0;
  i.flow = Flow::exception;
  i.form = "undefined";
  return i;
}

Instruction wide(uint16_t first, uint16_t second) {
  Instruction i;
  i.length = 4;
  if ((first & 0xF800u) == 0xF000u && (second & 0xD000u) == 0xD000u) {
    i.cycles = 3;
    i.flow = Flow::call;
    i.form = "bl";
  } else if ((first & 0xFFF0u) == 0xF380u && (second & 0xFF00u) == 0x8800u) {
    i.cycles = 3;
    i.form = "msr";
    i.writes_primask = (second & 0xFFu) == 0x10u;  // SYSm 16: PRIMASK
  } else if (first == 0xF3EFu && (second & 0xF000u) == 0x8000u) {
    i.cycles = 3;
    i.form = "mrs";
  } else if (first == 0xF3BFu && (second & 0xFFF0u) >= 0x8F40u && (second & 0xFFF0u) <= 0x8F60u) {
    i.cycles = 3;
    i.form = "barrier";
  } else {
    return undefined(4);  // UDF.W and every other 32-bit encoding ARMv6-M does not have
  }
  return i;
}

}  // namespace

Instruction decode(uint16_t first, uint16_t second) {
  const Rule* rule = std::find_if(std::begin(kRules), std::end(kRules),
                                  [first](const Rule& r) { return (first & r.mask) == r.value; });
  if (rule == std::end(kRules)) return undefined(2);
  Instruction i = from(*rule);
  switch (rule->shape) {
    case Shape::fixed:
      break;
    case Shape::list: {
      const unsigned low = static_cast<unsigned>(std::popcount(first & 0xFFu));
      const bool push = (first & 0xFE00u) == 0xB400u;
      const bool pop = (first & 0xFE00u) == 0xBC00u;
      // Bit 8 is LR of PUSH and PC of POP; in LDM/STM it belongs to the base register.
      const bool pc_or_lr = (push || pop) && (first & kPcBit) != 0;
      if (pop && pc_or_lr) {
        i.cycles = static_cast<uint8_t>(3 + low);
        i.flow = Flow::ret;
        i.transfers = static_cast<uint8_t>(low + 1);
      } else {
        const unsigned n = low + (pc_or_lr ? 1u : 0u);
        i.cycles = static_cast<uint8_t>(1 + n);
        i.transfers = static_cast<uint8_t>(n);
      }
      break;
    }
    case Shape::high_add:
    case Shape::high_mov: {
      const unsigned rd = ((first >> 4) & 0x8u) | (first & 0x7u);
      const unsigned rm = (first >> 3) & 0xFu;
      if (rd == 15) {
        i.cycles = 2;
        i.flow = rule->shape == Shape::high_mov && rm == 14 ? Flow::ret : Flow::jump_indirect;
      }
      break;
    }
    case Shape::bx: {
      const unsigned rm = (first >> 3) & 0xFu;
      if ((first & 0x0080u) != 0) {
        i.flow = Flow::call_indirect;
        i.form = "blx";
      } else {
        i.flow = rm == 14 ? Flow::ret : Flow::jump_indirect;
        i.form = "bx";
      }
      break;
    }
    case Shape::primask:
      i.writes_primask = true;
      break;
    case Shape::wide:
      return is_wide(first) ? wide(first, second) : undefined(2);
  }
  return i;
}

BlockCost analyze_block(uint32_t address, std::span<const uint8_t> code,
                        const FetchTiming& timing) {
  BlockCost b;
  b.address = address;
  b.size = static_cast<uint32_t>(code.size());
  b.entry_stall = timing.wait_states;
  const uint32_t fetch = 1 + timing.wait_states;
  uint32_t cycles = 0;
  uint32_t word = address & ~3u;  // the fetch word the core has
  uint32_t word_cycles = 0;       // cycles of the instructions that came with it
  const auto half = [&](size_t k) {
    return static_cast<uint16_t>(k + 1 < code.size() ? code[k] | code[k + 1] << 8 : 0);
  };
  size_t at = 0;
  while (at + 2 <= code.size()) {
    const uint32_t pc = address + static_cast<uint32_t>(at);
    const Instruction ins = decode(half(at), half(at + 2));
    // Each further word of the stream was fetched while the instructions of the word before it
    // ran; the published timings already hold one cycle per fetch.
    for (uint32_t w = pc & ~3u; w <= ((pc + ins.length - 2) & ~3u); w += 4) {
      if (w == word) continue;
      const uint32_t covered = std::max<uint32_t>(word_cycles, 1);
      cycles += fetch > covered ? fetch - covered : 0;
      word = w;
      word_cycles = 0;
    }
    b.starts.push_back(pc);
    b.before.push_back(cycles);
    if (ins.access == Access::memory) {
      b.touches_memory = true;
      for (unsigned t = 0; t < ins.transfers; ++t) b.transfer_at.push_back(cycles + 1 + t);
    }
    cycles += ins.cycles;
    word_cycles += ins.cycles;
    b.writes_primask = b.writes_primask || ins.writes_primask;
    b.last_flow = ins.flow;
    b.taken_extra = ins.taken_extra;
    at += ins.length;
  }
  b.before.push_back(cycles);
  b.cycles = cycles;
  b.self_loop = code.size() == 2 && half(0) == 0xE7FEu;  // B .
  return b;
}

}  // namespace emu
