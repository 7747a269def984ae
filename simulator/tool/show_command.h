// `kvsim show --scenario FILE`: the simulated state, for tests and people.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "json.h"
#include "request_log.h"

namespace kvsim {

// The state with each controller's request count and kept requests from its request log.
void printState(const Json& state, const RequestLog& log, std::int64_t nowMs, std::ostream& out);
int showCommand(const std::vector<std::string>& args);

}  // namespace kvsim
