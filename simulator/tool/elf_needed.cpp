/*
 * Reads a whole file, checks the ELF magic and class, and then walks every section header looking
 * for SHT_DYNAMIC sections. It reads each DT_NEEDED entry as an offset into the string table that
 * the section links to. A malformed header or table gives an empty result or a skipped section,
 * never an error.
 */
#include "elf_needed.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace kvsim {
namespace {

template <typename Ehdr, typename Shdr, typename Dyn>
std::vector<std::string> neededOf(const std::vector<char>& file) {
  std::vector<std::string> out;
  // The check avoids computing offset+size, which could overflow. For example, with a 100-byte
  // file, offset 90 and size 20, the test 20 <= 10 fails.
  auto fits = [&](std::uint64_t offset, std::uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  if (!fits(0, sizeof(Ehdr))) return out;
  Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  // The header's entry size must equal the struct size for the indexed memcpy to line up. The
  // count is widened to 64 bits before it is multiplied.
  if (eh.e_shentsize != sizeof(Shdr) || !fits(eh.e_shoff, std::uint64_t{eh.e_shnum} * sizeof(Shdr))) return out;
  auto section = [&](std::size_t i) {
    Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Shdr), sizeof sh);
    return sh;
  };
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    Shdr dyn = section(i);
    // `sh_link` is bounded before `section()` reads the linked header.
    if (dyn.sh_type != SHT_DYNAMIC || dyn.sh_link >= eh.e_shnum || !fits(dyn.sh_offset, dyn.sh_size)) continue;
    Shdr str = section(dyn.sh_link);
    if (!fits(str.sh_offset, str.sh_size)) continue;
    for (std::uint64_t at = 0; at + sizeof(Dyn) <= dyn.sh_size; at += sizeof(Dyn)) {
      Dyn d;
      std::memcpy(&d, file.data() + dyn.sh_offset + at, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_NEEDED || d.d_un.d_val >= str.sh_size) continue;
      const char* name = file.data() + str.sh_offset + d.d_un.d_val;
      // strnlen stops at the end of the string table, so a name without a terminator is cut there.
      out.emplace_back(name, strnlen(name, static_cast<std::size_t>(str.sh_size - d.d_un.d_val)));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> elfNeededLibraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  // This covers an empty file and also a failed tellg, which returns -1.
  if (size <= 0) return {};
  std::vector<char> file(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(file.data(), size)) return {};
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
  // Any class other than 32 or 64 bits gives no names.
  if (file[EI_CLASS] == ELFCLASS64) return neededOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(file);
  if (file[EI_CLASS] == ELFCLASS32) return neededOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(file);
  return {};
}

}  // namespace kvsim
