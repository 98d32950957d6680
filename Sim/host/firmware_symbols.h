// The car firmware's globals by name, on the host: what sim::read_global and sim::write_global
// reach there (on the flash image the ELF's symbol table does the same).
#pragma once

#include <cstddef>
#include <string_view>

namespace sim {

struct FirmwareSymbol {
  const char* name;
  void* address;  // the host build's object
  size_t size;    // bytes
};

// The global of that name, or nullptr when the table has none.
const FirmwareSymbol* find_firmware_symbol(std::string_view name);

}  // namespace sim
