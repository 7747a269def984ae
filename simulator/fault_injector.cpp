/*
 * Picks the fault a scenario fires for a request. takeFault walks the scenario's "faults" array in
 * order and returns the first fault of a wanted kind whose fields match the query. It counts down
 * that fault's "after" or "times" inside the scenario itself, so later calls see the change.
 */
#include "fault_injector.h"

#include "param_value.h"

namespace kvsim {
namespace {

bool textMatches(const Json& fault, const char* key, const std::string& actual) {
  auto it = fault.find(key);
  // A key the fault lacks matches anything; a key it has must be a string equal to the query's
  // text.
  return it == fault.end() || (it->is_string() && it->get<std::string>() == actual);
}

template <typename T>
bool numberMatches(const Json& fault, const char* key, const std::optional<T>& actual) {
  auto it = fault.find(key);
  if (it == fault.end()) return true;
  std::uint64_t wanted = 0;
  // A number the fault names never matches a query that has no value for it.
  return actual.has_value() && readNumber(*it, wanted) && wanted == static_cast<std::uint64_t>(*actual);
}

bool matches(const Json& fault, const FaultQuery& q) {
  if (!textMatches(fault, "controller", q.controller) || !textMatches(fault, "driver", q.driver) ||
      !textMatches(fault, "path", q.path) || !numberMatches(fault, "request", q.request))
    return false;
  auto match = fault.find("match");
  if (match == fault.end()) return true;
  return numberMatches(*match, "request", q.request) && numberMatches(*match, "opcode", q.opcode) &&
         numberMatches(*match, "table", q.table) && numberMatches(*match, "param", q.param);
}

}  // namespace

std::optional<Json> takeFault(Json& scenario, std::initializer_list<const char*> kinds, const FaultQuery& query) {
  auto list = scenario.find("faults");
  if (list == scenario.end() || !list->is_array()) return std::nullopt;
  for (Json& fault : *list) {
    std::string kind = fault.value("kind", std::string());
    bool wanted = false;
    for (const char* k : kinds) wanted = wanted || kind == k;
    if (!wanted || !matches(fault, query)) continue;
    // "after": matching requests that pass before the fault starts to fire.
    auto after = fault.find("after");
    // With "after": 2, the first two matches count it down to 0 and the search goes on to later
    // faults; the third match fires.
    if (after != fault.end() && after->is_number_integer() && after->get<std::int64_t>() > 0) {
      *after = after->get<std::int64_t>() - 1;
      continue;
    }
    auto times = fault.find("times");
    if (times != fault.end()) {
      std::int64_t left = times->get<std::int64_t>();
      // A "times" of 0 or less is spent, while a fault without "times" fires on every match.
      if (left <= 0) continue;
      *times = left - 1;
    }
    return fault;
  }
  return std::nullopt;
}

}  // namespace kvsim
