// The one exception type of the update tool and its object model: a numbered
// catalogue text or a free text (most often the library's last-error text).
// It deliberately does not derive from std::exception, so every handler
// names it explicitly.
#pragma once

#include <cstdint>
#include <string>

class KV_Exception {
public:
  KV_Exception();
  // The catalogue text of the code, formatted "Error: (VAVUZARE:NNN) text".
  explicit KV_Exception(int code);
  // A null text gives "Invalid Error Message.", an empty one "An Unknown
  // Error Occurred.".
  explicit KV_Exception(const char* text);
  explicit KV_Exception(const std::string& text);
  KV_Exception(const std::string& text, const std::string& text2, const std::string& text3, int number);
  KV_Exception(const KV_Exception& other) = default;
  KV_Exception& operator=(const KV_Exception& other) = default;
  virtual ~KV_Exception() = default;

  // Puts one more line end in front of the stored message and returns a copy
  // of the result: every report starts on a fresh line.
  std::string getMessage();

private:
  std::string message;
  std::string text2;
  std::string text3;
  int32_t number = 0;
  int32_t code = 0;
};
