// The growable text in which pages, scripts, mails and response headers are
// built: always NUL-terminated, never without a block.
#pragma once

#include <cstdint>
#include <memory>

class StringBuilder {
public:
  StringBuilder();
  ~StringBuilder() = default;
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;

  // Frees the text and starts again with "".
  void clear();
  // Appends a NUL-terminated text; null or "" changes nothing.
  StringBuilder& append(const char* text);
  // Appends the decimal form of the value as "%d" writes it.
  StringBuilder& appendInt(int32_t value);
  // Cuts the text back to its first length characters (a longer or
  // negative length changes nothing).
  void truncate(int32_t length);

  const char* c_str() const { return data_.get(); }
  int32_t length() const { return length_; }

private:
  // Makes room for n more characters (the block holds length + n + 1 bytes).
  void grow(int32_t n);

  std::unique_ptr<char[]> data_;
  int32_t length_ = 0;
};
