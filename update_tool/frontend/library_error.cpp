/*
 * Reads the controller library's last-error record into a string and throws it as a KV_Exception.
 */
#include "frontend/library_error.h"

#include <cstring>

#include "frontend/kv_exception.h"
#include "kvapi/kvapi.h"

std::string lastErrorText() {
  ApiError record;
  std::memset(&record, 0, sizeof record);
  kv_get_last_error(&record);
  // strnlen stops at the field's size, so a record without a terminator still gives a bounded
  // string.
  return std::string(record.text, strnlen(record.text, sizeof record.text));
}

void throwLastError() {
  const std::string text = lastErrorText();
  throw KV_Exception(text.c_str());
}
