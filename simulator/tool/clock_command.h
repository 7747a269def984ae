// `kvsim clock --scenario FILE [hold | run | advance MS]`: shows the
// scenario's simulated clock, holds it at the instant it shows, lets it run
// on from there, or moves it forward, for every process on the state.
#pragma once

#include <string>
#include <vector>

namespace kvsim {

int clockCommand(const std::vector<std::string>& args);

}  // namespace kvsim
