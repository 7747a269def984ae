// `kvsim run --scenario FILE [--files DIR] -- PROGRAM [ARG...]`.
#pragma once

#include <string>
#include <vector>

namespace kvsim {

// Runs the program in place of kvsim (its streams and exit status are the
// program's); returns only when kvsim itself fails, with kvsim's exit status.
int runCommand(const std::vector<std::string>& args);

}  // namespace kvsim
