// Program flash as the bus reads it, with NOR semantics for its controller: programming clears
// bits only, an erase sets a sector to 0xFF, and programming a longword twice without an erase
// in between (which the chip does not allow: it can disturb the cells) stops the firmware with
// an Error naming the address. A store to the array is a bus fault, and so is a read while the
// controller runs a command. Power-on reset does not touch the contents or the programmed state.
#include <cstdio>

#include "models.h"
#include "sim_probe.h"

namespace sim {

FlashModel::FlashModel()
    : Peripheral(kFlashFacts, kSize, {}), bytes_(kSize, 0xFF), programmed_(kSize / 4, false) {}

uint32_t FlashModel::read(uint32_t offset, unsigned width, const char* what) const {
  if (offset % width != 0 || offset + width > kSize) fault(what, offset, width);
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
  return v;
}

uint32_t FlashModel::bus_read(uint32_t offset, unsigned width) {
  if (busy_)
    fault("read of the flash array while the flash controller runs a command", offset, width);
  return read(offset, width, "unaligned flash read");
}

uint32_t FlashModel::peek(uint32_t offset, unsigned width) {
  return read(offset, width, "unaligned flash peek");
}

void FlashModel::bus_write(uint32_t offset, unsigned width, uint32_t) {
  fault("store to program flash", offset, width);
}

void FlashModel::poke(uint32_t offset, unsigned width, uint32_t v) {
  if (offset % width != 0 || offset + width > kSize) fault("unaligned flash poke", offset, width);
  for (unsigned i = 0; i < width; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string FlashModel::register_name(uint32_t offset, unsigned) const {
  char buf[24];
  std::snprintf(buf, sizeof buf, "FLASH[0x%05X]", offset);
  return buf;
}

void FlashModel::erase(uint32_t sector, uint32_t bytes) {
  const uint32_t start = sector * kSectorSize;
  if (start >= kSize || bytes > kSectorSize) throw Error("flash erase beyond the array");
  for (uint32_t i = 0; i < bytes; ++i) bytes_[start + i] = 0xFF;
  for (uint32_t i = 0; i < bytes / 4; ++i) programmed_[start / 4 + i] = false;
}

uint32_t FlashModel::longword(uint32_t address) const { return read(address, 4, "longword"); }

void FlashModel::check_programmable(uint32_t address) const {
  if (programmed(address)) {
    char what[112];
    std::snprintf(what, sizeof what,
                  "flash longword at 0x%05X programmed twice without an erase in between", address);
    throw Error(what);
  }
}

void FlashModel::program(uint32_t address, uint32_t value) {
  check_programmable(address);
  poke(address, 4, longword(address) & value);
  programmed_[address / 4] = true;
}

}  // namespace sim

namespace sim {

void FlashModel::restore(uint32_t offset, const std::vector<uint8_t>& contents) {
  if (offset % 4 != 0 || contents.size() % 4 != 0 || offset + contents.size() > kSize) {
    throw Error("flash restore beyond the array or not in whole longwords");
  }
  for (size_t i = 0; i < contents.size(); ++i) bytes_[offset + i] = contents[i];
  for (uint32_t a = offset; a < offset + contents.size(); a += 4) {
    programmed_[a / 4] = longword(a) != 0xFFFFFFFFu;
  }
}

}  // namespace sim
