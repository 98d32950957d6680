#include "firmware_ram.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bounds of the region, set by firmware_ram.ld.
extern "C" {
extern uint8_t kea_firmware_ram_start[];
extern uint8_t kea_firmware_ram_end[];
}

namespace sim {

namespace {

std::vector<uint8_t>& start_image() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

size_t region_size() { return static_cast<size_t>(kea_firmware_ram_end - kea_firmware_ram_start); }

// AddressSanitizer keeps redzones between the variables of the region: the copies run without
// its checks, byte by byte (a call of memcpy would be checked), through a volatile pointer so
// that the compiler does not make one of the loop.
__attribute__((no_sanitize("address"))) void copy(volatile uint8_t* to, const uint8_t* from,
                                                  size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// Before every constructor of the program (101 is the first priority programs may use), so
// before any code of the firmware runs.
__attribute__((constructor(101))) void take_start_image() {
  std::vector<uint8_t>& image = start_image();
  image.resize(region_size());
  copy(image.data(), kea_firmware_ram_start, image.size());
}

}  // namespace

void restore_firmware_ram() {
  const std::vector<uint8_t>& image = start_image();
  copy(kea_firmware_ram_start, image.data(), image.size());
}

}  // namespace sim
