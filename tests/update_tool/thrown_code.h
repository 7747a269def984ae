// The catalogue code of the tool's exceptions, for tests that check which
// error a call throws.
#pragma once

#include <string>

#include "frontend/kv_exception.h"

namespace modeltest {

// The catalogue code in an exception's message, -1 for a free text.
inline int codeOf(KV_Exception& e) {
  const std::string m = e.getMessage();
  const std::size_t at = m.find("(VAVUZARE:");
  return at == std::string::npos ? -1 : std::stoi(m.substr(at + 10, 3));
}

// The catalogue code a call throws, 0 when it does not throw, -1 for a free
// text (whose message goes to *text when given).
template <typename F>
int thrownCode(F&& call, std::string* text = nullptr) {
  try {
    call();
  } catch (KV_Exception& e) {
    if (text) *text = e.getMessage();
    return codeOf(e);
  }
  return 0;
}

}  // namespace modeltest
