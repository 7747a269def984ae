/*
 * Builds the tool's one exception from a catalogue code, a C text, a string, or three texts and a
 * number. The code form looks its text up in the process-wide catalogue once, at construction.
 */
#include "frontend/kv_exception.h"

#include "frontend/message_catalog.h"

KV_Exception::KV_Exception() = default;

KV_Exception::KV_Exception(int code) : code(code) {
  message = messageCatalogInstance()->formatError(code);
}

KV_Exception::KV_Exception(const char* text) {
  if (text == nullptr)
    message = "Invalid Error Message.";
  else if (*text == '\0')
    message = "An Unknown Error Occurred.";
  else
    message = text;
}

KV_Exception::KV_Exception(const std::string& text) : message(text) {}

KV_Exception::KV_Exception(const std::string& text, const std::string& text2, const std::string& text3, int number)
    : message(text), text2(text2), text3(text3), number(number) {}

std::string KV_Exception::getMessage() {
  message.insert(0, "\n");
  return message;
}
