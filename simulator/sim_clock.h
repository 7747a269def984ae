// The simulated clock of a scenario. It lives in the state's "clock" object,
// so every process on the state reads the same time:
//   {"offsetMs": N}   running: the wall clock plus N milliseconds
//   {"heldAtMs": T}   held: it stands at T (milliseconds since 1970) and
//                     moves only when advanced
// The demo and interactive use keep the clock running; tests hold it, so that
// what follows the clock (a task's progress, an event's time, a lock's
// time-out, a battery test's end) does not depend on how fast the machine is.
// The clock shows only instants that everything dated from it can hold,
// kFirstClockMs to kLastClockMs: the controllers date their events in whole
// seconds since 1970 in 32 bits, which end at 2106-02-07 06:28:15 UTC. A
// state that would put the clock elsewhere is refused at load, an advance
// that would take it there throws a ScenarioError and changes nothing, and
// a running clock that reaches the last instant stands there.
#pragma once

#include <cstdint>
#include <string>

#include "json.h"

namespace kvsim {

constexpr std::int64_t kFirstClockMs = 0;               // 1970-01-01 00:00:00.000 UTC
constexpr std::int64_t kLastClockMs = 4294967295999;    // 2106-02-07 06:28:15.999 UTC

// Why a scenario's "clock" object cannot be used, or "" when it can: its
// fields, and the instant it puts the clock at (before 1970, or beyond the
// last instant for a held clock or an offset no clock in range can have).
std::string clockProblem(const Json& clock);

// Milliseconds of the simulated clock in a state.
std::int64_t simulatedNowMs(const Json& scenario);
bool clockHeld(const Json& scenario);
// Stops the clock at the instant it shows now; a held clock stays where it is.
void holdClock(Json& scenario);
// Lets a held clock run on from the instant it stands at.
void runClock(Json& scenario);
// Moves the clock by the milliseconds (forward when positive), held or running.
void advanceClock(Json& scenario, std::int64_t milliseconds);
// The clock for people, e.g. "held at 2026-04-12 10:00:00.000 UTC (1775988000000 ms)"
// or "running at 2026-04-12 10:00:05.250 UTC (1775988005250 ms), the wall clock plus 0 ms".
std::string describeClock(const Json& scenario);

}  // namespace kvsim
