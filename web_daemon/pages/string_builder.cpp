/*
 * Holds the text in one heap block sized to its length plus the terminator. Each append allocates
 * a fresh block, copies the old text into it and writes the new text after it, so every append
 * copies all the text so far. The constructor and clear both start from a one-byte block that
 * holds only the NUL.
 */
#include "pages/string_builder.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

StringBuilder::StringBuilder() : data_(std::make_unique<char[]>(1)) {}

void StringBuilder::clear() {
  data_ = std::make_unique<char[]>(1);
  length_ = 0;
}

void StringBuilder::grow(int32_t n) {
  auto block = std::make_unique<char[]>(static_cast<std::size_t>(length_) + static_cast<std::size_t>(n) + 1);
  // The terminator is copied too, so the block stays a valid string until append writes over it.
  std::memcpy(block.get(), data_.get(), static_cast<std::size_t>(length_) + 1);
  data_ = std::move(block);
  length_ += n;
}

StringBuilder& StringBuilder::append(const char* text) {
  if (text == nullptr || *text == '\0') return *this;
  const std::size_t n = std::strlen(text);
  // A text that would overflow the 32-bit length is refused as if it could not be allocated.
  if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - 1 - length_)) throw std::bad_alloc();
  const int32_t old = length_;
  grow(static_cast<int32_t>(n));
  std::memcpy(data_.get() + old, text, n + 1);
  return *this;
}

StringBuilder& StringBuilder::appendInt(int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return append(buffer);
}

void StringBuilder::truncate(int32_t length) {
  if (length < 0 || length >= length_) return;
  data_[static_cast<std::size_t>(length)] = '\0';
  length_ = length;
}
