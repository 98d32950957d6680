/*
 * Wires the core's address space to its backing. Flash and SRAM accesses go straight to the
 * caller's arrays, while an access in an I/O region enters a callback that rebuilds the chip
 * address and hands it to the bus. The records in `io_` tell the callbacks which bus and base to
 * use.
 */
#include "memory_map.h"

#include <unicorn/unicorn.h>

#include <exception>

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

}  // namespace

MemoryMap::MemoryMap(Core& core, std::span<uint8_t> flash, std::span<uint8_t> sram, IoBus& bus) {
  // The mapping calls take a bare pointer, so a shorter array would be overrun.
  if (flash.size() != kFlashSize || sram.size() != kSramSize) {
    throw EmulatorError("memory map: flash or SRAM storage of the wrong size");
  }
  Core::check(
      uc_mem_map_ptr(core.uc(), kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash.data()),
      "map flash");
  // Includes execution, so code can run from SRAM.
  Core::check(uc_mem_map_ptr(core.uc(), kSramBase, kSramSize, UC_PROT_ALL, sram.data()),
              "map SRAM");
  for (size_t i = 0; i < std::size(kIoRegions); ++i) {
    const IoRegion& region = kIoRegions[i];
    // A reference into the member array, because Unicorn keeps this address for later callbacks.
    IoContext& io = io_[i];
    io = {&bus, region.base};
    Core::check(uc_mmio_map(core.uc(), region.base, region.size, io_read, &io, io_write, &io),
                region.name);
  }
}

}  // namespace emu
