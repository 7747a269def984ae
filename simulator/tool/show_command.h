// `kvsim show --scenario FILE`: the simulated state, for tests and people.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "json.h"
#include "request_log.h"

namespace kvsim {

// The state with each controller's request count and kept requests from its
// request log, as the controllers would answer at nowMs: the work they do
// with the clock (ended tasks, an ended battery test) is settled in a copy
// before printing, as the next request would settle it. The state itself is
// left as it is.
void printState(const Json& state, const RequestLog& log, std::int64_t nowMs, std::ostream& out);
int showCommand(const std::vector<std::string>& args);

}  // namespace kvsim
