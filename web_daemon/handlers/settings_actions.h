// Helpers shared by the controller settings and scheduling handlers.
#pragma once

#include <cstdint>
#include <string>

#include "kvapi/kvapi.h"

class Settings;

namespace settings_actions {


// A decimal number read the C way (leading blanks, one sign, the digits up
// to the first other character; no digit gives 0), held to the range of
// long long instead of overflowing.
long long decimal(const char* text);
// The same, held to the range of int32_t.
int32_t decimalInt(const char* text);

// The library's last error, composed in the configured language.
std::string lastErrorText(const Settings& settings);

// The id of top-level unit `unit` of the controller numbered `controller`;
// a unit number outside 0-31 is refused by the id builder (API error 9), as
// is a controller number above 15. 0 or -1.
int makeUnitId(uint8_t controller, long long unit, ObjectId& id);

}  // namespace settings_actions
