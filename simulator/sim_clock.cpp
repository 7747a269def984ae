#include "sim_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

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

}  // namespace

bool clockHeld(const Json& scenario) {
  const Json* clock = clockOf(scenario);
  return clock != nullptr && clock->contains("heldAtMs");
}

std::int64_t simulatedNowMs(const Json& scenario) {
  const Json* clock = clockOf(scenario);
  if (clock != nullptr && clock->contains("heldAtMs")) return clock->value("heldAtMs", std::int64_t{0});
  return wallMs() + (clock != nullptr ? clock->value("offsetMs", std::int64_t{0}) : 0);
}

void holdClock(Json& scenario) {
  if (clockHeld(scenario)) return;
  scenario["clock"] = Json{{"heldAtMs", simulatedNowMs(scenario)}};
}

void runClock(Json& scenario) {
  if (!clockHeld(scenario)) return;
  scenario["clock"] = Json{{"offsetMs", simulatedNowMs(scenario) - wallMs()}};
}

void advanceClock(Json& scenario, std::int64_t milliseconds) {
  const bool held = clockHeld(scenario);
  const char* key = held ? "heldAtMs" : "offsetMs";
  const Json* clock = clockOf(scenario);
  const std::int64_t value = clock != nullptr ? clock->value(key, std::int64_t{0}) : 0;
  scenario["clock"] = Json{{key, value + milliseconds}};
}

std::string describeClock(const Json& scenario) {
  const std::int64_t now = simulatedNowMs(scenario);
  const std::string at = utcText(now) + " (" + std::to_string(now) + " ms)";
  if (clockHeld(scenario)) return "held at " + at;
  const Json* clock = clockOf(scenario);
  return "running at " + at + ", the wall clock plus " +
         std::to_string(clock != nullptr ? clock->value("offsetMs", std::int64_t{0}) : 0) + " ms";
}

}  // namespace kvsim
