// Interim catalogue: no built-in texts yet, so every lookup gives the empty
// text and callers use their "message not found" lines.
#include "messages/api_messages.h"

namespace kv {

ApiMessages::ApiMessages() = default;
ApiMessages::~ApiMessages() = default;

ApiMessages& ApiMessages::instance() {
  static ApiMessages messages;
  return messages;
}

const char* ApiMessages::getText(uint32_t, uint32_t, const char*, uint8_t) { return ""; }

}  // namespace kv
