// The library's message catalogue: (message type, id) -> display text.
#pragma once

#include <cstdint>

namespace kv {

class ApiMessages {
public:
  ApiMessages();
  ~ApiMessages();
  ApiMessages(const ApiMessages&) = delete;
  ApiMessages& operator=(const ApiMessages&) = delete;

  // The process-wide catalogue.
  static ApiMessages& instance();

  // The formatted text of (type, id), or "" when there is none. The text
  // belongs to this object and stays valid for nine further lookups.
  const char* getText(uint32_t type, uint32_t id, const char* directory, uint8_t language);
};

}  // namespace kv
