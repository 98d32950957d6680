// A flash image as the linker wrote it: the bytes to program, by their load addresses, and the
// symbol table. The emulator programs the loadable segments at their physical (load) addresses,
// as a programmer does: initialised data and RAM code sit in flash after the code, and start-up
// copies them to RAM itself. The symbols let tests, the bench and the reports name functions and
// globals (C++ names demangled).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct ElfError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ElfSegment {
  uint32_t load_address;  // where the bytes are programmed (physical address)
  uint32_t address;       // where the program uses them (virtual address)
  std::vector<uint8_t> bytes;
};

struct ElfSymbol {
  std::string name;  // demangled: "fmath::sqrtf(float)", "Balance_Out"
  std::string raw;   // as in the table: "_ZN5fmath5sqrtfEf"
  uint32_t address;  // functions without the Thumb bit
  uint32_t size;
  bool function;
};

class ElfImage {
 public:
  // Reads a 32-bit little-endian ARM executable; throws ElfError naming the file and the problem.
  static ElfImage load(const std::string& path);

  const std::string& path() const { return path_; }
  uint32_t entry() const { return entry_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }

  // The symbol of that name: the raw name, the demangled name, or the demangled name without its
  // parameter list ("fmath::sqrtf" finds "fmath::sqrtf(float)"). nullptr when there is none.
  const ElfSymbol* find(std::string_view name) const;
  // As find, but throws ElfError when the image has no such symbol.
  const ElfSymbol& at(std::string_view name) const;
  // The function or object whose extent holds the address (nullptr: none). Among symbols at the
  // same address the first in the table's order wins, except that the runtime library's
  // __aeabi_ names are preferred over their aliases.
  const ElfSymbol* containing(uint32_t address) const;

 private:
  std::string path_;
  uint32_t entry_ = 0;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSymbol> symbols_;
  std::vector<size_t> by_address_;  // indices of sized symbols, sorted by address
};

// The demangled form of a C++ symbol name, or the name itself.
std::string demangle(const std::string& raw);

}  // namespace emu
