// kv_lookup_message: the catalogue text of an error-source value, copied into
// the caller's buffer.
#include <cstring>

#include "kvapi/kvapi.h"
#include "messages/api_messages.h"

extern "C" void kv_lookup_message(uint64_t errorSource, char* text, uint32_t textSize) {
  if (text == nullptr || textSize == 0) return;
  text[0] = '\0';
  try {
    uint32_t type = 0;
    uint32_t id = 0;
    kv_split_error_source(errorSource, &type, &id);
    // A temporary catalogue: its ring text is freed when it goes, so the text
    // is copied out before that.
    kv::ApiMessages messages;
    const char* found = messages.getText(type, id, "", 0);
    std::size_t n = std::strlen(found);
    if (n >= textSize) n = textSize - 1;
    std::memcpy(text, found, n);
    text[n] = '\0';
  } catch (...) {
    text[0] = '\0';
  }
}
