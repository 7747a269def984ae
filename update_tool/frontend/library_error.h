// Failures of the controller API library as the object model reports them.
#pragma once

#include <string>

// The composed text of the library's last-error record.
std::string lastErrorText();
// Throws a KV_Exception carrying the library's last-error text (an empty
// record gives the exception's fixed text for an empty message).
[[noreturn]] void throwLastError();
