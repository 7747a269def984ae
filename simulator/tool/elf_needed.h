// The shared libraries an ELF program names in its dynamic section.
#pragma once

#include <string>
#include <vector>

namespace kvsim {

// The DT_NEEDED names of the ELF file at path; empty when it is not a
// dynamically linked ELF file (a script, for instance).
std::vector<std::string> elfNeededLibraries(const std::string& path);

}  // namespace kvsim
