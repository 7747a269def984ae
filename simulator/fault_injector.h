// Faults a scenario injects: each is matched against a request and, when it
// has a "times" count, used up one match at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "json.h"

namespace kvsim {

struct FaultQuery {
  std::string controller;
  std::string driver;
  std::string path;
  std::optional<std::uint32_t> request;  // control code or command class
  std::optional<std::uint8_t> opcode;
  std::optional<std::uint16_t> table;    // without bit 15
  std::optional<std::uint16_t> param;
};

// The first fault of one of the kinds that matches the query and is not
// spent, counted as used; nullopt when none.
std::optional<Json> takeFault(Json& scenario, std::initializer_list<const char*> kinds, const FaultQuery& query);

}  // namespace kvsim
