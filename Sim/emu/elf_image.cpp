// Reading the image with glibc's <elf.h> structures: the program headers give what to program
// where, the section headers lead to the symbol table and its strings.
#include "elf_image.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace emu {

namespace {

template <typename T>
T read_at(const std::vector<uint8_t>& file, size_t offset, const std::string& path) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) {
    throw ElfError(path + ": truncated ELF file");
  }
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

bool is_aeabi(const ElfSymbol& s) { return s.raw.rfind("__aeabi_", 0) == 0; }

}  // namespace

std::string demangle(const std::string& raw) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : raw;
}

ElfImage ElfImage::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ElfError(path + ": cannot open the image (is the target built? make target)");
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const auto header = read_at<Elf32_Ehdr>(file, 0, path);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_ARM) {
    throw ElfError(path + ": not a 32-bit little-endian ARM ELF file");
  }
  ElfImage image;
  image.path_ = path;
  image.entry_ = header.e_entry & ~1u;

  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto ph = read_at<Elf32_Phdr>(
        file, header.e_phoff + static_cast<size_t>(i) * header.e_phentsize, path);
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    if (ph.p_offset > file.size() || file.size() - ph.p_offset < ph.p_filesz) {
      throw ElfError(path + ": a segment reaches beyond the end of the file");
    }
    ElfSegment segment;
    segment.load_address = ph.p_paddr;
    segment.address = ph.p_vaddr;
    segment.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
    image.segments_.push_back(std::move(segment));
  }

  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto sh = read_at<Elf32_Shdr>(
        file, header.e_shoff + static_cast<size_t>(i) * header.e_shentsize, path);
    if (sh.sh_type != SHT_SYMTAB) continue;
    const auto strings = read_at<Elf32_Shdr>(
        file, header.e_shoff + static_cast<size_t>(sh.sh_link) * header.e_shentsize, path);
    for (size_t at = 0; at + sizeof(Elf32_Sym) <= sh.sh_size; at += sizeof(Elf32_Sym)) {
      const auto sym = read_at<Elf32_Sym>(file, sh.sh_offset + at, path);
      const unsigned type = ELF32_ST_TYPE(sym.st_info);
      if ((type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) || sym.st_name == 0 ||
          sym.st_shndx == SHN_UNDEF) {
        continue;
      }
      const size_t name_at = strings.sh_offset + sym.st_name;
      if (name_at >= file.size()) throw ElfError(path + ": symbol name outside the file");
      const char* name = reinterpret_cast<const char*>(file.data() + name_at);
      const size_t length = strnlen(name, file.size() - name_at);
      std::string raw(name, length);
      // Mapping symbols ($t, $d) mark code and data within sections; they are no names.
      if (raw.empty() || raw[0] == '$') continue;
      ElfSymbol s;
      s.function = type == STT_FUNC;
      s.address = s.function ? (sym.st_value & ~1u) : sym.st_value;
      s.size = sym.st_size;
      s.name = demangle(raw);
      s.raw = std::move(raw);
      image.symbols_.push_back(std::move(s));
    }
  }

  for (size_t i = 0; i < image.symbols_.size(); ++i) {
    if (image.symbols_[i].size > 0) image.by_address_.push_back(i);
  }
  const auto& symbols = image.symbols_;
  std::stable_sort(image.by_address_.begin(), image.by_address_.end(), [&](size_t a, size_t b) {
    if (symbols[a].address != symbols[b].address) return symbols[a].address < symbols[b].address;
    return is_aeabi(symbols[a]) && !is_aeabi(symbols[b]);
  });
  return image;
}

const ElfSymbol* ElfImage::find(std::string_view name) const {
  for (const ElfSymbol& s : symbols_) {
    if (s.raw == name || s.name == name) return &s;
  }
  // A function by its name without the parameter list (not a local static inside it, whose
  // demangled name also starts with the function's).
  for (const ElfSymbol& s : symbols_) {
    if (s.function && s.name.size() > name.size() && s.name.compare(0, name.size(), name) == 0 &&
        s.name[name.size()] == '(') {
      return &s;
    }
  }
  return nullptr;
}

const ElfSymbol& ElfImage::at(std::string_view name) const {
  const ElfSymbol* s = find(name);
  if (s == nullptr) throw ElfError(path_ + ": no symbol " + std::string(name));
  return *s;
}

const ElfSymbol* ElfImage::containing(uint32_t address) const {
  // The last symbol starting at or below the address, then back over those that end before it
  // (a small object between two functions).
  auto it = std::upper_bound(by_address_.begin(), by_address_.end(), address,
                             [&](uint32_t a, size_t i) { return a < symbols_[i].address; });
  while (it != by_address_.begin()) {
    --it;
    const ElfSymbol& s = symbols_[*it];
    if (address - s.address < s.size) {
      // Prefer the first of the symbols that start at the same address.
      auto first = it;
      while (first != by_address_.begin() && symbols_[*(first - 1)].address == s.address) --first;
      return &symbols_[*first];
    }
    if (s.address + 0x1000 < address) break;  // far below: no enclosing symbol
  }
  return nullptr;
}

}  // namespace emu
