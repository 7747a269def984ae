// The JSON type of scenarios: key order is kept so that a scenario written
// back reads like the one its author wrote.
#pragma once

#include <nlohmann/json.hpp>

namespace kvsim {
using Json = nlohmann::ordered_json;
}
