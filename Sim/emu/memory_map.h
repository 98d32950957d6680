// The KEA128's address map on the emulated core. Flash is the flash model's own array, mapped
// for reading and execution, so that what the flash controller model programs is what the core
// fetches, and a store by the core faults as on the chip. SRAM (SRAM_L and SRAM_U, 16 KB) is
// plain memory that the core reads directly; its stores are made by the map itself (SRAM is
// mapped without write permission and the map's hook on that fault stores the value): Unicorn's
// own store to RAM looks for translated code on the page at every store, which made stores the
// most costly part of a run. Instead the map knows which halfwords of SRAM hold translated code
// (note_code) and tells the bus when a store changes one. The peripheral space and the core's
// system control space (SysTick, NVIC, SCB) are I/O regions: every access goes to the chip models
// by address and width. Nothing else is mapped; an access there faults. The GPIO blocks'
// single-cycle alias (FGPIO) is an I/O region too; there are no bit-band regions.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core.h"

namespace emu {

constexpr uint32_t kFlashBase = 0x00000000u;
constexpr uint32_t kFlashSize = 128 * 1024;
constexpr uint32_t kSramBase = 0x1FFFF000u;
constexpr uint32_t kSramSize = 16 * 1024;

struct IoRegion {
  uint32_t base;
  uint32_t size;
  const char* name;
};
constexpr IoRegion kIoRegions[] = {
    {0x40000000u, 0x00100000u, "peripherals"},
    {0xE000E000u, 0x00001000u, "system control space"},
    {0xF8000000u, 0x00001000u, "single-cycle GPIO port"},
};

// Where I/O accesses go. The callbacks run inside Unicorn's C frames: the map catches whatever
// they throw and reports it through io_fault instead, so no C++ exception crosses them.
class IoBus {
 public:
  virtual ~IoBus() = default;
  virtual uint32_t io_read(uint32_t address, unsigned width) = 0;
  virtual void io_write(uint32_t address, unsigned width, uint32_t value) = 0;
  // An access the chip faulted on (or that threw for another reason). The access reads 0.
  virtual void io_fault(uint32_t address, unsigned width, bool write, const std::string& what) = 0;
  // A store changed SRAM bytes [begin, end) that hold translated code.
  virtual void code_written(uint32_t begin, uint32_t end) = 0;
};

// Maps flash (backed by `flash`), SRAM (backed by `sram`) and the I/O regions into the core.
// Both spans must be exactly the region sizes; they, the core and the map must live as long as
// each other (Unicorn keeps pointers to all of them).
class MemoryMap {
 public:
  MemoryMap(Core& core, std::span<uint8_t> flash, std::span<uint8_t> sram, IoBus& bus);
  MemoryMap(const MemoryMap&) = delete;
  MemoryMap& operator=(const MemoryMap&) = delete;

  struct Io {
    IoBus* bus;
    uint32_t base;
  };

  // How many stores (of the core, or through write_sram) changed an SRAM byte so far; changed()
  // counts one made by other means.
  uint64_t changes() const { return changes_; }
  void changed() { ++changes_; }
  // SRAM halfwords in [begin, end) hold translated code from now on / none does.
  void note_code(uint32_t begin, uint32_t end);
  void forget_code();
  // Stores into SRAM, as the core's stores are made: false when [address, +size) is not all
  // SRAM. A store over translated code is reported to the bus.
  bool write_sram(uint32_t address, std::span<const uint8_t> bytes);
  // Stores of the core that touch any of `ranges` ([begin, end) pairs) are refused: they fault,
  // and the emulator makes that fault a write watchpoint's stop. Empty: none (the usual case).
  void watch_stores(std::vector<std::pair<uint32_t, uint32_t>> ranges) {
    watched_stores_ = std::move(ranges);
  }
  bool store_watched(uint32_t address, unsigned size) const {
    for (const auto& [begin, end] : watched_stores_) {
      if (address < end && address + size > begin) return true;
    }
    return false;
  }
  bool watches_stores() const { return !watched_stores_.empty(); }
  // A store of the core of N bytes (the low ones of value) at an address aligned to N.
  template <unsigned N>
  bool store_sram(uint32_t address, uint64_t value) {
    const uint32_t offset = address - kSramBase;
    if (offset > kSramSize - N) return false;
    uint8_t* p = sram_.data() + offset;
    bool changed = false;
    for (unsigned i = 0; i < N; ++i) {
      const auto byte = static_cast<uint8_t>(value >> (8 * i));
      changed |= p[i] != byte;
      p[i] = byte;
    }
    changes_ += changed ? 1 : 0;
    if (any_code_ && code_at(offset, N == 4 ? 3u : 1u)) bus_.code_written(address, address + N);
    return true;
  }

 private:
  std::span<uint8_t> sram_;
  IoBus& bus_;
  Io io_[std::size(kIoRegions)];
  // Whether translated code lies in the SRAM halfwords at offset (mask 1: the one there, 3: it
  // and the next, at an offset that is a multiple of 4, whose bits are in the same group).
  bool code_at(uint32_t offset, unsigned mask) const {
    const uint32_t h = offset / 2;
    return (code_[h / 64] >> (h % 64) & mask) != 0;
  }
  // One bit per SRAM halfword: translated code starts or lies there.
  uint64_t code_[kSramSize / 2 / 64] = {};
  bool any_code_ = false;
  uint64_t changes_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> watched_stores_;
};

inline bool in_flash(uint32_t address) { return address - kFlashBase < kFlashSize; }
inline bool in_sram(uint32_t address) { return address - kSramBase < kSramSize; }

}  // namespace emu
