// Base of the register-level models. A model declares its register map once, as a table of
// RegisterDef, and answers reads and writes of (offset, width) within its block. It does not
// know how it is reached: the host build's CPU and an instruction-level emulator drive it alike.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "instances.h"
#include "interrupts.h"

namespace sim {

struct RegisterDef {
  const char* name;
  uint32_t offset;
  uint8_t width;      // bytes: 1, 2 or 4
  uint32_t reset;     // value after power-on reset
  uint32_t writable;  // bits a plain write stores; the others are read-only or reserved
  // Bits or behaviour of this register the model does not implement (nullptr: none). They read
  // and write as plain storage within `writable`.
  const char* unmodelled = nullptr;
};

constexpr uint64_t kNoEvent = std::numeric_limits<uint64_t>::max();

class Peripheral {
 public:
  // The module `facts` names (its name, base address and clock gate), `size` bytes of address
  // space, with the register map `regs`.
  Peripheral(const ModuleFacts& facts, uint32_t size, std::span<const RegisterDef> regs);
  virtual ~Peripheral() = default;
  Peripheral(const Peripheral&) = delete;
  Peripheral& operator=(const Peripheral&) = delete;

  const char* name() const { return name_; }
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }
  // SIM_SCGC bit that must be set for the block to answer (0: always answers).
  uint32_t clock_gate() const { return clock_gate_; }

  // Bus side. An offset or width the block does not have raises BusFault.
  virtual uint32_t bus_read(uint32_t offset, unsigned width);
  virtual void bus_write(uint32_t offset, unsigned width, uint32_t value);
  // Test side: the state behind a register without side effects.
  virtual uint32_t peek(uint32_t offset, unsigned width);
  virtual void poke(uint32_t offset, unsigned width, uint32_t value);
  virtual std::string register_name(uint32_t offset, unsigned width) const;

  // Power-on reset: every register to its reset value, then on_reset().
  void reset();
  // Time passes: bus_cycles of the bus clock.
  virtual void advance(uint64_t bus_cycles) { (void)bus_cycles; }
  // Bus cycles until the model's state next changes by itself (an expiry, a byte sent). Only
  // such events may change what other models or the interrupt controller see. The chip asks
  // again after every access, reads included: a read may start or end activity.
  virtual uint64_t cycles_to_event() const { return kNoEvent; }
  // Whether the model's next event may make an interrupt pending or stop the run (a reset
  // request, a power failure, a change of the clocks), with the interrupt controller as it is.
  // An engine that runs a stretch of code whole may let such an event fall inside it only when
  // the answer is no. Unless a model says otherwise: yes.
  virtual bool event_may_interrupt(const Interrupts& interrupts) const {
    (void)interrupts;
    return true;
  }
  // Whether a write to this model can change the clocks other models count (their events must
  // then be planned again).
  virtual bool shapes_clocks() const { return false; }

  // Kept by the chip: the bus cycle up to which the model has been advanced, and the absolute
  // cycle of its next event.
  uint64_t synced_at = 0;
  uint64_t event_at = kNoEvent;

 protected:
  int find(uint32_t offset, unsigned width) const;  // index into the map, or -1
  const RegisterDef& def(int reg) const { return regs_[static_cast<size_t>(reg)]; }
  uint32_t& value(int reg) { return values_[static_cast<size_t>(reg)]; }
  uint32_t value(int reg) const { return values_[static_cast<size_t>(reg)]; }
  // A plain write: stores the writable bits, keeps the others.
  void store(int reg, uint32_t v);

  virtual void on_reset() {}
  virtual uint32_t on_read(int reg) { return value(reg); }
  virtual void on_write(int reg, uint32_t v) { store(reg, v); }
  virtual uint32_t on_peek(int reg) { return value(reg); }
  virtual void on_poke(int reg, uint32_t v) { value(reg) = v; }

  [[noreturn]] void fault(const std::string& what, uint32_t offset, unsigned width) const;

 private:
  // The register at (offset, width); a BusFault naming the access when there is none.
  int reg_at(uint32_t offset, unsigned width, const char* access) const;

  const char* name_;
  uint32_t base_;
  uint32_t size_;
  std::span<const RegisterDef> regs_;
  uint32_t clock_gate_;
  std::vector<uint32_t> values_;
  mutable int last_found_ = -1;  // drivers mostly touch one register many times in a row
};

}  // namespace sim
