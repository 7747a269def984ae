/*
 * Three escapers copy text byte by byte until the first NUL or size bytes, or return "" for a null
 * text. Each replaces only the bytes that could change meaning in the place the result goes: HTML
 * text, a script string literal or a URL component.
 */
#include "pages/html_text.h"

#include <cstdio>

// Example: a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
std::string html_text(const char* text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && i < size && text[i] != '\0'; ++i) {
    switch (text[i]) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += text[i];
    }
  }
  return out;
}

std::string script_string(const char* text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && i < size && text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end a line in older script engines.
    if (c == 0xE2 && i + 2 < size && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes of the line separator already written as one escape.
      i += 2;
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string url_component(const char* text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && i < size && text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes above 0x7F are escaped one by one, so the UTF-8 pair C3 A9 becomes %C3%A9, and a space
    // becomes %20.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // Four bytes hold "%XX" plus the NUL.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}
