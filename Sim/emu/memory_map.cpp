#include "memory_map.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <exception>
#include <iterator>

namespace emu {

namespace {

using IoContext = MemoryMap::Io;

uint64_t io_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
  auto* io = static_cast<IoContext*>(user);
  // Unicorn passes an offset into the region: 0x10 in the system control space becomes 0xE000E010.
  const uint32_t address = io->base + static_cast<uint32_t>(offset);
  try {
    return io->bus->io_read(address, size);
  } catch (const std::exception& e) {
    io->bus->io_fault(address, size, false, e.what());
  } catch (...) {
    io->bus->io_fault(address, size, false, "unknown error");
  }
  return 0;
}

void io_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  auto* io = static_cast<IoContext*>(user);
  const uint32_t address = io->base + static_cast<uint32_t>(offset);
  try {
    io->bus->io_write(address, size, static_cast<uint32_t>(value));
  } catch (const std::exception& e) {
    io->bus->io_fault(address, size, true, e.what());
  } catch (...) {
    io->bus->io_fault(address, size, true, "unknown error");
  }
}

// A store of the core into SRAM, which is mapped without write permission: made here, and the
// fault handled (unless a watchpoint refuses it). A misaligned store is left to the core (it
// faults, or is split into bytes, which come here one by one).
bool sram_store(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
  auto* map = static_cast<MemoryMap*>(user);
  const auto a = static_cast<uint32_t>(address);
  if (map->watches_stores() && map->store_watched(a, static_cast<unsigned>(size))) return false;
  switch (size) {
    case 1:
      return map->store_sram<1>(a, static_cast<uint64_t>(value));
    case 2:
      return (a & 1u) != 0 || map->store_sram<2>(a, static_cast<uint64_t>(value));
    case 4:
      return (a & 3u) != 0 || map->store_sram<4>(a, static_cast<uint64_t>(value));
    default:
      return true;  // no such store on this core
  }
}

}  // namespace

MemoryMap::MemoryMap(Core& core, std::span<uint8_t> flash, std::span<uint8_t> sram, IoBus& bus)
    : sram_(sram), bus_(bus) {
  if (flash.size() != kFlashSize || sram.size() != kSramSize) {
    throw EmulatorError("memory map: flash or SRAM storage of the wrong size");
  }
  Core::check(
      uc_mem_map_ptr(core.uc(), kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash.data()),
      "map flash");
  Core::check(uc_mem_map_ptr(core.uc(), kSramBase, kSramSize, UC_PROT_ALL, sram.data()),
              "map SRAM");
  // Protecting the region (rather than mapping it so) marks it read-only for the core's stores,
  // which then end in the hook instead of Unicorn's RAM store.
  Core::check(uc_mem_protect(core.uc(), kSramBase, kSramSize, UC_PROT_READ | UC_PROT_EXEC),
              "protect SRAM");
  uc_hook hook;
  Core::check(
      uc_hook_add(core.uc(), &hook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(sram_store),
                  this, kSramBase, kSramBase + kSramSize - 1),
      "SRAM store hook");
  core.attach_sram(this);
  for (size_t i = 0; i < std::size(kIoRegions); ++i) {
    const IoRegion& region = kIoRegions[i];
    IoContext& io = io_[i];
    io = {&bus, region.base};
    Core::check(uc_mmio_map(core.uc(), region.base, region.size, io_read, &io, io_write, &io),
                region.name);
  }
}

void MemoryMap::note_code(uint32_t begin, uint32_t end) {
  for (uint32_t a = begin & ~1u; a < end; a += 2) {
    if (!in_sram(a)) continue;
    const uint32_t h = (a - kSramBase) / 2;
    code_[h / 64] |= uint64_t{1} << (h % 64);
  }
  any_code_ = true;
}

void MemoryMap::forget_code() {
  std::fill(std::begin(code_), std::end(code_), 0);
  any_code_ = false;
}

bool MemoryMap::write_sram(uint32_t address, std::span<const uint8_t> bytes) {
  if (!in_sram(address) || bytes.size() > kSramSize - (address - kSramBase)) return false;
  const auto at = sram_.begin() + (address - kSramBase);
  if (!std::equal(bytes.begin(), bytes.end(), at)) ++changes_;
  std::copy(bytes.begin(), bytes.end(), at);
  if (any_code_) {
    const uint32_t end = address + static_cast<uint32_t>(bytes.size());
    for (uint32_t a = address & ~1u; a < end; a += 2) {
      const uint32_t h = (a - kSramBase) / 2;
      if ((code_[h / 64] >> (h % 64) & 1u) != 0) {
        bus_.code_written(address, end);
        break;
      }
    }
  }
  return true;
}

}  // namespace emu
