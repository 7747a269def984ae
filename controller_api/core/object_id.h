// Helpers for building and reading ObjectId bytes inside the library.
#pragma once

#include <cstdint>
#include <cstring>

#include "kvapi/kvapi.h"

static_assert(sizeof(ObjectId) == 8, "ObjectId is 8 bytes");
static_assert(sizeof(ObjectIdList16) == 132, "16-entry list is 132 bytes");
static_assert(sizeof(ObjectIdList32) == 260, "32-entry list is 260 bytes");
static_assert(sizeof(ObjectIdList128) == 1028, "128-entry list is 1028 bytes");

namespace kv {

constexpr uint8_t kNone = 0xFF;
constexpr int kMaxControllers = 16;

inline ObjectId blankId() {
  ObjectId id;
  std::memset(id.bytes, 0xFF, sizeof id.bytes);
  return id;
}

inline uint8_t kindOf(const ObjectId& id) { return id.bytes[0]; }
inline uint8_t controllerOf(const ObjectId& id) { return id.bytes[1]; }
// True when the id's controller byte names one of the 16 controller slots.
inline bool hasValidSlot(const ObjectId& id) { return id.bytes[1] < kMaxControllers; }

template <typename List>
void clearList(List& list) {
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
}

}  // namespace kv
