// `kvsim show --scenario FILE`: the simulated state, for tests and people.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "json.h"

namespace kvsim {

void printState(const Json& state, std::int64_t nowMs, std::ostream& out);
int showCommand(const std::vector<std::string>& args);

}  // namespace kvsim
