// The library's message catalogue: (message type, id) -> display text.
//
// A text comes from a translation file in a message directory when a language
// other than English is asked for and the file holds it, else from the
// built-in tables. Every text except the user-interface texts (type 19) comes
// back behind the prefix "(0x%02X:0x%04X): " with the type and the id.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "messages/builtin_tables.h"

namespace kv {

class ApiMessages {
public:
  static constexpr uint32_t kHighestType = 19;
  static constexpr std::size_t kRingSize = 10;
  // Translation file lines are read into a buffer of this size (at most 1023
  // characters per line; a longer line is read as several lines).
  static constexpr std::size_t kLineBufferSize = 1024;
  // The translation file path ("<directory>/<prefix><code>") must fit in
  // this many bytes with its NUL; a longer path gives no file text.
  static constexpr std::size_t kPathBufferSize = 140;
  static constexpr uint8_t kLanguageCount = 8;

  ApiMessages();
  ~ApiMessages();
  ApiMessages(const ApiMessages&) = delete;
  ApiMessages& operator=(const ApiMessages&) = delete;

  // The process-wide catalogue, built on first use (safe during the static
  // initialisation of other files) and destroyed at process exit.
  static ApiMessages& instance();

  // The formatted text of (type, id), or "" when there is none. The text
  // belongs to this object: it stays valid until nine further lookups on this
  // object have found a text, so callers copy it at once. Callers without a
  // language pass "" as directory and 0 as language. Safe to call from
  // several threads; a lookup waits while another one runs on this object.
  const char* getText(uint32_t type, uint32_t id, const char* directory, uint8_t language);

  // The built-in (English) text of (type, id) without prefix, "" when none.
  static const char* findBuiltIn(uint32_t type, uint32_t id);

  // The text of (type, id) from the translation file of the language in the
  // directory, without prefix, written into the buffer; the result points at
  // the buffer and is "" when the file has no text for the pair (or cannot be
  // read, or the language has no file).
  static char* findInFile(std::span<char, kLineBufferSize> buffer, uint32_t type, uint32_t id,
                          const char* directory, uint8_t language);

  // The code of a language number ("en", "de", ...); nullptr above 7.
  static const char* languageCode(uint8_t language);
  // The translation file name prefix of a type; nullptr for types never read
  // from a file.
  static const char* filePrefix(uint32_t type);
  // The built-in table of a type; nullptr for types without one.
  static const MessageEntry* builtInTable(uint32_t type);

  // Read-only views of the state, for checks.
  uint8_t ringPosition() const { return ringPosition_; }
  bool isBusy() const { return busy_.load(std::memory_order_acquire) != 0; }

private:
  class Hold;

  std::atomic<uint8_t> busy_{0};  // 1 while a lookup runs on this object
  std::array<std::unique_ptr<char[]>, kRingSize> ring_;  // texts made by earlier lookups
  uint8_t ringPosition_ = 0;      // the slot the next lookup uses, 0-9
};

}  // namespace kv
