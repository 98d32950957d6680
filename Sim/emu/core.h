// The Unicorn engine as a Cortex-M0+ core: opened for Thumb with the Cortex-M0 CPU model (the
// M-profile mode flag alone would give a Cortex-M33), with typed access to its registers and
// memory. Unicorn interprets instructions and reports exception returns; everything else a core
// does around them (interrupt entry, timing, the bus) the emulator adds.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

struct uc_struct;

namespace emu {

struct EmulatorError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Core registers by their architectural names.
enum class Reg : uint8_t {
  r0,
  r1,
  r2,
  r3,
  r4,
  r5,
  r6,
  r7,
  r8,
  r9,
  r10,
  r11,
  r12,
  sp,
  lr,
  pc,
  xpsr,     // APSR flags, EPSR T bit, IPSR exception number
  primask,  // bit 0
  control,
  msp,
  psp,
};
constexpr int kRegCount = static_cast<int>(Reg::psp) + 1;

class MemoryMap;

class Core {
 public:
  Core();
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  uc_struct* uc() const { return uc_; }

  uint32_t reg(Reg r) const;
  void set_reg(Reg r, uint32_t value);
  // r0..r12, sp, lr and the flags, in one call: what the idle loop detector compares.
  void general_registers(uint32_t (&out)[16]) const;
  // The exception number in IPSR; after a write of IPSR the flags are written again, which makes
  // the core model take the new mode.
  uint32_t ipsr() const;
  void set_ipsr(uint32_t exception);
  // Sets the flags N Z C V from bits 31..28 of xpsr.
  void set_flags(uint32_t xpsr);

  // Memory as the core's data side sees it (mapped RAM and flash); false where nothing is mapped.
  // Writes into SRAM go through the map that makes the core's SRAM stores (attach_sram).
  bool read(uint32_t address, std::span<uint8_t> out) const;
  bool write(uint32_t address, std::span<const uint8_t> in);
  bool read32(uint32_t address, uint32_t& value) const;

  void attach_sram(MemoryMap* map) { sram_ = map; }

  // Throws EmulatorError naming the call when a Unicorn call fails.
  static void check(int uc_error, const char* what);

 private:
  uc_struct* uc_ = nullptr;
  MemoryMap* sram_ = nullptr;
};

}  // namespace emu
