// Older-series unit configuration and maintenance: unit creation with its
// descriptors, import, delete and export, the write cache and flush,
// rebuild with pause and resume, verify, media scan, adding and removing
// drives, the rescan and the task rate's writer (with the reader in
// tolva_family_info.cpp).
#include <algorithm>
#include <array>
#include <cstring>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/tolva_family.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

constexpr uint16_t kTableUnit = 0x300;

constexpr int32_t kApiPortInUse = 23;
constexpr int32_t kApiConfigNotSupported = 25;
constexpr int32_t kApiInvalidDriveCount = 26;
constexpr int32_t kApiInvalidStripe = 27;
constexpr int32_t kApiNotSameController = 28;
constexpr int32_t kApiDuplicateDrive = 29;
constexpr int32_t kApiCreatePortEmpty = 30;
constexpr int32_t kApiBelongsToUnit = 31;
constexpr int32_t kApiInvalidConfig = 33;
constexpr int32_t kApiNoDrives = 36;
constexpr int32_t kApiImportNotSameController = 38;
constexpr int32_t kApiImportPortEmpty = 39;
constexpr int32_t kApiDriveError = 40;
constexpr int32_t kApiDriveInUse = 41;
constexpr int32_t kApiWriteCacheNotSupported = 42;
constexpr int32_t kApiRemovePortEmpty = 46;
constexpr int32_t kApiPortBusy = 47;
constexpr int32_t kApiRemoveInvalid = 48;
constexpr int32_t kApiUnitOk = 49;
constexpr int32_t kApiUnitRebuilding = 50;
constexpr int32_t kApiRebuildInvalid = 52;
constexpr int32_t kApiReplacementInvalid = 53;
constexpr int32_t kApiReplacementTooSmall = 54;
constexpr int32_t kApiNoSuchUnitToDelete = 59;
constexpr int32_t kApiNotRebuilding = 64;
constexpr int32_t kApiImportDuplicate = 65;
constexpr int32_t kApiInvalidVerify = 72;
constexpr int32_t kApiVerifyInvalidConfig = 73;
constexpr int32_t kApiInvalidArgument = 122;

// The capacity every member leaves unused at its end, in blocks.
constexpr uint64_t kReserveBlocks = 2048;
// Ports of the series; no descriptor names more drives than that.
constexpr uint32_t kMaxDrives = 16;

constexpr uint8_t kTaskPause = 2;
constexpr uint8_t kTaskStart = 4;
constexpr uint8_t kModeRebuild = 2;
constexpr uint8_t kModeRebuildIgnoreEcc = 3;

// Switching the kind byte to the controller addresses the controller's node and tables, while
// keeping the controller byte and the unit and port bytes.
ObjectId asController(ObjectId id) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

// Caps a block count at 32 bits for the 4-byte capacity fields: anything from 2^32 up becomes
// 0xFFFFFFFF, and smaller values pass unchanged.
uint64_t clamped(uint64_t x) { return (x >> 32) != 0 ? 0xFFFFFFFFull : x; }

void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A member entry has 12 at byte 1, the port at 2, the member index at 3 and the capacity
// little-endian at 8-11. The other bytes keep the caller's zeroes.
void putMember(uint8_t* entry, uint8_t port, uint8_t index, uint32_t capacity) {
  entry[1] = 12;
  entry[2] = port;
  entry[3] = index;
  put32(entry + 8, capacity);
}

// The largest multiple of row not above x.
uint64_t roundDown(uint64_t x, uint64_t row) { return row == 0 ? 0 : x / row * row; }

// A drive's place id has a unit number in byte 4 only when the drive belongs to a unit; kNone
// there means the drive is free.
bool unitHeld(const ObjectId& place) { return place.bytes[4] != kNone; }

}  // namespace

// ---- unit creation ----

int TolvaFamily::checkCreateType(int32_t type) {
  switch (type) {
    case 0: case 2: case 5: case 6: case 12: case 13: case 15:
      return 0;
  }
  return ApiError::failApi(kApiConfigNotSupported);
}

int TolvaFamily::checkCreateDriveCount(int32_t type, uint32_t n) {
  bool ok = false;
  switch (type) {
    case 0: ok = n >= 2; break;
    case 2: ok = n == 2; break;
    case 5: ok = n >= 3; break;
    // Type 6 pairs drives, so 4, 6 or 8 drives pass while 5 fails.
    case 6: ok = n >= 4 && n % 2 == 0; break;
    case 12: case 13: case 15: ok = n == 1; break;
  }
  // A descriptor has room for the series' sixteen ports and no more.
  if (!ok || n > kMaxDrives) return ApiError::failApi(kApiInvalidDriveCount);
  return 0;
}

int TolvaFamily::checkCreateStripe(int32_t type, int32_t stripe) {
  // The stripe is a shift: a row is drives << stripe blocks. Types 2, 12, 13 and 15 ignore it.
  if ((type == 0 || type == 6) && (stripe < 4 || stripe > 11)) return ApiError::failApi(kApiInvalidStripe);
  if (type == 5 && stripe != 7) return ApiError::failApi(kApiInvalidStripe);
  return 0;
}

int TolvaFamily::notifyUnitChange(ObjectId controller, ObjectId unit, int action) {
  return OsLayer::notifyUnitChange(&controller, &unit, action);
}

int TolvaFamily::createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                            ObjectId* out) {
  if (drives == nullptr || out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (checkCreateType(type) != 0) return -1;
  if (checkCreateDriveCount(type, drives->count) != 0) return -1;
  if (checkCreateStripe(type, stripe) != 0) return -1;

  const uint32_t n = drives->count;
  // The drive-count check guarantees at least one id here.
  const ObjectId& first = drives->ids[0];
  // For each drive, in turn: it must be on the first drive's controller and on a port no other
  // listed drive uses. Its status must read 0xFF, and it must not be in a unit other than a
  // depth-1 unit of type 12, which is deleted to free it. Deletes happen as the loop goes, so a
  // later drive's failure leaves earlier ones already freed.
  for (uint32_t i = 0; i < n; ++i) {
    const ObjectId& drive = drives->ids[i];
    if (drive.bytes[1] != first.bytes[1]) return ApiError::failApi(kApiNotSameController);
    for (uint32_t j = 0; j < n; ++j)
      if (j != i && drives->ids[j].bytes[2] == drive.bytes[2]) return ApiError::failApi(kApiDuplicateDrive);
    uint8_t status = 0;
    if (getDriveStatus(drive, &status) != 0) return -1;
    if (status != 0xFF) return ApiError::failApi(kApiCreatePortEmpty);
    ObjectId place = blankId();
    if (getDriveUnit(drive, &place) != 0) return -1;
    if (unitHeld(place)) {
      int32_t placeType = -1;
      if (place.bytes[3] != 1 || getUnitType(place, &placeType) != 0 || placeType != 12)
        return ApiError::failApi(kApiBelongsToUnit);
      // Notify is 0, so no notice is sent; mode 0x80 is passed through to the delete packet.
      if (deleteUnit(place, 0, 0x80) != 0) return -1;
    }
  }

  ObjectId made = blankId();
  int rc = -1;
  switch (type) {
    case 0: rc = createRaid0Unit(*drives, stripe, &made); break;
    case 2: rc = createRaid1Unit(*drives, &made); break;
    case 5: rc = createRaid5Unit(*drives, stripe, &made); break;
    case 6: rc = createRaid10Unit(*drives, stripe, &made); break;
    case 12: case 13: case 15: rc = createSingleDriveUnit(first, type, &made); break;
    // checkCreateType has already limited type to the cases above.
    default: return ApiError::failApi(kApiInvalidConfig);
  }
  if (rc != 0) return -1;
  *out = made;

  // The results of enabling the cache and reading the mode are ignored. If the read fails, mode
  // stays 0 and no notice is sent.
  enableUnitWriteCache(made);  // a unit without the cache still stands
  uint8_t mode = 0;
  getUnitMode(made, &mode);
  // A notice goes out only when notify is set, the type is not 12 or 13, and mode bit 0 is set. If
  // it fails, the new unit is deleted again.
  if (notify != 0 && type != 12 && type != 13 && (mode & 1) != 0) {
    if (notifyUnitChange(asController(made), made, 1) != 0) {
      // Keep the notice's failure as the call's error.
      ::ApiError saved = ApiError::record();
      deleteUnit(made, 0, 0x80);
      ApiError::record() = saved;
      return -1;
    }
  }
  return 0;
}

int TolvaFamily::sendCreate(ObjectId controller, uint8_t* buffer, uint32_t bufferSize, uint16_t length,
                            ObjectId* out) {
  controller.bytes[0] = KV_KIND_CONTROLLER;
  // The whole fixed-size buffer is sent as data, while the descriptor length goes into the
  // packet's word at 6.
  return sendUnitCreate(controller, bufferSize, buffer, length, out);
}

namespace {

// The smallest capacity of the drives, less the reserve (0 when a drive is
// smaller than the reserve).
int smallestCapacity(TolvaFamily& family, const ObjectIdList128& drives, uint64_t* out) {
  // Stops with -1 at the first capacity it cannot read. Drives of 1,000,000 and 1,200,000 blocks
  // give 997,952.
  uint64_t smallest = UINT64_MAX;
  for (uint32_t i = 0; i < drives.count; ++i) {
    uint64_t capacity = 0;
    if (family.getDriveCapacity(drives.ids[i], &capacity) != 0) return -1;
    smallest = std::min(smallest, capacity);
  }
  *out = smallest > kReserveBlocks ? smallest - kReserveBlocks : 0;
  return 0;
}

}  // namespace

int TolvaFamily::createRaid0Unit(const ObjectIdList128& drives, int32_t stripe, ObjectId* out) {
  uint64_t m = 0;
  if (smallestCapacity(*this, drives, &m) != 0) return -1;
  const uint32_t n = drives.count;
  // For 3 drives, stripe 7 and m = 1,000,000: the row is 384 blocks, and 3,000,000 rounds down to
  // a total of 2,999,808 with 999,936 per member.
  const uint64_t row = uint64_t{n} << stripe;
  // Clamping before rounding keeps both total and member within 32 bits, so the casts below lose
  // nothing.
  const uint64_t total = roundDown(clamped(m * n), row);
  const uint64_t member = total / n;
  std::array<uint8_t, 204> buffer{};
  buffer[0] = static_cast<uint8_t>(n);
  buffer[1] = 0;
  buffer[2] = static_cast<uint8_t>(stripe);
  put32(buffer.data() + 8, static_cast<uint32_t>(total));
  for (uint32_t i = 0; i < n; ++i)
    putMember(buffer.data() + 12 + 12 * i, drives.ids[i].bytes[2], static_cast<uint8_t>(i), static_cast<uint32_t>(member));
  // All 204 bytes (12 + 12 × 16) are sent, with a length of 12 + 12n: 3 drives give 48.
  return sendCreate(drives.ids[0], buffer.data(), buffer.size(), static_cast<uint16_t>(12 + 12 * n), out);
}

int TolvaFamily::createRaid1Unit(const ObjectIdList128& drives, ObjectId* out) {
  uint64_t m = 0;
  if (smallestCapacity(*this, drives, &m) != 0) return -1;
  const uint32_t n = drives.count;
  // For a mirror, the total is the smallest usable capacity and every member gets the same. The
  // stripe byte stays 0.
  const auto total = static_cast<uint32_t>(clamped(m));
  std::array<uint8_t, 204> buffer{};
  buffer[0] = static_cast<uint8_t>(n);
  buffer[1] = 2;
  put32(buffer.data() + 8, total);
  for (uint32_t i = 0; i < n; ++i)
    putMember(buffer.data() + 12 + 12 * i, drives.ids[i].bytes[2], static_cast<uint8_t>(i), total);
  return sendCreate(drives.ids[0], buffer.data(), buffer.size(), static_cast<uint16_t>(12 + 12 * n), out);
}

int TolvaFamily::createRaid5Unit(const ObjectIdList128& drives, int32_t stripe, ObjectId* out) {
  // Repeats the create check, so a direct call also refuses other stripes.
  if (stripe != 7) return ApiError::failApi(kApiInvalidStripe);
  uint64_t m = 0;
  if (smallestCapacity(*this, drives, &m) != 0) return -1;
  const uint32_t n = drives.count;
  // Rows span n-1 members: 4 drives at stripe 7 give a 384-block row, and the total is 3m rounded
  // down to it.
  const uint64_t row = uint64_t{n - 1} << stripe;
  const uint64_t total = roundDown(clamped(m * (n - 1)), row);
  const uint64_t member = total / (n - 1);
  std::array<uint8_t, 204> buffer{};
  buffer[0] = static_cast<uint8_t>(n);
  buffer[1] = 5;
  buffer[2] = static_cast<uint8_t>(stripe);
  put32(buffer.data() + 8, static_cast<uint32_t>(total));
  for (uint32_t i = 0; i < n; ++i)
    putMember(buffer.data() + 12 + 12 * i, drives.ids[i].bytes[2], static_cast<uint8_t>(i), static_cast<uint32_t>(member));
  return sendCreate(drives.ids[0], buffer.data(), buffer.size(), static_cast<uint16_t>(12 + 12 * n), out);
}

int TolvaFamily::createRaid10Unit(const ObjectIdList128& drives, int32_t stripe, ObjectId* out) {
  if (stripe < 4 || stripe > 11) return ApiError::failApi(kApiInvalidStripe);
  uint64_t m = 0;
  if (smallestCapacity(*this, drives, &m) != 0) return -1;
  const uint32_t n = drives.count;
  // The number of two-drive subunits: 6 drives give 3.
  const uint32_t half = n / 2;
  const uint64_t row = uint64_t{half} << stripe;
  const uint64_t total = roundDown(clamped(m * half), row);
  const uint64_t member = total / half;
  // 312 bytes is 24 + 36 × 8, room for eight subunits, which is sixteen drives.
  std::array<uint8_t, 312> buffer{};
  // The header counts subunits, not drives.
  buffer[0] = static_cast<uint8_t>(half);
  buffer[1] = 6;
  buffer[2] = static_cast<uint8_t>(stripe);
  put32(buffer.data() + 8, static_cast<uint32_t>(total));
  // Byte 12 and all ten state bytes at 14-23 are set to 255, the value TolvaUnitStatus names
  // kUnitOk, whatever the subunit count.
  buffer[12] = 0xFF;
  std::fill(buffer.begin() + 14, buffer.begin() + 24, 0xFF);
  for (uint32_t s = 0; s < half; ++s) {
    uint8_t* record = buffer.data() + 24 + 36 * s;
    record[0] = 2;
    record[1] = 2;
    // Each record has count 2, type 2, the unrounded capacity m, and two member entries, indexed 0
    // and 1, at offsets 12 and 24. Drives pair in list order: ids 0 and 1 form subunit 0.
    put32(record + 8, static_cast<uint32_t>(m));
    for (uint32_t k = 0; k < 2; ++k)
      putMember(record + 12 + 12 * k, drives.ids[2 * s + k].bytes[2], static_cast<uint8_t>(k),
                static_cast<uint32_t>(member));
  }
  // 24 + 18n equals 24 + 36 per subunit: 4 drives give 96.
  return sendCreate(drives.ids[0], buffer.data(), buffer.size(), static_cast<uint16_t>(24 + 18 * n), out);
}

int TolvaFamily::createSingleDriveUnit(ObjectId drive, int32_t type, ObjectId* out) {
  uint64_t capacity = 0;
  if (getDriveCapacity(drive, &capacity) != 0) return -1;
  std::array<uint8_t, 512> buffer{};
  buffer[0] = 0;
  buffer[1] = static_cast<uint8_t>(type);
  // A single-drive descriptor has count 0, the given type and the drive's port in the stripe byte.
  // The capacity is the drive's full one, clamped, with no reserve taken.
  buffer[2] = drive.bytes[2];
  put32(buffer.data() + 8, static_cast<uint32_t>(clamped(capacity)));
  return sendCreate(drive, buffer.data(), buffer.size(), 12, out);
}

// ---- import ----

int TolvaFamily::importUnit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* out) {
  if (drives == nullptr || out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (drives->count == 0) return ApiError::failApi(kApiNoDrives);
  // Counts above the list's 128 slots are refused before any id is read.
  if (drives->count > 128) return ApiError::failApi(kApiInvalidArgument);
  const ObjectId controller = asController(drives->ids[0]);
  ObjectIdList128 before;
  // The unit list from before the import is compared afterwards to find which units the import
  // made.
  if (getUnitList(controller, &before) != 0) return -1;

  const uint32_t n = drives->count;
  for (uint32_t i = 0; i < n; ++i) {
    const ObjectId& drive = drives->ids[i];
    if (drive.bytes[1] != controller.bytes[1]) return ApiError::failApi(kApiImportNotSameController);
    for (uint32_t j = 0; j < n; ++j)
      if (j != i && drives->ids[j].bytes[2] == drive.bytes[2]) return ApiError::failApi(kApiImportDuplicate);
    uint8_t status = 0;
    if (getDriveStatus(drive, &status) != 0) return -1;
    // Status bit 7 must be set, or the port counts as empty. Bit 0 must also be set, or it is a
    // drive error.
    if ((status & 0x80) == 0) return ApiError::failApi(kApiImportPortEmpty);
    if ((status & 0x01) == 0) return ApiError::failApi(kApiDriveError);
    ObjectId place = blankId();
    if (getDriveUnit(drive, &place) != 0) return -1;
    if (unitHeld(place)) return ApiError::failApi(kApiDriveInUse);
    if (drive.bytes[2] >= 32) return ApiError::failApi(kApiInvalidArgument);
    // One import per drive, with only its port's bit set: port 3 gives 0x8. A failure stops the
    // loop, and earlier drives stay imported.
    if (sendUnitImport(controller, 1u << drive.bytes[2]) != 0) return -1;
  }

  ObjectIdList128 after;
  if (getUnitList(controller, &after) != 0) return -1;
  ObjectIdList128 made;
  clearList(made);
  // New units are those whose unit number was absent before: {0,2} before and {0,1,2} after yield
  // unit 1.
  for (uint32_t i = 0; i < after.count; ++i) {
    bool known = false;
    for (uint32_t j = 0; j < before.count; ++j) known = known || before.ids[j].bytes[4] == after.ids[i].bytes[4];
    if (!known && made.count < 128) made.ids[made.count++] = after.ids[i];
  }
  *out = made;
  // A notice goes to each new unit with mode bit 0 set. Failed mode reads and failed notices are
  // ignored, and the call still returns 0.
  if (notify != 0) {
    for (uint32_t i = 0; i < made.count; ++i) {
      uint8_t mode = 0;
      if (getUnitMode(made.ids[i], &mode) == 0 && (mode & 1) != 0) notifyUnitChange(controller, made.ids[i], 1);
    }
  }
  return 0;
}

// ---- delete and export ----

int TolvaFamily::deleteUnit(ObjectId id, uint8_t notify, uint8_t mode) {
  // The unit number must be below 16 and exist on the controller.
  if (id.bytes[4] >= 16 || !unitExists(asController(id), id.bytes[4]))
    return ApiError::failApi(kApiNoSuchUnitToDelete);
  int32_t type = -1;
  uint8_t unitMode = 0;
  if (getUnitType(id, &type) != 0) return -1;
  if (getUnitMode(id, &unitMode) != 0) return -1;
  // The removal notice (action 0) precedes the delete. If it fails, nothing is deleted.
  if (notify != 0 && type != 12 && type != 13 && (unitMode & 1) != 0) {
    if (notifyUnitChange(asController(id), id, 0) != 0) return -1;
  }
  return sendUnitDelete(id, mode);
}

// ---- write cache and flush ----

int TolvaFamily::setWriteCache(ObjectId id, uint8_t value) {
  int32_t type = -1;
  if (getUnitType(id, &type) != 0) return -1;
  // Types 12 and 13 are refused before any write, as in flushUnitCache.
  if (type == 12 || type == 13) return ApiError::failApi(kApiWriteCacheNotSupported);
  const ObjectId controller = asController(id);
  // Writes one byte as parameter 7 of the unit's table: unit 2 writes table 0x302.
  return setParam(&controller, static_cast<uint16_t>(kTableUnit + id.bytes[4]), 7, 1, &value, 0);
}

int TolvaFamily::enableUnitWriteCache(ObjectId id) { return setWriteCache(id, 1); }
int TolvaFamily::disableUnitWriteCache(ObjectId id) { return setWriteCache(id, 0); }

int TolvaFamily::flushUnitCache(ObjectId id) {
  int32_t type = -1;
  if (getUnitType(id, &type) != 0) return -1;
  if (type == 12 || type == 13) return ApiError::failApi(kApiWriteCacheNotSupported);
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaFlush;
  packet.sizeWords() = 2;
  packet.unit() = id.bytes[4];
  return send(asController(id), packet, nullptr, 0);
}

// ---- rebuild, pause and resume ----

int TolvaFamily::rebuildUnit(ObjectId id, const ObjectIdList128* drives, uint8_t ignoreEcc) {
  if (drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (drives->count == 0) return ApiError::failApi(kApiNoDrives);
  uint8_t status = 0;
  if (getUnitStatus(id, &status) != 0) return -1;
  // A unit whose status reads kUnitOk has nothing to rebuild.
  if (status == kUnitOk) return ApiError::failApi(kApiUnitOk);
  uint8_t record[512];
  // The id is read as a whole unit: count at 0, type at 1, degraded mask at 3-4, entries from 12.
  if (getUnitDescriptor(id, record) != 0) return -1;
  const uint8_t type = record[1];
  uint8_t memberIndex = 0;
  uint8_t subunitIndex = 0;
  // The members whose capacity the replacement must reach.
  const uint8_t* members = record + 12;
  // Capped at 16 so the entry walk stays inside the 512-byte record.
  uint32_t memberCount = std::min<uint32_t>(record[0], kMaxDrives);

  if (type == 1 || type == 2 || type == 5) {
    if (status == kUnitRebuilding) return ApiError::failApi(kApiUnitRebuilding);
    const uint16_t mask = static_cast<uint16_t>(record[3] | (record[4] << 8));
    if (mask == 0) return ApiError::failApi(kApiUnitOk);
    // The lowest degraded bit picks the member: a mask of 0x0006 gives member 1.
    memberIndex = static_cast<uint8_t>(__builtin_ctz(mask));
  } else if (type == 6) {
    // The first state byte that reads 239 with its low two bits set is chosen. With none, a byte
    // reading 223 that way chooses the rebuilding error instead of the OK one.
    const uint32_t subunits = std::min<uint32_t>(record[0], 10);
    int found = -1;
    bool rebuilding = false;
    for (uint32_t s = 0; s < subunits && found < 0; ++s) {
      if ((record[14 + s] | 3) == 239) found = static_cast<int>(s);
    }
    for (uint32_t s = 0; s < subunits; ++s) rebuilding = rebuilding || (record[14 + s] | 3) == 223;
    if (found < 0) return ApiError::failApi(rebuilding ? kApiUnitRebuilding : kApiUnitOk);
    const uint8_t* sub = record + 24 + 36 * found;
    const uint32_t subMembers = std::min<uint32_t>(sub[0], 2);
    const uint16_t mask = static_cast<uint16_t>(sub[3] | (sub[4] << 8));
    int bit = -1;
    for (uint32_t b = 0; b < subMembers && bit < 0; ++b)
      if ((mask >> b) & 1u) bit = static_cast<int>(b);
    if (bit < 0) return ApiError::failApi(kApiUnitOk);
    subunitIndex = static_cast<uint8_t>(found);
    // The index counts across subunits: subunit 1, bit 1 with 2 members gives 3.
    memberIndex = static_cast<uint8_t>(found * subMembers + bit);
    // The capacity check then uses that subunit's entries only.
    members = sub + 12;
    memberCount = subMembers;
  } else {
    return ApiError::failApi(kApiRebuildInvalid);
  }

  const ObjectId replacement = drives->ids[0];
  ObjectId place = blankId();
  if (getDriveUnit(replacement, &place) != 0) return -1;
  // A free drive is first wrapped in a type 12 unit so it has a unit number to hand over. A held
  // drive must be a depth-1 unit of type 12 or 13.
  if (!unitHeld(place)) {
    ObjectIdList128 one;
    clearList(one);
    one.ids[0] = replacement;
    one.count = 1;
    if (createUnit(&one, 12, 0, 0, &place) != 0) return -1;
  } else {
    int32_t placeType = -1;
    if (place.bytes[3] != 1 || getUnitType(place, &placeType) != 0 || (placeType != 12 && placeType != 13))
      return ApiError::failApi(kApiReplacementInvalid);
  }

  // Every remaining member's capacity; the replacement, less its reserve,
  // must hold the smallest of them.
  uint64_t smallest = UINT64_MAX;
  // Entries whose port is kNone are skipped. If all are skipped, smallest stays at its maximum and
  // no size check is made.
  for (uint32_t i = 0; i < memberCount; ++i) {
    const uint8_t* entry = members + 12 * i;
    if (entry[2] == kNone) continue;
    const uint64_t capacity = static_cast<uint64_t>(entry[8]) | (static_cast<uint64_t>(entry[9]) << 8) |
                              (static_cast<uint64_t>(entry[10]) << 16) | (static_cast<uint64_t>(entry[11]) << 24);
    smallest = std::min(smallest, capacity);
  }
  uint64_t replacementCapacity = 0;
  if (getDriveCapacity(replacement, &replacementCapacity) != 0) return -1;
  // The replacement less 2048 must reach the smallest: 999,936 needs at least 1,001,984 blocks.
  if (smallest != UINT64_MAX &&
      (replacementCapacity < kReserveBlocks || replacementCapacity - kReserveBlocks < smallest))
    return ApiError::failApi(kApiReplacementTooSmall);

  const ObjectId controller = asController(id);
  // The replace packet carries the unit, the replacement's unit number and the member index.
  // Rebuild mode 3 ignores ECC; the task argument is the subunit only for type 6.
  if (sendDriveReplace(controller, id.bytes[4], place.bytes[4], memberIndex) != 0) return -1;
  return sendUnitTask(controller, id.bytes[4], ignoreEcc != 0 ? kModeRebuildIgnoreEcc : kModeRebuild, kTaskStart,
                      type == 6 ? subunitIndex : 0);
}

int TolvaFamily::unitTaskControl(ObjectId id, uint8_t action) {
  uint8_t status = 0;
  if (getUnitStatus(id, &status) != 0) return -1;
  // Pause and resume are refused unless the status reads kUnitRebuilding.
  if (status != kUnitRebuilding) return ApiError::failApi(kApiNotRebuilding);
  return sendUnitTask(asController(id), id.bytes[4], 0, action, 0);
}

int TolvaFamily::pauseRebuild(ObjectId id) { return unitTaskControl(id, kTaskPause); }
int TolvaFamily::resumeRebuild(ObjectId id) { return unitTaskControl(id, kTaskStart); }

// ---- verify and media scan ----

int TolvaFamily::verifyUnit(ObjectId id, uint8_t stop) {
  // The unit's type and status as the unit entry points report them on this
  // series.
  int32_t type = -1;
  if (getUnitType(id, &type) != 0) return -1;
  if (type != 1 && type != 2 && type != 5 && type != 6) return ApiError::failApi(kApiVerifyInvalidConfig);
  uint8_t status = 0;
  if (getUnitStatus(id, &status) != 0) return -1;
  uint8_t action = 0;
  // Stop 1 while verifying gives action 0x80, and only the verify packet is sent. Stop 0 on an OK
  // unit gives 1 and then a start task. Any other pairing is refused.
  if (stop == 1 && status == kUnitVerifying)
    action = 0x80;
  else if (stop == 0 && status == kUnitOk)
    action = 1;
  else
    return ApiError::failApi(kApiInvalidVerify);
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaVerify;
  packet.sizeWords() = 2;
  packet.unit() = id.bytes[4];
  packet.raw[7] = action;
  const ObjectId controller = asController(id);
  if (send(controller, packet, nullptr, 0) != 0) return -1;
  if (action == 0x80) return 0;
  return sendUnitTask(controller, id.bytes[4], 0, kTaskStart, 0);
}

int TolvaFamily::mediaScan(ObjectId id, uint8_t start) {
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaMediaScan;
  packet.sizeWords() = 2;
  // Byte 6 carries 1 to start or 0 to stop, and the packet goes to the id as given.
  packet.raw[5] = 4;
  packet.raw[6] = start;
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::startMediaScan(ObjectId id) { return mediaScan(id, 1); }
int TolvaFamily::stopMediaScan(ObjectId id) { return mediaScan(id, 0); }

// ---- adding and removing drives ----

int TolvaFamily::addDrive(ObjectId id, ObjectId* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // A -1 from the presence check is passed on, and an occupied port is refused. After the scan,
  // the drive id is built whether or not a drive answered.
  const int present = isDrivePresent(asController(id), id.bytes[2]);
  if (present < 0) return -1;
  if (present == 1) return ApiError::failApi(kApiPortInUse);
  if (sendPortScan(id) != 0) return -1;
  return kv_make_drive_id(id.bytes[1], id.bytes[2], out);
}

int TolvaFamily::removeDrive(ObjectId id) {
  const int present = isDrivePresent(asController(id), id.bytes[2]);
  if (present < 0) return -1;
  if (present == 0) return ApiError::failApi(kApiRemovePortEmpty);
  ObjectId place = blankId();
  if (getDriveUnit(id, &place) != 0) return -1;
  const ObjectId controller = asController(id);
  if (unitHeld(place)) {
    int32_t type = -1;
    if (getUnitType(place, &type) != 0) return -1;
    const uint8_t depth = place.bytes[3];
    if (depth == 1) {
      // A whole unit of type 12, 13 or 14 is deleted before the drive goes; any other type makes
      // the port busy.
      if (type != 12 && type != 13 && type != 14) return ApiError::failApi(kApiPortBusy);
      if (deleteUnit(place, 0, 0) != 0) return -1;
    } else {
      if (type != 12 && type != 14) return ApiError::failApi(kApiPortBusy);
      if (depth < 2 || depth > 4) return ApiError::failApi(kApiRemoveInvalid);
      ObjectId parent = place;
      // Builds the parent id: depth 2 clears bytes 5-7 and sets the depth byte to 1.
      for (std::size_t b = depth + 3u; b < 8; ++b) parent.bytes[b] = kNone;
      parent.bytes[3] = static_cast<uint8_t>(depth - 1);
      int32_t parentType = -1;
      if (getUnitType(parent, &parentType) != 0) return -1;
      if (parentType != 1 && parentType != 2 && parentType != 5) return ApiError::failApi(kApiRemoveInvalid);
      uint8_t parentStatus = 0, ownStatus = 0;
      if (getUnitStatus(parent, &parentStatus) != 0) return -1;
      if (getUnitStatus(place, &ownStatus) != 0) return -1;
      // Refused when the parent is not OK, verifying or initializing while this drive's own status
      // reads kUnitOk.
      if (parentStatus != kUnitOk && parentStatus != kUnitVerifying && parentStatus != kUnitInitializing &&
          ownStatus == kUnitOk)
        return ApiError::failApi(kApiRemoveInvalid);
    }
  }
  // The port goes in byte 7, with bytes 3 and 6 left zero.
  return sendDriveRemove(controller, 0, 0, id.bytes[2]);
}

// ---- rescan ----

int TolvaFamily::rescanController(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives) {
  if (units == nullptr || drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The counts are reset first, so every early return leaves empty lists. A failed port list still
  // returns 0.
  units->count = 0;
  drives->count = 0;
  ObjectIdList128 ports;
  if (getPortList(id, &ports) != 0) return 0;
  ObjectIdList128 found;
  clearList(found);
  for (uint32_t i = 0; i < ports.count; ++i) {
    uint8_t status = 0;
    // Only ports whose status reads 0 are scanned. A drive counts as found only if its status
    // reads 0xFF afterwards.
    if (getDriveStatus(ports.ids[i], &status) != 0 || status != 0) continue;
    ObjectId drive = blankId();
    if (addDrive(ports.ids[i], &drive) != 0) continue;
    if (getDriveStatus(ports.ids[i], &status) == 0 && status == 0xFF && found.count < 128)
      found.ids[found.count++] = drive;
  }
  if (found.count == 0) return 0;

  for (uint32_t i = 0; i < found.count; ++i) {
    ObjectIdList128 one;
    clearList(one);
    one.ids[0] = found.ids[i];
    one.count = 1;
    ObjectIdList128 made;
    // Each found drive is imported alone. Only the first new unit of each import is kept, and
    // failed imports are skipped.
    if (importUnit(&one, notify, &made) == 0 && made.count > 0 && units->count < 128)
      units->ids[units->count++] = made.ids[0];
  }
  ObjectIdList128 left;
  clearList(left);
  // Found drives on no imported unit's drive list, compared by port, are returned in drives. A
  // unit whose drive list cannot be read is skipped.
  for (uint32_t i = 0; i < found.count; ++i) {
    bool member = false;
    for (uint32_t u = 0; u < units->count && !member; ++u) {
      ObjectIdList128 unitDrives;
      if (getUnitDriveList(units->ids[u], &unitDrives) != 0) continue;
      for (uint32_t d = 0; d < unitDrives.count; ++d) member = member || unitDrives.ids[d].bytes[2] == found.ids[i].bytes[2];
    }
    if (!member) left.ids[left.count++] = found.ids[i];
  }
  *drives = left;
  return 0;
}

}  // namespace kv
