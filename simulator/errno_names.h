// errno values by name, for scenarios ("EBUSY") and the request log.
#pragma once

#include <string>

namespace kvsim {

// The errno value of a name such as "EBUSY"; 0 when the name is unknown.
int errnoByName(const std::string& name);
// The name of an errno value ("EBUSY"), or its number as text.
std::string errnoName(int value);

}  // namespace kvsim
