// The simulated clock of a scenario. It lives in the state's "clock" object,
// so every process on the state reads the same time:
//   {"offsetMs": N}   running: the wall clock plus N milliseconds
//   {"heldAtMs": T}   held: it stands at T (milliseconds since 1970) and
//                     moves only when advanced
// The demo and interactive use keep the clock running; tests hold it, so that
// what follows the clock (a task's progress, an event's time, a lock's
// time-out, a battery test's end) does not depend on how fast the machine is.
#pragma once

#include <cstdint>
#include <string>

#include "json.h"

namespace kvsim {

// Milliseconds of the simulated clock in a state.
std::int64_t simulatedNowMs(const Json& scenario);
bool clockHeld(const Json& scenario);
// Stops the clock at the instant it shows now; a held clock stays where it is.
void holdClock(Json& scenario);
// Lets a held clock run on from the instant it stands at.
void runClock(Json& scenario);
// Moves the clock forward by the milliseconds, held or running.
void advanceClock(Json& scenario, std::int64_t milliseconds);
// The clock for people, e.g. "held at 2026-04-12 10:00:00.000 UTC (1775988000000 ms)"
// or "running at 2026-04-12 10:00:05.250 UTC (1775988005250 ms), the wall clock plus 0 ms".
std::string describeClock(const Json& scenario);

}  // namespace kvsim
