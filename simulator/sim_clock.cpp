#include "sim_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "scenario_error.h"

namespace kvsim {
namespace {

std::int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const Json* clockOf(const Json& scenario) {
  auto clock = scenario.find("clock");
  return clock != scenario.end() && clock->is_object() ? &*clock : nullptr;
}

// A whole number in the clock object; one beyond the signed range reads as
// the largest, which no clock can show either.
std::int64_t wholeMs(const Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return value.get<std::int64_t>();
}

std::int64_t field(const Json* clock, const char* key) {
  if (clock == nullptr) return 0;
  auto it = clock->find(key);
  return it != clock->end() && it->is_number_integer() ? wholeMs(*it) : 0;
}

bool inRange(std::int64_t ms) { return ms >= kFirstClockMs && ms <= kLastClockMs; }

// The instant the clock shows at the given wall-clock time: a held clock's
// instant, or the wall clock plus the offset, kept within the instants the
// clock can show (a running clock that reaches the last one stands there).
std::int64_t nowAt(const Json& scenario, std::int64_t wall) {
  const Json* clock = clockOf(scenario);
  if (clock != nullptr && clock->contains("heldAtMs")) return std::clamp(field(clock, "heldAtMs"), kFirstClockMs, kLastClockMs);
  const std::int64_t offset = field(clock, "offsetMs");
  if (offset > kLastClockMs - wall) return kLastClockMs;
  if (offset < kFirstClockMs - wall) return kFirstClockMs;
  return wall + offset;
}

std::string utcText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm broken{};
  char text[64] = "?";
  if (::gmtime_r(&seconds, &broken) != nullptr) {
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &broken);
    std::snprintf(text, sizeof text, "%s.%03d UTC", day, static_cast<int>(ms % 1000));
  }
  return text;
}

std::string instantText(std::int64_t ms) { return utcText(ms) + " (" + std::to_string(ms) + " ms)"; }

std::string rangeText() {
  return "from " + instantText(kFirstClockMs) + " to " + instantText(kLastClockMs);
}

}  // namespace

std::string clockProblem(const Json& clock) {
  for (auto& [key, value] : clock.items())
    if (key != "offsetMs" && key != "heldAtMs")
      return "unknown field \"" + key + "\": a running clock has \"offsetMs\" (milliseconds added to "
             "the wall clock), a held one \"heldAtMs\" (the instant it stands at, in milliseconds since 1970)";
  const bool running = clock.contains("offsetMs"), held = clock.contains("heldAtMs");
  if (running && !clock["offsetMs"].is_number_integer()) return "\"offsetMs\" must be a whole number of milliseconds";
  if (held && (!clock["heldAtMs"].is_number_integer() || !inRange(wholeMs(clock["heldAtMs"]))))
    return "\"heldAtMs\" must be a whole number of milliseconds since 1970, " + rangeText();
  if (running && held) return "give \"offsetMs\" for a running clock or \"heldAtMs\" for a held one, not both";
  if (running) {
    // A running clock that has passed the last instant stands at it; one
    // that the wall clock puts before 1970, or an offset no clock in range
    // can have, is refused. Both bounds are differences, so nothing overflows.
    const std::int64_t wall = wallMs(), offset = wholeMs(clock["offsetMs"]);
    if (offset < kFirstClockMs - wall || offset > kLastClockMs)
      return "\"offsetMs\" " + std::to_string(offset) + " puts the clock outside the instants it can show, " +
             rangeText() + "; with the wall clock as it is, the offset must lie between " +
             std::to_string(kFirstClockMs - wall) + " and " + std::to_string(kLastClockMs);
  }
  return "";
}

bool clockHeld(const Json& scenario) {
  const Json* clock = clockOf(scenario);
  return clock != nullptr && clock->contains("heldAtMs");
}

std::int64_t simulatedNowMs(const Json& scenario) { return nowAt(scenario, wallMs()); }

void holdClock(Json& scenario) {
  if (clockHeld(scenario)) return;
  scenario["clock"] = Json{{"heldAtMs", simulatedNowMs(scenario)}};
}

void runClock(Json& scenario) {
  if (!clockHeld(scenario)) return;
  const std::int64_t wall = wallMs();
  scenario["clock"] = Json{{"offsetMs", nowAt(scenario, wall) - wall}};
}

void advanceClock(Json& scenario, std::int64_t milliseconds) {
  const std::int64_t wall = wallMs(), now = nowAt(scenario, wall);
  // Compared as differences from an instant in range, so nothing overflows.
  if (milliseconds > kLastClockMs - now)
    throw ScenarioError("the clock cannot be advanced by " + std::to_string(milliseconds) + " ms: from " +
                        instantText(now) + " that passes " + instantText(kLastClockMs) +
                        ", the last instant it can show");
  if (milliseconds < kFirstClockMs - now)
    throw ScenarioError("the clock cannot be moved by " + std::to_string(milliseconds) + " ms from " +
                        instantText(now) + ": it can show only the instants " + rangeText());
  const std::int64_t to = now + milliseconds;
  scenario["clock"] = clockHeld(scenario) ? Json{{"heldAtMs", to}} : Json{{"offsetMs", to - wall}};
}

std::string describeClock(const Json& scenario) {
  const std::int64_t now = simulatedNowMs(scenario);
  const std::string at = instantText(now);
  if (clockHeld(scenario)) return "held at " + at;
  return "running at " + at + ", the wall clock plus " + std::to_string(field(clockOf(scenario), "offsetMs")) + " ms";
}

}  // namespace kvsim
