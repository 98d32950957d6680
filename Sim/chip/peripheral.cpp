#include "peripheral.h"

#include <cstdio>

#include "sim_probe.h"

namespace sim {

namespace {
// Width 4 is handled apart because shifting a 32-bit value by 32 is undefined; width 2 gives (1 <<
// 16) - 1 = 0xFFFF.
uint32_t width_mask(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u; }
}  // namespace

Peripheral::Peripheral(const ModuleFacts& facts, uint32_t size, std::span<const RegisterDef> regs)
    : name_(facts.name),
      base_(facts.base),
      size_(size),
      regs_(regs),
      clock_gate_(facts.gate),
      values_(regs.size(), 0) {}

int Peripheral::find(uint32_t offset, unsigned width) const {
  if (last_found_ >= 0) {
    const RegisterDef& last = regs_[static_cast<size_t>(last_found_)];
    if (last.offset == offset && last.width == width) return last_found_;
  }
  for (size_t i = 0; i < regs_.size(); ++i) {
    if (regs_[i].offset == offset && regs_[i].width == width) {
      last_found_ = static_cast<int>(i);
      return last_found_;
    }
  }
  return -1;
}

void Peripheral::fault(const std::string& what, uint32_t offset, unsigned width) const {
  char where[96];
  std::snprintf(where, sizeof where, "%s at 0x%08X (%s + 0x%X), %u-bit", what.c_str(),
                base_ + offset, name_, offset, 8 * width);
  throw BusFault(where);
}

int Peripheral::reg_at(uint32_t offset, unsigned width, const char* access) const {
  const int reg = find(offset, width);
  if (reg < 0) fault(std::string(access) + " of no register", offset, width);
  return reg;
}

uint32_t Peripheral::bus_read(uint32_t offset, unsigned width) {
  return on_read(reg_at(offset, width, "read")) & width_mask(width);
}

void Peripheral::bus_write(uint32_t offset, unsigned width, uint32_t v) {
  on_write(reg_at(offset, width, "write"), v & width_mask(width));
}

uint32_t Peripheral::peek(uint32_t offset, unsigned width) {
  return on_peek(reg_at(offset, width, "peek")) & width_mask(width);
}

void Peripheral::poke(uint32_t offset, unsigned width, uint32_t v) {
  on_poke(reg_at(offset, width, "poke"), v & width_mask(width));
}

std::string Peripheral::register_name(uint32_t offset, unsigned width) const {
  const int reg = find(offset, width);
  if (reg < 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s+0x%X", name_, offset);
    return buf;
  }
  return std::string(name_) + "." + def(reg).name;
}

void Peripheral::reset() {
  // Done before on_reset(), so a model's hook sees the reset values and may override them.
  for (size_t i = 0; i < regs_.size(); ++i) values_[i] = regs_[i].reset;
  on_reset();
}

void Peripheral::store(int reg, uint32_t v) {
  const uint32_t w = def(reg).writable;
  // With writable 0x0F, writing 0x3C over 0xA5 leaves 0xAC.
  value(reg) = (value(reg) & ~w) | (v & w);
}

}  // namespace sim
