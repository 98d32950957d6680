// Program flash as the bus reads it. Programming goes through the flash controller, so a store
// to the array is a bus fault. Power-on reset does not touch the contents.
#include <cstdio>

#include "models.h"
#include "sim_probe.h"

namespace sim {

FlashModel::FlashModel() : Peripheral("FLASH", 0x00000000u, kSize, {}), bytes_(kSize, 0xFF) {}

uint32_t FlashModel::bus_read(uint32_t offset, unsigned width) {
  if (offset % width != 0 || offset + width > kSize) fault("unaligned flash read", offset, width);
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
  return v;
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

}  // namespace sim
