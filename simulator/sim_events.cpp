/*
 * Keeps a controller's event log inside its JSON. postEvent appends an event numbered one past the
 * highest "seq" already there and trims the oldest entries so the log never exceeds
 * kEventLogLimit. dateEvents turns a scenario's relative "secondsAgo" into an absolute "time" on
 * the simulated clock.
 */
#include "sim_events.h"

#include <algorithm>

#include "param_value.h"

namespace kvsim {

Json& postEvent(Json& controller, std::int64_t timeMs, std::uint16_t code, std::uint8_t severity,
                const std::string& parameter) {
  Json& events = controller["events"];
  if (!events.is_array()) events = Json::array();
  // The next number comes from scanning for the highest seq rather than reading the last entry, so
  // order in the array does not matter; unreadable entries count as 0.
  std::uint64_t seq = 0;
  for (const Json& e : events) {
    std::uint64_t s = 0;
    if (e.is_object() && readNumber(e.value("seq", Json(0)), s)) seq = std::max(seq, s);
  }
  // Erasing size - limit + 1 leaves room for the new event: 256 entries lose one, and the push
  // makes 256 again.
  if (events.size() >= kEventLogLimit)
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events.size() - kEventLogLimit + 1));
  events.push_back(Json{{"seq", seq + 1},
                        {"time", std::max<std::int64_t>(0, timeMs / 1000)},
                        {"code", code},
                        {"severity", severity},
                        {"parameter", parameter},
                        {"message", ""}});
  return events.back();
}

void dateEvents(Json& scenario, std::int64_t nowMs) {
  auto controllers = scenario.find("controllers");
  if (controllers == scenario.end() || !controllers->is_array()) return;
  for (Json& c : *controllers) {
    auto events = c.find("events");
    if (events == c.end() || !events->is_array()) continue;
    for (Json& e : *events) {
      std::uint64_t ago = 0;
      if (!e.is_object() || !e.contains("secondsAgo") || !readNumber(e["secondsAgo"], ago)) continue;
      // With nowMs 100000 and secondsAgo 30, time becomes 70; removing the key keeps a second call
      // from dating the event again.
      e["time"] = std::max<std::int64_t>(0, nowMs / 1000 - static_cast<std::int64_t>(ago));
      e.erase("secondsAgo");
    }
  }
}

}  // namespace kvsim
