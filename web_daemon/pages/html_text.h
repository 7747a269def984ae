// Text from a controller, a request or an uploaded file, made safe inside
// HTML text and attribute values.
#pragma once

#include <cstddef>
#include <string>

// The text up to its first NUL or its first size characters, with < > & " '
// written as entities; a null text gives "".
std::string html_text(const char* text, std::size_t size = static_cast<std::size_t>(-1));
inline std::string html_text(const std::string& text) { return html_text(text.c_str(), text.size()); }
