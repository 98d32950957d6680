// The car firmware's globals by name, on the host: what sim::read_global and sim::write_global
// reach there (on the flash image the ELF's symbol table does the same).
#pragma once

#include <cstddef>
#include <string_view>

namespace sim {

// What one element of a global holds, as its declaration in the firmware says.
enum class ElementKind { signed_integer, unsigned_integer, floating };

struct FirmwareSymbol {
  const char* name;
  void* address;  // the host build's object
  size_t size;    // bytes
  // The element's kind and size: the object itself, or one entry of an array.
  ElementKind kind;
  size_t element_size;
};

// The global of that name, or nullptr when the table has none. The table is made from the
// firmware's declarations, so its kinds hold for the flash image's globals of the same names.
const FirmwareSymbol* find_firmware_symbol(std::string_view name);

}  // namespace sim
