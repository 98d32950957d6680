#include "core.h"

#include <unicorn/unicorn.h>

#include <cstring>

#include <sys/prctl.h>

#include "memory_map.h"

namespace emu {

namespace {

// Indexed by the value of a Reg, so the order must match the enumeration; a new enumerator needs
// its entry at the same position.
constexpr int kUcRegs[kRegCount] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,   UC_ARM_REG_R2,      UC_ARM_REG_R3,      UC_ARM_REG_R4,
    UC_ARM_REG_R5,  UC_ARM_REG_R6,   UC_ARM_REG_R7,      UC_ARM_REG_R8,      UC_ARM_REG_R9,
    UC_ARM_REG_R10, UC_ARM_REG_R11,  UC_ARM_REG_R12,     UC_ARM_REG_SP,      UC_ARM_REG_LR,
    UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_CONTROL, UC_ARM_REG_MSP,
    UC_ARM_REG_PSP,
};

}  // namespace

void Core::check(int uc_error, const char* what) {
  if (uc_error != UC_ERR_OK) {
    throw EmulatorError(std::string("Unicorn: ") + what + ": " +
                        uc_strerror(static_cast<uc_err>(uc_error)));
  }
}

Core::Core() {
  // Unicorn's translation buffer asks for huge pages, and a run that keeps translating (the
  // partial runs) grows into fresh memory all the time: the kernel then clears 2 MB at each new
  // page. Small pages cost a third of that in system time. (The setting is the process's.)
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  // Before anything else: the CPU model is fixed once the first register or memory call is made.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0), "select the Cortex-M0 model");
}

Core::~Core() {
  if (uc_ != nullptr) uc_close(uc_);
}

uint32_t Core::reg(Reg r) const {
  uint32_t value = 0;
  check(uc_reg_read(uc_, kUcRegs[static_cast<int>(r)], &value), "read a register");
  return value;
}

void Core::set_reg(Reg r, uint32_t value) {
  check(uc_reg_write(uc_, kUcRegs[static_cast<int>(r)], &value), "write a register");
}

// Slot 15 holds the flags where one would expect PC. Emulator::call relies on this when it
// restores the flags from its saved copy.
void Core::general_registers(uint32_t (&out)[16]) const {
  static constexpr int kIds[16] = {
      UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
      UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
      UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_APSR_NZCV};
  void* slots[16];
  for (int i = 0; i < 16; ++i) slots[i] = &out[i];
  check(uc_reg_read_batch(uc_, const_cast<int*>(kIds), slots, 16), "read the registers");
}

uint32_t Core::ipsr() const {
  uint32_t value = 0;
  check(uc_reg_read(uc_, UC_ARM_REG_IPSR, &value), "read IPSR");
  return value & 0x3Fu;
}

void Core::set_ipsr(uint32_t exception) {
  check(uc_reg_write(uc_, UC_ARM_REG_IPSR, &exception), "write IPSR");
  uint32_t flags = 0;
  check(uc_reg_read(uc_, UC_ARM_REG_APSR_NZCV, &flags), "read the flags");
  check(uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &flags), "write the flags");
}

void Core::set_flags(uint32_t xpsr) {
  uint32_t flags = xpsr & 0xF0000000u;
  check(uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &flags), "write the flags");
}

bool Core::read(uint32_t address, std::span<uint8_t> out) const {
  return uc_mem_read(uc_, address, out.data(), out.size()) == UC_ERR_OK;
}

bool Core::write(uint32_t address, std::span<const uint8_t> in) {
  if (sram_ != nullptr && sram_->write_sram(address, in)) return true;
  return uc_mem_write(uc_, address, in.data(), in.size()) == UC_ERR_OK;
}

// Leaves value untouched when the address is not mapped.
bool Core::read32(uint32_t address, uint32_t& value) const {
  uint8_t bytes[4];
  if (!read(address, bytes)) return false;
  std::memcpy(&value, bytes, 4);
  return true;
}

}  // namespace emu
