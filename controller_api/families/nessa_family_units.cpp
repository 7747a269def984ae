// Newer-family unit configuration and unit information: the unit tree read
// from the unit table, the walker that finds an id's entry in it, the type,
// status and percentage derived from it, and the unit table's parameters,
// subunit, parity, LUN and drive lists.
#include <algorithm>
#include <cstring>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/nessa_family.h"
#include "families/nessa_units.h"
#include "os/linux_os_layer.h"

namespace kv {

using namespace unit;

namespace {

// API codes recorded here.
constexpr int32_t kApiNotSupported = 2;
constexpr int32_t kApiInvalidUnitId = 9;
constexpr int32_t kApiPercentFailed = 17;
constexpr int32_t kApiCapacityFailed = 22;
constexpr int32_t kApiFailedUnitId = 34;
constexpr int32_t kApiPercentInvalidConfig = 55;
constexpr int32_t kApiInvalidStripeConfig = 60;
constexpr int32_t kApiNoUnit = 63;
constexpr int32_t kApiInitFailed = 76;
constexpr int32_t kApiInitInvalidConfig = 77;
constexpr int32_t kApiTaskFailed = 78;
constexpr int32_t kApiTaskInvalidConfig = 79;
constexpr int32_t kApiEccInvalidConfig = 82;
constexpr int32_t kApiNoLuns = 107;
constexpr int32_t kApiInvalidLun = 108;
constexpr int32_t kApiNotRebuilding = 112;
constexpr int32_t kApiBufferTooSmall = 116;
constexpr int32_t kApiInvalidArgument = 122;

// Parameter numbers passed as the param argument of getParam and setParam. kParamPresence is only
// read from kTableUnitSummary, while the rest are read from the unit's own table given by
// unitTable, so sharing a value with kParamMode does not make them collide.
constexpr uint16_t kParamPresence = 3;
constexpr uint16_t kParamMode = 3;
constexpr uint16_t kParamEntryCount = 9;
constexpr uint16_t kParamEntrySize = 10;
constexpr uint16_t kParamEntries = 11;
constexpr uint16_t kParamCapacity = 12;
constexpr uint16_t kParamCache = 13;
constexpr uint16_t kParamAutoVerify = 14;
constexpr uint16_t kParamIgnoreEcc = 15;
constexpr uint16_t kParamLunCount = 16;
constexpr uint16_t kParamName = 17;
constexpr uint16_t kParamSerial = 18;
constexpr uint16_t kParamCapacity1 = 19;
constexpr uint16_t kParamQueue = 20;
constexpr uint16_t kParamLunHeader = 24;
constexpr uint16_t kParamLuns = 25;

// Caps how many LUN entries getUnitLunList turns into ids, whatever count the controller reports.
constexpr int kMaxLunList = 64;
// For a top-level unit, getUnitDriveList scans from the unit's entry up to this entry index.
constexpr int kDriveScanEntries = 98;

// Every null output or input pointer in this file is reported through this, so callers see
// kApiInvalidArgument together with failApi's return value.
int refuseMissing() { return ApiError::failApi(kApiInvalidArgument); }

// A unit number that can name a unit table.
bool unitNumberValid(const ObjectId& id) { return id.bytes[4] < kMaxUnits; }

// ---- the walker ----

void walkerInit(UnitConfigWalker& w, uint8_t kind, uint8_t controller, const UnitConfiguration& block) {
  // Zeroing first leaves every stack slot and the cursor null. Setting top to kEmpty marks an
  // empty stack, which walkerStart turns into slot 0. end points one past the spare entry that
  // follows the kUnitConfigEntries entries read from the table.
  std::memset(&w, 0, sizeof w);
  w.path = blankId();
  w.path.bytes[0] = kind;
  w.path.bytes[1] = controller;
  w.top = UnitConfigWalker::kEmpty;
  w.end = block.entries + kUnitConfigEntries + 1;
}

// Byte 3 of the path is the current depth, and bytes 4 to 7 hold one index per level. So byte 3 +
// depth is the index at the current level; at depth 1 that is byte 4, the unit number.
uint8_t& depthRef(UnitConfigWalker& w) { return w.path.bytes[3]; }

// Advances the current level's index. A byte left at 0xFF, as walkerAscend leaves it, wraps to 0,
// so the first child of a level gets index 0 and its siblings 1, 2 and so on.
void bumpPathByte(UnitConfigWalker& w) {
  uint8_t& b = w.path.bytes[3 + depthRef(w)];
  b = b == 0xFF ? 0 : static_cast<uint8_t>(b + 1);
}

// Pushes the block's first entry as the root at depth 1, with the unit number in byte 4. top goes
// from kEmpty to 0; a full stack returns false and leaves the cursor untouched.
bool walkerStart(UnitConfigWalker& w, const UnitDescriptor* first, uint8_t unitNumber) {
  w.top = w.top == UnitConfigWalker::kEmpty ? 0 : w.top + 1;
  if (w.top >= UnitConfigWalker::kStackSize) return false;
  w.stack[w.top] = first;
  w.cursor = first;
  depthRef(w) = 1;
  w.path.bytes[4] = unitNumber;
  return true;
}

// False when the tree is deeper than the stack or the id's four path bytes hold.
bool walkerDescend(UnitConfigWalker& w, const UnitDescriptor* entry) {
  // The new top and depth are computed before anything changes, so a refused descent leaves the
  // walker as it was. A depth byte of 0xFF wraps to 0 and is refused, and so is depth 5, because
  // path bytes 4 to 7 can name only four levels.
  const int32_t top = w.top == UnitConfigWalker::kEmpty ? 0 : w.top + 1;
  const uint8_t depth = depthRef(w) == 0xFF ? 0 : static_cast<uint8_t>(depthRef(w) + 1);
  if (top >= UnitConfigWalker::kStackSize || depth > 4 || depth == 0) return false;
  w.top = top;
  w.stack[top] = entry;
  depthRef(w) = depth;
  bumpPathByte(w);
  return true;
}

// A sibling sits at the same level, so it replaces the top slot instead of being pushed. Only the
// current level's index moves: at depth 2, byte 5 goes from 0 to 1 for the second child.
void walkerNextSibling(UnitConfigWalker& w, const UnitDescriptor* entry) {
  w.stack[w.top] = entry;
  bumpPathByte(w);
}

// Pops one slot; popping slot 0 returns the stack to kEmpty. The abandoned level's index is reset
// to 0xFF so a later descent restarts it at 0. Depth 1 is never lowered, so byte 4 keeps the unit
// number.
void walkerAscend(UnitConfigWalker& w) {
  if (w.top == UnitConfigWalker::kEmpty) return;
  w.stack[w.top] = nullptr;
  w.top = w.top == 0 ? UnitConfigWalker::kEmpty : w.top - 1;
  if (depthRef(w) != 1 && depthRef(w) >= 1 && depthRef(w) <= 4) {
    w.path.bytes[3 + depthRef(w)] = 0xFF;
    depthRef(w) = static_cast<uint8_t>(depthRef(w) - 1);
  }
}

// Kind byte 0 and byte 2 are not compared; only controller, depth and the depth's path bytes are.
// For example, a target of depth 2 with bytes 4 and 5 equal to 0 and 1 matches while the walker
// stands on unit 0's second child.
bool pathMatches(const UnitConfigWalker& w, const ObjectId& target) {
  if (w.path.bytes[1] != target.bytes[1] || w.path.bytes[3] != target.bytes[3]) return false;
  const uint8_t depth = target.bytes[3];
  if (depth < 1 || depth > 4) return false;
  for (uint8_t i = 0; i < depth; ++i)
    if (w.path.bytes[4 + i] != target.bytes[4 + i]) return false;
  return true;
}

// The recursive search: kind 2 by path, kind 3 by port. Stops at the first
// empty entry; an entry past the block or a tree deeper than the id can
// name ends the search without a match.
int searchConfiguration(const ObjectId& target, UnitConfigWalker& w, const UnitDescriptor** out, bool& found) {
  // e is the entry the walker's path currently names. A drive id matches a leaf entry (no
  // children) on the same controller whose member byte equals the id's byte 2. Any other kind sets
  // found so the whole recursion stops, and reports kApiFailedUnitId.
  const UnitDescriptor* e = w.stack[w.top];
  if (target.bytes[0] == KV_KIND_UNIT) {
    if (pathMatches(w, target)) {
      found = true;
      *out = e;
      return 0;
    }
  } else if (target.bytes[0] == KV_KIND_DRIVE) {
    if (w.path.bytes[1] == target.bytes[1] && e->childCount == 0 && e->member == target.bytes[2]) {
      found = true;
      *out = e;
      return 0;
    }
  } else {
    found = true;
    return ApiError::failApi(kApiFailedUnitId);
  }
  // found is set on an empty entry too, so every enclosing loop stops. With *out set to null,
  // searchFromStart reports -1.
  if (e->type == kEmpty) {
    found = true;
    *out = nullptr;
    return -1;
  }
  // Entries are laid out in preorder. The cursor is shared across the recursion, so after a
  // child's subtree returns it rests on that subtree's last entry, and the next increment reaches
  // the following sibling. rc stays -1 for an entry without children.
  int rc = -1;
  for (int j = 0; j < e->childCount && !found; ++j) {
    ++w.cursor;
    // Parity entries stored right after a RAID-6 entry are stepped over, so they are never visited
    // as its children.
    if (e->type == kRaid6)
      while (w.cursor < w.end && w.cursor->type == kParity) ++w.cursor;
    if (w.cursor >= w.end - 1 && w.cursor->type != kEmpty) {
      // Never past the block: the spare entry is the terminator.
      found = true;
      return -1;
    }
    // The first child pushes a new level with index 0. Later children take the top slot as
    // siblings; the comma expression moves the walker and yields true.
    const bool moved = j == 0 ? walkerDescend(w, w.cursor) : (walkerNextSibling(w, w.cursor), true);
    if (!moved) {
      found = true;
      return -1;
    }
    // rc is the result of the last child searched, and a match at any depth stops every loop
    // through found.
    rc = searchConfiguration(target, w, out, found);
  }
  // The walker ascends only when no match was found below this entry. After a match it stays on
  // the matched path, which lets findDriveMemberId copy w.path.
  if (e->childCount > 0 && !found) walkerAscend(w);
  return rc;
}

// A search from the block's first entry for the id (whose byte 4 is the unit).
int searchFromStart(const ObjectId& target, UnitConfiguration* block, const UnitDescriptor** out,
                    UnitConfigWalker& w) {
  // Byte 1 of the id gives the controller, and byte 4 the unit whose first entry the search starts
  // from. A non-zero rc or a null result returns -1 and leaves *out untouched.
  walkerInit(w, KV_KIND_UNIT, target.bytes[1], *block);
  walkerStart(w, &block->entries[0], target.bytes[4]);
  bool found = false;
  const UnitDescriptor* result = nullptr;
  const int rc = searchConfiguration(target, w, &result, found);
  if (rc != 0 || result == nullptr) return -1;
  *out = result;
  return 0;
}

// The start entry and its parity entries (byte 18 of the start entry), within the block.
int parityEntryAt(const UnitDescriptor* start, const UnitDescriptor* end, uint8_t number,
                  const UnitDescriptor** out) {
  // Number 0 is the start entry itself, and 1 up to parityCount are the entries directly after it.
  // For example, with parityCount 2, number 2 gives start + 2 while number 3 gives -1. An entry at
  // or past end is refused as well.
  if (number > start->parityCount) return -1;
  if (start + number >= end) return -1;
  *out = start + number;
  return 0;
}

}  // namespace

// ---- configuration ----

int NessaFamily::isUnitPresent(ObjectId id, uint8_t unitNumber) {
  // All units' presence bytes are read in one request. A failed read and an out-of-range unit both
  // read as absent (0), so callers cannot tell failure from absence. A non-zero byte is returned
  // as it stands.
  if (unitNumber >= kMaxUnits) return 0;
  uint8_t presence[kMaxUnits] = {};
  if (getParam(asController(id), presence, sizeof presence, kTableUnitSummary, kParamPresence, kMaxUnits) != 0)
    return 0;
  return presence[unitNumber];
}

// Presence is checked first so that a missing unit reports kApiNoUnit instead of a table read
// failure. The table's entry count (2 bytes) and entry size (1 byte) are read before any entries.
int NessaFamily::readUnitConfiguration(ObjectId id, UnitConfiguration* out) {
  if (out == nullptr) return refuseMissing();
  if (isUnitPresent(id, id.bytes[4]) == 0) return ApiError::failApi(kApiNoUnit);
  const ObjectId c = asController(id);
  const uint16_t table = unitTable(id);
  uint16_t count = 0;
  uint8_t size = 0;
  if (getParam(c, &count, sizeof count, table, kParamEntryCount, 2) != 0) return -1;
  if (getParam(c, &size, sizeof size, table, kParamEntrySize, 1) != 0) return -1;
  // The block holds 99 entries of 20 bytes; a larger or differently shaped
  // configuration would not fit and is refused rather than cut.
  const uint32_t wire = static_cast<uint32_t>(count) * size;
  // For example, 99 entries of 20 bytes (1980 bytes) fit. 100 entries are refused, and so are 5
  // entries of 16 bytes, whose shape differs even though the total fits.
  if (wire > kUnitConfigEntries * sizeof(UnitDescriptor) || (count > 0 && size != sizeof(UnitDescriptor)))
    return ApiError::failApi(kApiBufferTooSmall);
  // Every entry not filled from the controller reads as 0xFF bytes, so its childCount is 0xFF,
  // which locateDescriptor and getUnitDriveList take as the end of the entries.
  std::memset(out, 0xFF, sizeof *out);
  // With a count of 0 nothing is read; the block stays all 0xFF and a search stops at entries[0].
  if (wire > 0 &&
      getParam(c, out->entries, kUnitConfigEntries * sizeof(UnitDescriptor), table, kParamEntries,
               static_cast<uint16_t>(wire)) != 0)
    return -1;
  // The entry after the last one reads as empty.
  std::memset(&out->entries[count], 0xFF, 4);
  return 0;
}

// Each call uses a fresh walker, and the walker's final path is dropped.
int NessaFamily::findUnitDescriptor(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out) {
  if (block == nullptr || out == nullptr) return refuseMissing();
  UnitConfigWalker w;
  return searchFromStart(id, block, out, w);
}

// next is the entry directly after the match in the flat layout. For a RAID-6 entry that is its
// first parity entry, which getRaid6ParityStates relies on.
int NessaFamily::findUnitDescriptorPair(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out,
                                        const UnitDescriptor** next) {
  if (block == nullptr || out == nullptr || next == nullptr) return refuseMissing();
  UnitConfigWalker w;
  if (searchFromStart(id, block, out, w) != 0) return -1;
  *next = *out + 1;
  return 0;
}

// After a match the walker's path names the matched entry's position in the tree. Copying it turns
// a drive id, matched by the port in its byte 2, into a unit-kind id for that position. For
// example, port 5 found as unit 0's second child gives depth 2 with bytes 4 and 5 equal to 0 and
// 1. Byte 2 is set to 0xFF because a unit id carries no member there.
int NessaFamily::findDriveMemberId(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out,
                                   ObjectId* memberId) {
  if (block == nullptr || out == nullptr || memberId == nullptr) return refuseMissing();
  UnitConfigWalker w;
  if (searchFromStart(id, block, out, w) != 0) return -1;
  *memberId = w.path;
  memberId->bytes[0] = KV_KIND_UNIT;
  memberId->bytes[2] = 0xFF;
  return 0;
}

// Only the block's first entry is examined; the id's path bytes play no part.
int NessaFamily::findParityDescriptor(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out) {
  if (block == nullptr || out == nullptr) return refuseMissing();
  if (id.bytes[0] != KV_KIND_PARITY) return ApiError::failApi(kApiFailedUnitId);
  const UnitDescriptor* start = &block->entries[0];
  // Only a RAID-6 or parity entry can be the start of a parity search.
  if (start->type == kRaid6 || start->type == kParity) {
    *out = start;
    return 0;
  }
  return -1;
}

// Byte 2 of the parity id is the parity number, where 0 names the start entry itself.
int NessaFamily::findParityEntry(ObjectId id, const UnitDescriptor* start, const UnitDescriptor* end,
                                 const UnitDescriptor** out) {
  if (start == nullptr || out == nullptr) return refuseMissing();
  return parityEntryAt(start, end, id.bytes[2], out);
}

// Returns -1 when the configuration cannot be read; otherwise the search result, 0 when the id's
// entry exists.
int NessaFamily::checkUnitExists(ObjectId id) {
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  return findUnitDescriptor(id, &block, &d);
}

// A depth-4 id cannot have children, since the path bytes hold only four levels, and depth 0 names
// no unit. Read failures count as no subunit, because the result is 1 or 0 and never an error
// code.
int NessaFamily::subunitExists(ObjectId id, uint8_t index) {
  if (depthOf(id) >= 4 || depthOf(id) == 0) return 0;
  const ObjectId child = childOf(id, index);
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return 0;
  const UnitDescriptor* d = nullptr;
  return findUnitDescriptor(child, &block, &d) == 0 ? 1 : 0;
}

// The parity id is built as makeParityId builds it, and the bound passed matches the walker's end.
// The result is 1 only when number is within the parityCount of a RAID-6 or parity first entry.
int NessaFamily::parityEntryExists(ObjectId id, uint8_t number) {
  if (depthOf(id) >= 4) return 0;
  ObjectId p = id;
  p.bytes[0] = KV_KIND_PARITY;
  p.bytes[2] = number;
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return 0;
  const UnitDescriptor* start = nullptr;
  if (findParityDescriptor(p, &block, &start) != 0) return 0;
  const UnitDescriptor* e = nullptr;
  return findParityEntry(p, start, block.entries + kUnitConfigEntries + 1, &e) == 0 ? 1 : 0;
}

// Index arithmetic over a tree of at most two levels below the unit.
int NessaFamily::locateDescriptor(ObjectId id, uint8_t index, UnitConfiguration* block, const UnitDescriptor** out) {
  // Positions are computed from childCount values without the walker. c returns 0xFF beyond the
  // last entry, just as for the 0xFF fill. land refuses indices out of range and entries whose
  // childCount is 0xFF.
  if (block == nullptr || out == nullptr) return refuseMissing();
  const UnitDescriptor* e = block->entries;
  constexpr int kLast = static_cast<int>(kUnitConfigEntries) - 1;
  auto c = [&](int k) -> int { return k <= kLast ? e[k].childCount : 0xFF; };
  auto land = [&](int k) {
    if (k < 0 || k > kLast || e[k].childCount == 0xFF) return -1;
    *out = &e[k];
    return 0;
  };
  uint8_t depth = depthOf(id);
  uint8_t i = index;
  // A depth-3 id is treated as depth 2, with its byte 6 as the leaf index, so an explicit index is
  // refused.
  if (depth == 3) {
    if (i != 0xFF) return -1;
    i = id.bytes[6];
    depth = 2;
  }
  // An index of 0xFF names the unit's own entry 0. Otherwise the index must be at most 31 and
  // below entries[0].childCount.
  if (depth == 1) {
    if (i == 0xFF) return land(0);
    if (i > 31 || c(0) <= i) return -1;
    // When entry 1 has no children the tree is flat and child i sits at entry 1 + i. Otherwise
    // each child k spans c(k) + 1 entries. For example, with two children holding three leaves
    // each, child 1 sits at 1 + 3 + 1 = 5.
    if (c(1) == 0) return land(1 + i);
    int k = 1;
    for (int step = 0; step < i; ++step) {
      if (c(k) == 0xFF) return -1;
      k = k + c(k) + 1;
    }
    return land(k);
  }
  // j, from byte 5, picks the middle-level child and i picks a leaf under it.
  if (depth == 2) {
    const uint8_t j = id.bytes[5];
    if (c(1) == 0xFF || c(1) > 31) return -1;
    // The j-th entry with 1 to 31 children is the child; leaves have 0 children and are skipped.
    // For example, with middle entries at 1 and 5 holding three leaves each, j = 1 finds entry 5
    // and i = 2 lands on 5 + 2 + 1 = 8.
    if (c(1) >= 1) {
      int seen = -1;
      for (int k = 1; k <= 31; ++k) {
        if (c(k) >= 1 && c(k) <= 31 && ++seen == j) {
          if (i <= 31 && c(k) <= i) return -1;
          return i == 0xFF ? land(k) : land(k + i + 1);
        }
      }
      return -1;
    }
    // With a flat tree, j names leaf j + 1 and no deeper index is allowed. A j of 0xFF gives 256,
    // which is above 31, so the id is handled like depth 1: entry 0 for i = 0xFF, leaf i + 1
    // otherwise.
    if (j + 1 <= 31) {
      if (i != 0xFF) return -1;
      return land(j + 1);
    }
    return i == 0xFF ? land(0) : land(i + 1);
  }
  return -1;
}

// ---- type, status, percentage ----

int NessaFamily::getUnitType(ObjectId id, int32_t* out) {
  // Any entry other than RAID-0, and any id of depth 0, reports the entry's own type.
  if (out == nullptr) return refuseMissing();
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  if (findUnitDescriptor(id, &block, &d) != 0) return -1;
  if (d->type != kRaid0 || depthOf(id) == 0) {
    *out = d->type;
    return 0;
  }
  // A RAID-0 top entry with mirrors or RAID-5 below it is a RAID-10 or RAID-50 unit.
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* first = nullptr;
  // Below depth 4 the type comes from the first child. Either RAID-1 code gives kRaid10, RAID-5
  // gives kRaid50, and no child or any other child type leaves kRaid0.
  if (depthOf(id) < 4 && findUnitDescriptor(childOf(id, 0), &block, &first) == 0) {
    if (first->type == kRaid1Reported || first->type == kRaid1) {
      *out = kRaid10;
      return 0;
    }
    if (first->type == kRaid5) {
      *out = kRaid50;
      return 0;
    }
  }
  *out = kRaid0;
  return 0;
}

namespace {

// Status of a member of a RAID-6 entry p: a parity entry degraded on this
// member, or the member's own status once the entries are inoperable.
int raid6MemberStatus(const ObjectId& id, UnitConfiguration& block, const UnitDescriptor* p, uint8_t* out) {
  // member is the drive's position under p. p[0] is the RAID-6 entry and p[1] onward are its
  // parity entries. They are scanned in order and the first deciding entry wins: a degraded,
  // rebuilding or recovering entry naming this member gives kDegraded, and an inoperable entry
  // gives the member's own status, with 0 mapped to kDegraded. If neither is found, the result is
  // kOk.
  const uint8_t member = lastPathByte(id);
  const UnitDescriptor* end = block.entries + kUnitConfigEntries + 1;
  *out = kOk;
  for (int k = 0; k <= p->parityCount && p + k < end; ++k) {
    const UnitDescriptor& e = p[k];
    if ((e.status == kDegraded || e.status == kRebuilding || e.status == kRecovering) && e.member == member) {
      *out = kDegraded;
      return 0;
    }
    if (e.status == kInoperable) {
      UnitConfigWalker w;
      const UnitDescriptor* own = nullptr;
      if (searchFromStart(id, &block, &own, w) != 0) return -1;
      *out = own->status == 0 ? kDegraded : own->status;
      return 0;
    }
  }
  return 0;
}

// Returns the more severe of the running result r and the new status s. The order, from most
// severe, is recovering, inoperable, degraded (undetermined counts as degraded), rebuilding,
// verifying, initializing, migrating, then ok. For example, r rebuilding with s degraded gives
// degraded. Recovering also sets stop, since nothing ranks higher, and an unknown s gives
// kUndetermined whatever r is.
uint8_t aggregate(uint8_t r, uint8_t s, bool& stop) {
  switch (s) {
    case kRecovering:
      stop = true;
      return kRecovering;
    case kInoperable:
      return r == kRecovering ? r : kInoperable;
    case kDegraded:
    case kUndetermined:
      return (r == kInoperable || r == kRecovering) ? r : kDegraded;
    case kRebuilding:
      return (r == kDegraded || r == kInoperable || r == kRecovering) ? r : kRebuilding;
    case kVerifying:
      return (r == kRebuilding || r == kDegraded || r == kInoperable || r == kRecovering) ? r : kVerifying;
    case kInitializing:
      return (r == kVerifying || r == kRebuilding || r == kDegraded || r == kInoperable || r == kRecovering)
                 ? r
                 : kInitializing;
    case kMigratingStatus:
      return (r == kInitializing || r == kVerifying || r == kRebuilding || r == kDegraded || r == kInoperable ||
              r == kRecovering)
                 ? r
                 : kMigratingStatus;
    case kOk:
      return r;
    default:
      return kUndetermined;
  }
}

}  // namespace

int NessaFamily::getUnitStatus(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  uint8_t result = kUndetermined;
  // A parity id is read through its unit id. The entry at byte 2 gives a status only when it is a
  // RAID-6 or parity entry; otherwise kUndetermined is reported, still with 0 returned.
  if (id.bytes[0] == KV_KIND_PARITY) {
    ObjectId u = id;
    u.bytes[0] = KV_KIND_UNIT;
    UnitConfiguration block;
    if (readUnitConfiguration(u, &block) != 0) return -1;
    const UnitDescriptor* e = nullptr;
    if (parityEntryAt(&block.entries[0], block.entries + kUnitConfigEntries + 1, id.bytes[2], &e) == 0 &&
        (e->type == kRaid6 || e->type == kParity))
      result = e->status;
    *out = result;
    return 0;
  }
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  // A drive inside a unit takes its status from the parent entry. A degraded, rebuilding or
  // recovering parent names its affected position in its member byte: that drive is degraded and
  // its siblings are ok.
  if (type == kDrive && depthOf(id) >= 2) {
    UnitConfiguration block;
    if (readUnitConfiguration(id, &block) != 0) return -1;
    const UnitDescriptor* parent = nullptr;
    if (findUnitDescriptor(parentOf(id), &block, &parent) != 0) return -1;
    if (parent->type == kRaid6) {
      if (raid6MemberStatus(id, block, parent, &result) != 0) return -1;
    } else if (parent->status == kDegraded || parent->status == kRebuilding || parent->status == kRecovering) {
      result = parent->member == lastPathByte(id) ? kDegraded : kOk;
    } else {
      const UnitDescriptor* own = nullptr;
      if (findUnitDescriptor(id, &block, &own) != 0) return -1;
      result = own->status == 0 ? kDegraded : own->status;
    }
    *out = result;
    return 0;
  }
  // An empty subunit list leaves kUndetermined. Each subunit's status is found recursively,
  // re-reading the configuration each time.
  if (type == kRaid10 || type == kRaid50) {
    ObjectIdList128 subunits;
    if (getSubunitList(id, &subunits) != 0) return -1;
    for (uint32_t k = 0; k < subunits.count && k < 128; ++k) {
      uint8_t s = 0;
      if (getUnitStatus(subunits.ids[k], &s) != 0) return -1;
      // The first status seeds the result, because aggregate keeps r for s = kOk. Without the
      // seed, subunits that are all ok would report kUndetermined; with it, ok followed by ok
      // stays ok.
      if (result == kUndetermined) result = s;
      bool stop = false;
      result = aggregate(result, s, stop);
      if (stop) break;
    }
    *out = result;
    return 0;
  }
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  if (findUnitDescriptor(id, &block, &d) != 0) return -1;
  *out = d->type == kEmpty ? kUndetermined : d->status;
  return 0;
}

int NessaFamily::getRaid6ParityStates(ObjectId id, Raid6ParityStates* out) {
  if (out == nullptr) return refuseMissing();
  int32_t type = 0;
  if (getUnitType(id, &type) != 0 || type != kRaid6) return -1;
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  const UnitDescriptor* n = nullptr;
  if (findUnitDescriptorPair(id, &block, &d, &n) != 0) return -1;
  // Each half reports a status only if its entry has the expected type, and kUndetermined
  // otherwise.
  out->raid6 = d->type == kRaid6 ? d->status : kUndetermined;
  out->parity = n->type == kParity ? n->status : kUndetermined;
  return 0;
}

namespace {

// Progress counts in 1024ths, and anything above 1024 is refused. For example, 512 gives 512 * 100
// / 1024 = 50, and 1023 gives 99 because the division truncates.
int percentOf(const UnitDescriptor& d, int32_t* out) {
  const uint16_t p = progressOf(d);
  if (d.type == kEmpty || p > 1024) return ApiError::failApi(kApiPercentFailed);
  *out = static_cast<int32_t>(p) * 100 / 1024;
  return 0;
}

}  // namespace

int NessaFamily::getUnitPercentComplete(ObjectId id, int32_t* out) {
  if (out == nullptr) return refuseMissing();
  // A parity id reads the entry at its byte 2, which must be a RAID-6 or parity entry.
  if (id.bytes[0] == KV_KIND_PARITY) {
    ObjectId u = id;
    u.bytes[0] = KV_KIND_UNIT;
    UnitConfiguration block;
    if (readUnitConfiguration(u, &block) != 0) return -1;
    const UnitDescriptor* e = nullptr;
    if (parityEntryAt(&block.entries[0], block.entries + kUnitConfigEntries + 1, id.bytes[2], &e) != 0) return -1;
    if (e->type != kRaid6 && e->type != kParity) return ApiError::failApi(kApiPercentFailed);
    return percentOf(*e, out);
  }
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  switch (type) {
    case kRaid0: case kRaid1Reported: case kRaid1: case kRaid5: case kRaid6:
    case kSingle: case kSpare: case kJbod: case kMigrating: {
      UnitConfiguration block;
      if (readUnitConfiguration(id, &block) != 0) return -1;
      const UnitDescriptor* d = nullptr;
      if (findUnitDescriptor(id, &block, &d) != 0) return -1;
      return percentOf(*d, out);
    }
    case kRaid10:
    case kRaid50: {
      ObjectIdList128 subunits;
      if (getSubunitList(id, &subunits) != 0) return -1;
      // A nested unit that reports no subunits has nothing to average.
      if (subunits.count == 0) return ApiError::failApi(kApiPercentFailed);
      // Subunits without a verify, initialise or rebuild running count as 100. For example, three
      // subunits with one rebuilding at 40 give (100 + 100 + 40) / 3 = 80.
      int32_t sum = 0;
      for (uint32_t k = 0; k < subunits.count && k < 128; ++k) {
        uint8_t s = 0;
        if (getUnitStatus(subunits.ids[k], &s) != 0) return -1;
        int32_t pct = 100;
        if (s == kVerifying || s == kInitializing || s == kRebuilding) {
          if (getUnitPercentComplete(subunits.ids[k], &pct) != 0) return -1;
        }
        sum += pct;
      }
      *out = sum / static_cast<int32_t>(subunits.count);
      return 0;
    }
    case kDrive: {
      // A drive has a percentage only under a RAID-6 parent, taken from the entry rebuilding its
      // position. Drives elsewhere fall through to kApiPercentInvalidConfig.
      if (depthOf(id) < 2) break;
      UnitConfiguration block;
      if (readUnitConfiguration(id, &block) != 0) return -1;
      const UnitDescriptor* parent = nullptr;
      if (findUnitDescriptor(parentOf(id), &block, &parent) != 0) return -1;
      if (parent->type != kRaid6) break;
      const UnitDescriptor* end = block.entries + kUnitConfigEntries + 1;
      for (int k = 0; k <= parent->parityCount && parent + k < end; ++k)
        if (parent[k].status == kRebuilding && parent[k].member == lastPathByte(id)) return percentOf(parent[k], out);
      return ApiError::failApi(kApiNotRebuilding);
    }
    default:
      break;
  }
  return ApiError::failApi(kApiPercentInvalidConfig);
}

// ---- the unit table's parameters ----

int NessaFamily::getUnitList(ObjectId id, ObjectIdList128* out) {
  // Presence is read once per unit number. Ids that kv_make_unit_id refuses are left out without
  // an error. The list is built locally and copied to *out in one piece.
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  clearList(list);
  for (uint8_t u = 0; u < kMaxUnits; ++u) {
    if (isUnitPresent(id, u) == 0) continue;
    ObjectId unitId;
    if (kv_make_unit_id(id.bytes[1], 0xFF, u, 0xFF, 0xFF, &unitId) != 0) continue;
    list.ids[list.count++] = unitId;
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}

namespace {

// One unit table parameter of the id's unit; an id that names no unit table is refused.
template <typename Family>
int unitParam(Family& family, const ObjectId& id, void* out, uint32_t outSize, uint16_t param, uint16_t size) {
  // Addresses the controller through asController and the unit's table through unitTable. The unit
  // number is checked before either is used.
  if (out == nullptr) return refuseMissing();
  if (!unitNumberValid(id)) return ApiError::failApi(kApiInvalidUnitId);
  return family.getParam(asController(id), out, outSize, unitTable(id), param, size);
}

template <typename Family>
int setUnitByte(Family& family, const ObjectId& id, uint16_t param, uint8_t value) {
  // Writes exactly one byte, with no check of its value.
  if (!unitNumberValid(id)) return ApiError::failApi(kApiInvalidUnitId);
  return family.setParam(asController(id), &value, 1, unitTable(id), param, 1);
}

}  // namespace

// Bit 0 set in the cache flags reports 0, and clear reports 1. getUnitWriteCache reads bit 2 of
// the same parameter. For example, flags 0x05 give cache 0 and write cache 1.
int NessaFamily::getUnitCache(ObjectId id, uint8_t* out) {
  uint8_t flags = 0;
  if (out == nullptr) return refuseMissing();
  if (unitParam(*this, id, &flags, 1, kParamCache, 1) != 0) return -1;
  *out = (flags & 0x01) ? 0 : 1;
  return 0;
}

int NessaFamily::getUnitWriteCache(ObjectId id, uint8_t* out) {
  uint8_t flags = 0;
  if (out == nullptr) return refuseMissing();
  if (unitParam(*this, id, &flags, 1, kParamCache, 1) != 0) return -1;
  *out = (flags & 0x04) ? 1 : 0;
  return 0;
}

int NessaFamily::getUnitMode(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  // Only top-level units are read from the table; ids at any other depth report 127 without a
  // read.
  if (depthOf(id) != 1) {
    *out = 127;
    return 0;
  }
  return unitParam(*this, id, out, 1, kParamMode, 1);
}

int NessaFamily::getUnitCapacity(ObjectId id, uint64_t* out) {
  if (out == nullptr) return refuseMissing();
  // Top-level capacity is the 8-byte table parameter; other depths use the entry's capacity field.
  if (depthOf(id) == 1) {
    uint64_t value = 0;
    if (unitParam(*this, id, &value, sizeof value, kParamCapacity, 8) != 0) return -1;
    *out = value;
    return 0;
  }
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  if (findUnitDescriptor(id, &block, &d) != 0) return -1;
  if (d->type == kEmpty) return ApiError::failApi(kApiCapacityFailed);
  // Under a migrating unit, children 0 and 1 read the table: byte 5 equal to 0 reads
  // kParamCapacity and 1 reads kParamCapacity1. Child 2 and beyond fall back to the entry.
  if (block.entries[0].type == kMigrating && depthOf(id) == 2) {
    uint64_t value = 0;
    const uint16_t param = id.bytes[5] == 0 ? kParamCapacity : kParamCapacity1;
    if (id.bytes[5] <= 1) {
      if (unitParam(*this, id, &value, sizeof value, param, 8) != 0) return -1;
      *out = value;
      return 0;
    }
  }
  *out = d->capacity;
  return 0;
}

int NessaFamily::getUnitVolumeCount(ObjectId id, int32_t* out) {
  uint8_t count = 0;
  if (out == nullptr) return refuseMissing();
  // Reads the same parameter as getUnitLunCount, but without the presence check and widened to
  // int32_t.
  if (unitParam(*this, id, &count, 1, kParamLunCount, 1) != 0) return -1;
  *out = count;
  return 0;
}

int NessaFamily::getUnitLunCount(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  // A missing unit reports kApiNoUnit before the table is read.
  if (isUnitPresent(id, id.bytes[4]) == 0) return ApiError::failApi(kApiNoUnit);
  return unitParam(*this, id, out, 1, kParamLunCount, 1);
}

// The queue and auto-verify values travel as single raw bytes in both directions.
int NessaFamily::getUnitQueuePolicy(ObjectId id, uint8_t* out) { return unitParam(*this, id, out, 1, kParamQueue, 1); }
int NessaFamily::setUnitQueuePolicy(ObjectId id, uint8_t value) { return setUnitByte(*this, id, kParamQueue, value); }
int NessaFamily::getUnitAutoVerify(ObjectId id, uint8_t* out) {
  return unitParam(*this, id, out, 1, kParamAutoVerify, 1);
}
int NessaFamily::setUnitAutoVerify(ObjectId id, uint8_t value) {
  return setUnitByte(*this, id, kParamAutoVerify, value);
}

namespace {
// Types outside this list, such as RAID-0, single and JBOD, are refused. RAID-10 and RAID-50 come
// from getUnitType's reclassification of a RAID-0 top entry.
bool eccTypeAllowed(int32_t type) {
  return type == kRaid1Reported || type == kRaid1 || type == kRaid5 || type == kRaid10 || type == kRaid6 ||
         type == kRaid50 || type == kMigrating;
}
}  // namespace

int NessaFamily::getUnitIgnoreEcc(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  // The type is checked before reading so that unsupported layouts report kApiEccInvalidConfig
  // rather than the table's own answer.
  if (!eccTypeAllowed(type)) return ApiError::failApi(kApiEccInvalidConfig);
  return unitParam(*this, id, out, 1, kParamIgnoreEcc, 1);
}

int NessaFamily::setUnitIgnoreEcc(ObjectId id, uint8_t value) {
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  // The type is checked the same way before the write, so nothing is written for an unsupported
  // layout.
  if (!eccTypeAllowed(type)) return ApiError::failApi(kApiEccInvalidConfig);
  return setUnitByte(*this, id, kParamIgnoreEcc, value);
}

int NessaFamily::getUnitName(ObjectId id, char* out21) {
  if (out21 == nullptr) return refuseMissing();
  char name[21] = {};
  // Byte 20 is cleared after the read, so out21 always holds a terminated string even when the
  // controller fills all 21 bytes.
  if (unitParam(*this, id, name, sizeof name, kParamName, 21) != 0) return -1;
  name[20] = '\0';
  std::memcpy(out21, name, sizeof name);
  return 0;
}

int NessaFamily::setUnitName(ObjectId id, const char* name21) {
  if (name21 == nullptr) return refuseMissing();
  if (!unitNumberValid(id)) return ApiError::failApi(kApiInvalidUnitId);
  // Never read past the caller's text: a shorter name travels zero-padded.
  char name[21] = {};
  // For example, a 4-character name travels as its 4 bytes followed by 17 zeros, while a
  // 30-character name travels as its first 21 bytes with no terminator.
  std::memcpy(name, name21, strnlen(name21, sizeof name));
  return setParam(asController(id), name, sizeof name, unitTable(id), kParamName, 21);
}

int NessaFamily::getUnitSerial(ObjectId id, char* out21) {
  if (out21 == nullptr) return refuseMissing();
  char serial[21] = {};
  // Only 20 bytes are read into the 21-byte buffer, so its last zero byte terminates the copy.
  if (unitParam(*this, id, serial, 20, kParamSerial, 20) != 0) return -1;
  std::memcpy(out21, serial, sizeof serial);
  return 0;
}

// ---- subunits, parity entries, LUNs ----

int NessaFamily::getSubunitList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  clearList(list);
  // Children 0 to 31 are probed in order and the first missing one ends the list, so the list is
  // the unbroken run from child 0. Each probe re-reads the configuration. Depth 0 and depth 4 give
  // an empty list with 0 returned.
  if (depthOf(id) >= 1 && depthOf(id) <= 3) {
    for (uint8_t k = 0; k < 32; ++k) {
      if (subunitExists(id, k) == 0) break;
      list.ids[list.count++] = childOf(id, k);
    }
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}

int NessaFamily::getSubunitCount(ObjectId id, int32_t* out) {
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  if (getSubunitList(id, &list) != 0) return -1;
  *out = static_cast<int32_t>(list.count);
  return 0;
}

// Keeps the unit's other bytes and sets the kind and the parity number; the number is not checked.
int NessaFamily::makeParityId(ObjectId id, uint8_t number, ObjectId* out) {
  if (out == nullptr) return refuseMissing();
  ObjectId p = id;
  p.bytes[0] = KV_KIND_PARITY;
  p.bytes[2] = number;
  *out = p;
  return 0;
}

int NessaFamily::getRaid6MemberList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  if (type != kRaid6) return ApiError::failApi(kApiNotSupported);
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  ObjectIdList128 list;
  clearList(list);
  // Parity id 0, naming the RAID-6 entry itself, always comes first. Then come ids for each entry
  // within the first entry's parityCount that is typed as parity. For example, parityCount 2 with
  // entries 1 and 2 both parity gives ids 0, 1 and 2.
  makeParityId(id, 0, &list.ids[list.count++]);
  const UnitDescriptor& first = block.entries[0];
  for (int i = 1; i <= first.parityCount && i < static_cast<int>(kUnitConfigEntries) && list.count < 128; ++i)
    if (block.entries[i].type == kParity) makeParityId(id, static_cast<uint8_t>(i), &list.ids[list.count++]);
  std::memcpy(out, &list, sizeof list);
  return 0;
}

int NessaFamily::getUnitParityList(ObjectId id, ObjectIdList128* out) { return getRaid6MemberList(id, out); }

int NessaFamily::getUnitParityCount(ObjectId id, int32_t* out) {
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  if (getUnitParityList(id, &list) != 0) return -1;
  *out = static_cast<int32_t>(list.count);
  return 0;
}

// Only a RAID-6 or parity entry that is degraded, rebuilding or recovering names a member. The
// member entry lies parityCount + member entries past it; for example, parityCount 2 and member 3
// give the entry 5 slots on. Its member byte is the port passed to kv_make_drive_id.
int NessaFamily::getMemberDrive(ObjectId id, ObjectId* out) {
  if (out == nullptr) return refuseMissing();
  ObjectId u = id;
  u.bytes[0] = KV_KIND_UNIT;
  UnitConfiguration block;
  if (readUnitConfiguration(u, &block) != 0) return -1;
  const UnitDescriptor* end = block.entries + kUnitConfigEntries + 1;
  const UnitDescriptor* e = nullptr;
  if (parityEntryAt(&block.entries[0], end, id.bytes[2], &e) != 0) return -1;
  if ((e->type != kRaid6 && e->type != kParity) ||
      (e->status != kDegraded && e->status != kRebuilding && e->status != kRecovering))
    return -1;
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(e->parityCount) + e->member;
  if (e + offset >= end) return -1;
  const UnitDescriptor* m = e + offset;
  return kv_make_drive_id(id.bytes[1], m->member, out);
}

int NessaFamily::readLunConfiguration(ObjectId id, LunConfiguration* out) {
  if (out == nullptr) return refuseMissing();
  // A missing unit reports kApiNoUnit before anything is read.
  if (isUnitPresent(id, id.bytes[4]) == 0) return ApiError::failApi(kApiNoUnit);
  std::memset(out, 0xFF, sizeof *out);
  uint8_t n = 0;
  uint16_t header = 0;
  if (unitParam(*this, id, &n, 1, kParamLunCount, 1) != 0) return -1;
  if (unitParam(*this, id, &header, 2, kParamLunHeader, 2) != 0) return -1;
  // The block holds as many descriptors as a one-byte count can name; the
  // entries past the count keep their 0xFF fill.
  if (n == 0) return 0;
  // n is at most 255. For example, 3 volumes request 3 * sizeof(VolumeDescriptor) bytes, used as
  // both the buffer size and the read size.
  const auto size = static_cast<uint16_t>(n * sizeof(VolumeDescriptor));
  return unitParam(*this, id, out->entries, size, kParamLuns, size);
}

// Keeps the unit's other bytes and sets the LUN kind and the LUN number in byte 2.
int NessaFamily::makeLunId(ObjectId id, uint8_t number, ObjectId* out) {
  if (out == nullptr) return refuseMissing();
  ObjectId l = id;
  l.bytes[0] = KV_KIND_LUN;
  l.bytes[2] = number;
  *out = l;
  return 0;
}

int NessaFamily::getUnitLunList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  LunConfiguration block;
  if (readLunConfiguration(id, &block) != 0) return -1;
  uint8_t count = 0;
  if (getUnitLunCount(id, &count) != 0) return -1;
  // The controller's count is capped at kMaxLunList. A count of 0 reports kApiNoLuns instead of
  // returning an empty list.
  int n = std::min<int>(count, kMaxLunList);
  if (n == 0) return ApiError::failApi(kApiNoLuns);
  ObjectIdList128 list;
  clearList(list);
  // Ids carry the entry's position, so a gap can appear. For example, with volumes in entries 0
  // and 2 only, the ids are 0 and 2.
  for (int i = 0; i < n; ++i)
    if (block.entries[i].type == kVolume) makeLunId(id, static_cast<uint8_t>(i), &list.ids[list.count++]);
  std::memcpy(out, &list, sizeof list);
  return 0;
}

int NessaFamily::findLunEntry(ObjectId id, LunConfiguration* block, const VolumeDescriptor** out) {
  if (block == nullptr || out == nullptr) return refuseMissing();
  uint8_t count = 0;
  if (getUnitLunCount(id, &count) != 0) return -1;
  const uint8_t number = id.bytes[2];
  // The LUN number must be below both the controller's count and the block's size, and must name a
  // volume entry.
  if (number >= count || number >= kLunConfigEntries || block->entries[number].type != kVolume)
    return ApiError::failApi(kApiInvalidLun);
  *out = &block->entries[number];
  return 0;
}

int NessaFamily::readLunEntry(ObjectId id, LunConfiguration* block, const VolumeDescriptor** out) {
  // The configuration is read through the unit id, while byte 2 still carries the LUN number that
  // findLunEntry uses.
  ObjectId unit = id;
  unit.bytes[0] = KV_KIND_UNIT;
  if (readLunConfiguration(unit, block) != 0) return -1;
  return findLunEntry(unit, block, out);
}

int NessaFamily::getLunCapacity(ObjectId id, uint64_t* out) {
  if (out == nullptr) return refuseMissing();
  LunConfiguration block;
  const VolumeDescriptor* e = nullptr;
  if (readLunEntry(id, &block, &e) != 0) return -1;
  *out = (static_cast<uint64_t>(e->sizeHigh) << 32) | e->sizeLow;
  return 0;
}

int NessaFamily::getLunAttribute(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  LunConfiguration block;
  const VolumeDescriptor* e = nullptr;
  if (readLunEntry(id, &block, &e) != 0) return -1;
  *out = e->number;
  return 0;
}

// ---- stripe, drives, initialisation, task ----

int NessaFamily::getUnitStripeSize(ObjectId id, int32_t* out) {
  if (out == nullptr) return refuseMissing();
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  if (type != kRaid0 && type != kRaid5 && type != kRaid10 && type != kRaid6 && type != kRaid50)
    return ApiError::failApi(kApiInvalidStripeConfig);
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  if (findUnitDescriptor(id, &block, &d) != 0) return -1;
  // For a RAID-50 unit the code is taken from the entry after the top, its first child.
  if (type == kRaid50) ++d;
  // A code outside 1-31 gives no size an int can hold.
  if (d->stripe < 1 || d->stripe > 31) return ApiError::failApi(kApiInvalidStripeConfig);
  *out = 1 << (d->stripe - 1);
  return 0;
}

int NessaFamily::getUnitDriveList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  clearList(list);
  if (depthOf(id) == 1) {
    int32_t type = 0;
    // A migrating unit reports whichever of its first two children lists more drives, with a tie
    // going to child 0.
    if (getUnitType(id, &type) == 0 && type == kMigrating) {
      ObjectIdList128 a, b;
      if (getUnitDriveList(childOf(id, 0), &a) != 0) return -1;
      if (getUnitDriveList(childOf(id, 1), &b) != 0) return -1;
      std::memcpy(out, a.count >= b.count ? &a : &b, sizeof a);
      return 0;
    }
  }
  UnitConfiguration block;
  if (readUnitConfiguration(id, &block) != 0) return -1;
  const UnitDescriptor* d = nullptr;
  if (findUnitDescriptor(id, &block, &d) != 0) return -1;
  // A top-level unit scans up to kDriveScanEntries, a leaf scans only itself, and an inner entry
  // scans up to its next sibling's entry when one exists.
  const UnitDescriptor* scanEnd = block.entries + kDriveScanEntries;
  if (depthOf(id) != 1) {
    if (d->childCount == 0) {
      scanEnd = d + 1;
    } else {
      ObjectId sibling = id;
      // The sibling id bumps the index at the id's own depth. For example, at depth 2 byte 5 goes
      // from 1 to 2.
      sibling.bytes[3 + depthOf(id)] = static_cast<uint8_t>(lastPathByte(id) + 1);
      const UnitDescriptor* next = nullptr;
      // next points into the copy, so its offset is carried back into block by pointer difference.
      UnitConfiguration again = block;
      if (findUnitDescriptor(sibling, &again, &next) == 0)
        scanEnd = block.entries + (next - again.entries);
    }
  }
  // The scan also stops at the first 0xFF childCount and at 128 ids.
  for (const UnitDescriptor* e = d; e < scanEnd && e->childCount != 0xFF && list.count < 128; ++e) {
    // A RAID-6 parity entry has no children but is no drive: its byte 3
    // names the affected member, not a port.
    if (e->childCount != 0 || e->type == kParity) continue;
    // A port already listed is skipped, so a drive shared by several leaves appears once. Leaves
    // whose member is 0xFF are not deduplicated.
    if (e->member != 0xFF) {
      bool seen = false;
      for (uint32_t k = 0; k < list.count; ++k) seen = seen || list.ids[k].bytes[2] == e->member;
      if (seen) continue;
    }
    ObjectId drive;
    if (kv_make_drive_id(id.bytes[1], e->member, &drive) != 0) return -1;
    list.ids[list.count++] = drive;
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}

int NessaFamily::getUnitInitStatus(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  switch (type) {
    case kRaid0: case kRaid1Reported: case kRaid1: case kRaid5: case kRaid6:
    case kSingle: case kSpare: case kJbod: case kMigrating: {
      UnitConfiguration block;
      if (readUnitConfiguration(id, &block) != 0) return -1;
      const UnitDescriptor* d = nullptr;
      if (findUnitDescriptor(id, &block, &d) != 0) return -1;
      if (d->type == kEmpty) return ApiError::failApi(kApiInitFailed);
      *out = (d->flags & 0x80) ? 1 : 0;
      return 0;
    }
    case kRaid10:
    case kRaid50: {
      ObjectIdList128 subunits;
      if (getSubunitList(id, &subunits) != 0) return -1;
      uint8_t all = 1;
      // All subunits must be initialised for 1, and the loop stops at the first that is not. An
      // empty subunit list reports 1.
      for (uint32_t k = 0; k < subunits.count && k < 128 && all; ++k) {
        uint8_t s = 0, init = 0;
        if (getUnitStatus(subunits.ids[k], &s) != 0) return -1;
        if (getUnitInitStatus(subunits.ids[k], &init) != 0) return -1;
        all = init ? 1 : 0;
      }
      *out = all;
      return 0;
    }
    default:
      return ApiError::failApi(kApiInitInvalidConfig);
  }
}

int NessaFamily::getUnitTaskActive(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  // A parity id asks the entry at its byte 2; a missing or empty entry reports kApiTaskFailed.
  if (id.bytes[0] == KV_KIND_PARITY) {
    ObjectId u = id;
    u.bytes[0] = KV_KIND_UNIT;
    UnitConfiguration block;
    if (readUnitConfiguration(u, &block) != 0) return -1;
    const UnitDescriptor* e = nullptr;
    if (parityEntryAt(&block.entries[0], block.entries + kUnitConfigEntries + 1, id.bytes[2], &e) != 0 ||
        e->type == kEmpty)
      return ApiError::failApi(kApiTaskFailed);
    *out = taskActive(*e) ? 1 : 0;
    return 0;
  }
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  switch (type) {
    case kRaid0: case kRaid1Reported: case kRaid1: case kRaid5: case kRaid6:
    case kSingle: case kSpare: case kJbod: case kMigrating: {
      UnitConfiguration block;
      if (readUnitConfiguration(id, &block) != 0) return -1;
      const UnitDescriptor* d = nullptr;
      if (findUnitDescriptor(id, &block, &d) != 0) return -1;
      if (d->type == kEmpty) return ApiError::failApi(kApiTaskFailed);
      *out = taskActive(*d) ? 1 : 0;
      return 0;
    }
    case kRaid10:
    case kRaid50: {
      ObjectIdList128 subunits;
      if (getSubunitList(id, &subunits) != 0) return -1;
      *out = 0;
      // Only subunits whose status is verifying, initialising or rebuilding are asked, and the
      // first active one sets 1.
      for (uint32_t k = 0; k < subunits.count && k < 128; ++k) {
        uint8_t s = 0;
        if (getUnitStatus(subunits.ids[k], &s) != 0) return -1;
        if (s != kVerifying && s != kInitializing && s != kRebuilding) continue;
        uint8_t active = 0;
        if (getUnitTaskActive(subunits.ids[k], &active) != 0) return -1;
        if (active) {
          *out = 1;
          break;
        }
      }
      return 0;
    }
    case kDrive: {
      // A drive has a task only under a RAID-6 parent, through the entry rebuilding its position.
      // Otherwise kApiPercentFailed is reported.
      if (depthOf(id) < 2) break;
      UnitConfiguration block;
      if (readUnitConfiguration(id, &block) != 0) return -1;
      const UnitDescriptor* parent = nullptr;
      if (findUnitDescriptor(parentOf(id), &block, &parent) != 0) return -1;
      if (parent->type != kRaid6) break;
      const UnitDescriptor* end = block.entries + kUnitConfigEntries + 1;
      for (int k = 0; k <= parent->parityCount && parent + k < end; ++k)
        if (parent[k].status == kRebuilding && parent[k].member == lastPathByte(id)) {
          *out = taskActive(parent[k]) ? 1 : 0;
          return 0;
        }
      return ApiError::failApi(kApiPercentFailed);
    }
    default:
      break;
  }
  return ApiError::failApi(kApiTaskInvalidConfig);
}

// ---- counts over the unit and drive lists ----

int NessaFamily::getActiveDriveCount(ObjectId id, int32_t* out) {
  // Sums each unit's drive list, reached through the kv_ entry points. A unit whose list fails is
  // skipped, and a drive in several units counts once per unit.
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 units;
  if (kv_get_unit_list(id, &units) != 0) return -1;
  int32_t count = 0;
  for (uint32_t k = 0; k < units.count && k < 128; ++k) {
    ObjectIdList128 drives;
    if (kv_get_unit_drive_list(units.ids[k], &drives) != 0) continue;
    count += static_cast<int32_t>(std::min<uint32_t>(drives.count, 128));
  }
  *out = count;
  return 0;
}

int NessaFamily::getTotalConnectionCount(ObjectId id, int32_t* out) {
  // Sums getDriveConnections over the controller's drive list, and drives whose count fails are
  // skipped.
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 drives;
  if (kv_get_drive_list(id, &drives) != 0) return -1;
  int32_t count = 0;
  for (uint32_t k = 0; k < drives.count && k < 128; ++k) {
    int32_t connections = 0;
    if (getDriveConnections(drives.ids[k], &connections) != 0) continue;
    count += connections;
  }
  *out = count;
  return 0;
}

}  // namespace kv
