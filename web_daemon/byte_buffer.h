// The owning byte buffer of raw requests, uploaded files and binary bodies.
#pragma once

#include <cstdint>
#include <vector>

class ByteBuffer {
public:
  ByteBuffer() = default;

  // 0 appended; 1 nothing to append (n of 0 or less); 2 no memory (unchanged).
  int append(const void* bytes, int32_t n);
  // Empties the buffer; 0.
  int clear();

  // The contents, or null while empty.
  const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }

private:
  std::vector<uint8_t> bytes_;
};
