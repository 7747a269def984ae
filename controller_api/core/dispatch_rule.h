// The vocabulary of the dispatch table: which implementation serves each
// family code, which object kinds an operation accepts, and which id decides
// the family.
#pragma once

#include <cstdint>

#include "kvapi/kvapi.h"

namespace kv::dispatch {

// What one family column of a rule does.
enum class Impl : uint8_t {
  Untouched,  // result -1, the last-error record left exactly as it was
  Refused,    // API code 2 "Feature not supported"
  Tolva,      // the older-series implementation
  Nessa,      // NessaFamily
  Vantor,     // NessaFamilyVantor (families 6 and 8)
  Yelva,      // NessaFamilyYelva (family 8)
  Latest,     // NessaFamilyLatest (family 9)
};

// The family codes that have a column, in column order.
inline constexpr ControllerFamily kColumnFamilies[5] = {KV_FAMILY_TOLVA, KV_FAMILY_NESSA, KV_FAMILY_VANTOR,
                                                        KV_FAMILY_YELVA, KV_FAMILY_LATEST};

constexpr int columnOf(ControllerFamily family) {
  for (int i = 0; i < 5; ++i)
    if (kColumnFamilies[i] == family) return i;
  return -1;
}

// The family columns of an operation. Codes without a column (-1, and any
// other value) are Untouched, or Refused when refuseUnlisted is set.
struct Shape {
  Impl columns[5];
  bool refuseUnlisted = false;

  constexpr Impl column(ControllerFamily family) const {
    const int c = columnOf(family);
    if (c < 0) return refuseUnlisted ? Impl::Refused : Impl::Untouched;
    return columns[c];
  }
  constexpr bool uses(Impl impl) const {
    for (Impl c : columns)
      if (c == impl) return true;
    return false;
  }
  // The same shape with one family's column replaced: used while a family's
  // implementation of an operation is not built yet (Refused), and by
  // operations whose columns differ from their shape in one place.
  constexpr Shape with(ControllerFamily family, Impl impl) const {
    Shape s = *this;
    const int c = columnOf(family);
    if (c >= 0) s.columns[c] = impl;
    return s;
  }
  constexpr Shape refusing(ControllerFamily family) const { return with(family, Impl::Refused); }
};

// The shapes of the plain operations; columns 3, 4, 6, 8, 9.
using I = Impl;
inline constexpr Shape kShape1{{I::Tolva, I::Nessa, I::Nessa, I::Nessa, I::Nessa}};
inline constexpr Shape kShape2{{I::Tolva, I::Nessa, I::Nessa, I::Nessa, I::Untouched}};
inline constexpr Shape kShape3{{I::Refused, I::Nessa, I::Nessa, I::Nessa, I::Nessa}};
inline constexpr Shape kShape4{{I::Refused, I::Nessa, I::Nessa, I::Nessa, I::Untouched}};
inline constexpr Shape kShape5{{I::Refused, I::Refused, I::Nessa, I::Nessa, I::Untouched}};
inline constexpr Shape kShape6{{I::Refused, I::Refused, I::Vantor, I::Vantor, I::Untouched}};
inline constexpr Shape kShape7{{I::Refused, I::Refused, I::Vantor, I::Vantor, I::Vantor}};
inline constexpr Shape kShape8{{I::Refused, I::Refused, I::Refused, I::Yelva, I::Untouched}};
inline constexpr Shape kShape9{{I::Refused, I::Refused, I::Refused, I::Nessa, I::Untouched}};
inline constexpr Shape kShape10{{I::Refused, I::Nessa, I::Refused, I::Refused, I::Untouched}};
inline constexpr Shape kShape11{{I::Refused, I::Refused, I::Refused, I::Refused, I::Latest}};
// The older-series-only operations refuse every other code, -1 included.
inline constexpr Shape kShape12{{I::Tolva, I::Refused, I::Refused, I::Refused, I::Refused}, true};

// The object kinds an operation accepts, checked on byte 0 of the id before
// the family is looked up. An empty set accepts every kind.
struct KindCheck {
  uint32_t accepted = 0;  // bit k set: kind k accepted
  int32_t apiCode = 0;    // recorded for any other kind

  constexpr bool accepts(uint8_t kind) const { return accepted == 0 || (kind < 32 && ((accepted >> kind) & 1u)); }
};

inline constexpr KindCheck kAnyKind{};
constexpr KindCheck kindIs(uint8_t kind, int32_t apiCode) { return KindCheck{1u << kind, apiCode}; }
// Kinds 2 to 9 and 13: the ids of units, drives and enclosure elements.
inline constexpr KindCheck kElementKinds{(0x3FCu) | (1u << 13), 119};

// Which id decides the family.
enum class Decider : uint8_t {
  Argument,                // the id argument (any kind; its controller byte decides)
  FirstListEntry,          // the first entry of an id list passed by value
  FirstDriveAsController,  // the first drive of a list, with byte 0 set to 1
  PointedId,               // the id a pointer argument points to
  EachController,          // each controller of the controller list
};

struct Rule {
  const char* name;
  Shape shape;
  KindCheck kind;
  Decider decider;
};

}  // namespace kv::dispatch
