/*
 * Implements the query lookups declared in the header and the typed query getters of
 * PageController. get_query_value finds the first occurrence of a key anywhere in the text and
 * copies the value that follows it. intParam builds on it by trying a "&" key, then an optional
 * "?" key, and converting the value like atoi. Each getter then only fixes its keys, its buffer
 * size and its fallback. The controller argument of the helpers is never read.
 */
#include "dispatch/query_parameters.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dispatch/page_controller.h"

char* get_query_value(const PageController* /*controller*/, const char* text, const char* key, char* buffer,
                      std::size_t size) {
  if (text == nullptr || key == nullptr || buffer == nullptr || size == 0) return nullptr;
  // The key is matched as a plain substring, so the first occurrence anywhere in the text counts,
  // whether or not a parameter starts there.
  const char* at = std::strstr(text, key);
  if (at == nullptr) return nullptr;
  const char* value = at + std::strlen(key);
  std::size_t n = 0;
  while (n < size && value[n] != '\0' && value[n] != '&' && value[n] != '\r' && value[n] != '\n') {
    buffer[n] = value[n];
    ++n;
  }
  // A value as long as the buffer loses its last character to the terminator.
  buffer[n < size ? n : size - 1] = '\0';
  return buffer;
}

char* url_decode(const PageController* /*controller*/, char* text) {
  if (text == nullptr) return text;
  // Blanks first, then the escapes: a "+" that arrived as %2B stays a "+",
  // so that every text a page script encodes comes back exactly.
  for (char* p = text; *p != '\0'; ++p)
    if (*p == '+') *p = ' ';
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    if (in[0] == '%' && std::isxdigit(static_cast<unsigned char>(in[1])) &&
        std::isxdigit(static_cast<unsigned char>(in[2]))) {
      const char hex[3] = {in[1], in[2], '\0'};
      const auto byte = static_cast<char>(std::strtol(hex, nullptr, 16));
      // A "%00" escape is consumed and dropped, so the decoded text never gets a terminator in its
      // middle.
      if (byte != '\0') *out++ = byte;
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return text;
}

namespace {

// The first of the keys found, converted like atoi; fallback when none is.
int intParam(const PageController* c, const char* url, const char* first, const char* second, std::size_t size,
             int fallback) {
  char buffer[16] = {};
  // The size is capped at 16 so the copy stays inside the local buffer. With size 8 a value keeps
  // at most 7 characters, so "&c=123456789" yields 1234567.
  if (size > sizeof buffer) size = sizeof buffer;
  // atoi gives 0 for a non-numeric value, so "&c=x" yields 0 rather than the fallback.
  if (get_query_value(c, url, first, buffer, size) != nullptr) return std::atoi(buffer);
  if (second != nullptr && get_query_value(c, url, second, buffer, size) != nullptr) return std::atoi(buffer);
  return fallback;
}

}  // namespace

// For "/page1_0.html?c=2" no "&c=" is found and "?c=" gives 2. Without either key the first
// controller, 0, is selected.
int PageController::getControllerParam(const char* url) const { return intParam(this, url, "&c=", "?c=", 8, 0); }
int PageController::getUnitParam(const char* url) const { return intParam(this, url, "&u=", "?u=", 8, -2); }
int PageController::getDriveParam(const char* url) const { return intParam(this, url, "&d=", nullptr, 8, -1); }
int PageController::getPhyParam(const char* url) const { return intParam(this, url, "&y=", nullptr, 8, -1); }
int PageController::getEnclosureParam(const char* url) const { return intParam(this, url, "&e=", "?e=", 8, 0); }
int PageController::getSlotParam(const char* url) const { return intParam(this, url, "&slot=", "?slot=", 10, -1); }
int PageController::getFanParam(const char* url) const { return intParam(this, url, "&f=", "?f=", 8, 0); }
int PageController::getPowerSupplyParam(const char* url) const { return intParam(this, url, "&ps=", "?ps=", 8, 0); }
int PageController::getAvailListSortParam(const char* url) const {
  const int value = intParam(this, url, "&AvailListSort=", "?AvailListSort=", 8, 1);
  // A zero, negative or non-numeric value also ends up as 1.
  return value <= 0 ? 1 : value;
}
