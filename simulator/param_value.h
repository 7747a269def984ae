// Conversion between a parameter's value as a scenario keeps it (a number, a
// text, or {"hex": "..."}) and its wire bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "param_tables.h"

namespace kvsim {

// Wire bytes of a value, size bytes long; false with a reason when the value
// does not have the kind or does not fit.
bool encodeValue(const Json& value, ValueKind kind, std::size_t size, std::vector<std::uint8_t>& out,
                 std::string& why);
// The scenario form of wire bytes of the kind.
Json decodeValue(std::span<const std::uint8_t> bytes, ValueKind kind);

// A number given as a JSON number or as a text ("0x108", "264"); false when it is neither.
bool readNumber(const Json& value, std::uint64_t& out);

}  // namespace kvsim
