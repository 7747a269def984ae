/*
 * Appends copies of caller bytes to a vector, capping the total at the int32_t maximum so size()
 * always fits, and releases the storage on clear.
 */
#include "byte_buffer.h"

#include <limits>
#include <new>

int ByteBuffer::append(const void* bytes, int32_t n) {
  if (n <= 0 || bytes == nullptr) return 1;
  if (static_cast<int64_t>(bytes_.size()) + n > std::numeric_limits<int32_t>::max()) return 2;
  try {
    const auto* p = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + n);
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

int ByteBuffer::clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  return 0;
}
