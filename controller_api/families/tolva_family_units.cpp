// Older-series unit, drive and port queries: the unit list and state, the
// records of a unit's descriptor, progress, write cache and members, the
// drive summary and the drive table.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/tolva_family.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

// Table numbers: each summary holds one state byte per slot, the progress table is indexed by
// unit, and the unit and drive tables add the unit or port number to their base (e.g. port 3 reads
// table 0x203).
constexpr uint16_t kTableDriveSummary = 2;
constexpr uint16_t kTableUnitSummary = 3;
constexpr uint16_t kTableProgress = 0x406;
constexpr uint16_t kTableUnit = 0x300;
constexpr uint16_t kTableDrive = 0x200;

// API error codes returned through ApiError::failApi.
constexpr int32_t kApiInvalidUnitId = 9;
constexpr int32_t kApiInvalidDriveId = 10;
constexpr int32_t kApiUnitStatus = 16;
constexpr int32_t kApiPercentComplete = 17;
constexpr int32_t kApiDriveFromUnit = 18;
constexpr int32_t kApiDriveListFromUnit = 19;
constexpr int32_t kApiWriteCacheNotSupported = 42;
constexpr int32_t kApiNoUnit = 43;
constexpr int32_t kApiNoSubunits = 44;
constexpr int32_t kApiDriveListNoUnit = 61;
constexpr int32_t kApiPortEmpty = 62;
constexpr int32_t kApiInvalidArgument = 122;

// Units and ports of this series are numbered 0-15.
constexpr uint8_t kSlots = 16;
// Subunit indices an id can carry.
constexpr uint32_t kMaxSubunits = 32;

// Copy of the id with its kind byte set to controller, so parameter reads go to the controller
// that owns the unit, drive or port.
ObjectId asController(ObjectId id) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

// Unused subunit bytes stay kNone; getSubunitList and getDriveUnit fill in one or two of them to
// name deeper ids.
ObjectId unitId(uint8_t controller, uint8_t unit, uint8_t sub1 = kNone, uint8_t sub2 = kNone) {
  ObjectId id = blankId();
  kv_make_unit_id(controller, kNone, unit, sub1, sub2, &id);
  return id;
}

ObjectId driveId(uint8_t controller, uint8_t port) {
  ObjectId id = blankId();
  kv_make_drive_id(controller, port, &id);
  return id;
}

// Bytes 3 and 4 of a descriptor, little-endian: the degraded bitmap that getUnitStateByte tests,
// one bit per member.
uint16_t mask16(const uint8_t* header) { return static_cast<uint16_t>(header[3] | (header[4] << 8)); }
// Bytes 8 to 11 of a descriptor as a little-endian 32-bit value; e.g. the bytes 00 10 00 00 give
// 4096.
uint32_t capacity32(const uint8_t* header) {
  return static_cast<uint32_t>(header[8]) | (static_cast<uint32_t>(header[9]) << 8) |
         (static_cast<uint32_t>(header[10]) << 16) | (static_cast<uint32_t>(header[11]) << 24);
}

// For these types, descriptor byte 2 is a single port; memberType lists the types that have a
// table of 12-byte member entries starting at byte 12.
bool singleDriveType(uint8_t type) { return type == 12 || type == 13 || type == 14 || type == 15; }
bool memberType(uint8_t type) { return type == 0 || type == 1 || type == 2 || type == 5; }

// Ids past the 128th are dropped without an error.
void append(ObjectIdList128& list, const ObjectId& id) {
  if (list.count < 128) list.ids[list.count++] = id;
}

}  // namespace

// ---- units ----

bool TolvaFamily::unitExists(ObjectId controller, uint8_t unit) {
  uint8_t status = 0;
  // A unit counts as present only when its status reads without error and is non-zero; any failure
  // counts as absent.
  return getUnitStatus(unitId(controller.bytes[1], unit), &status) == 0 && status != 0;
}

int TolvaFamily::getUnitList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  ObjectIdList128 list;
  clearList(list);
  // Each of the 16 slots goes through unitExists, one status query per slot; a slot whose query
  // fails is left out rather than failing the whole list.
  for (uint8_t unit = 0; unit < kSlots; ++unit)
    if (unitExists(id, unit)) append(list, unitId(id.bytes[1], unit));
  *out = list;
  return 0;
}

int TolvaFamily::getUnitStateByte(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // Byte 4 of the id is the unit number and byte 3 its depth; a whole unit's state is its own byte
  // in the unit summary.
  const uint8_t unit = id.bytes[4];
  if (unit >= kSlots) return ApiError::failApi(kApiInvalidUnitId);
  const uint8_t depth = id.bytes[3];
  if (depth == 1) {
    std::array<uint8_t, 16> states{};
    const ObjectId controller = asController(id);
    if (getParam(&controller, kTableUnitSummary, 3, 16, states.data(), 0) != 0) return -1;
    *out = states[unit];
    return 0;
  }
  // Deeper ids read the whole unit's descriptor, by forcing depth 1 on a copy of the id.
  ObjectId whole = id;
  whole.bytes[3] = 1;
  uint8_t descriptor[512];
  if (getUnitDescriptor(whole, descriptor) != 0) return -1;
  const uint8_t type = descriptor[1];
  const uint16_t degraded = mask16(descriptor);
  const unsigned sub1 = id.bytes[5], sub2 = id.bytes[6];
  // For member types, a depth-2 id reads bit sub1 of the degraded bitmap; e.g. bitmap 0x0004 with
  // sub1 2 reads as degraded. Such ids report only ok or degraded, never the raw state byte.
  if (memberType(type)) {
    if (depth == 3) return ApiError::failApi(kApiNoUnit);
    if (depth != 2 || sub1 >= 16) return ApiError::failApi(kApiUnitStatus);
    *out = (degraded >> sub1) & 1u ? kUnitDegraded : kUnitOk;
    return 0;
  }
  // For type 6, a subunit (depth 2, sub1 0-9) reads its own state byte at descriptor 14 + sub1,
  // and a member (depth 3) reads bit 2 × sub1 + sub2, so sub1 3 with sub2 1 tests bit 7. Anything
  // else falls through to the status error.
  if (type == 6) {
    if (depth == 2 && sub1 < 10) {
      *out = descriptor[14 + sub1];
      return 0;
    }
    if (depth == 3 && 2 * sub1 + sub2 < 16) {
      *out = (degraded >> (2 * sub1 + sub2)) & 1u ? kUnitDegraded : kUnitOk;
      return 0;
    }
  }
  return ApiError::failApi(kApiUnitStatus);
}

int TolvaFamily::getUnitStatus(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw = 0;
  if (getUnitStateByte(id, &raw) != 0) return -1;
  // Raw state ranges: 252-255 ok, 248-251 verifying, 244-247 initializing, 236-239 degraded,
  // 220-223 rebuilding and 0 inoperable; gaps such as 240-243 read as other. E.g. 250 is
  // verifying.
  if (raw >= 252) *out = kUnitOk;
  else if (raw >= 248) *out = kUnitVerifying;
  else if (raw >= 244) *out = kUnitInitializing;
  else if (raw >= 236 && raw <= 239) *out = kUnitDegraded;
  else if (raw >= 220 && raw <= 223) *out = kUnitRebuilding;
  else if (raw == 0) *out = kUnitInoperable;
  else *out = kUnitOther;
  return 0;
}

int TolvaFamily::getUnitMode(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t raw = 0;
  if (getUnitStateByte(id, &raw) != 0) return -1;
  *out = raw & 0x7F;
  return 0;
}

int TolvaFamily::getUnitType(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t record[512];
  if (getUnitDescriptor(id, record) != 0) return -1;
  *out = record[1];
  return 0;
}

int TolvaFamily::getUnitCapacity(ObjectId id, uint64_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t record[512];
  if (getUnitDescriptor(id, record) != 0) return -1;
  *out = capacity32(record);
  return 0;
}

int TolvaFamily::getUnitStripeSize(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t record[512];
  if (getUnitDescriptor(id, record) != 0) return -1;
  const uint8_t type = record[1];
  // Stripe code n stands for 1 << (n - 1), so 5 gives 16; only types 0, 5 and 6 have a stripe, and
  // every other type reads as -1.
  const uint8_t stripe = record[2];
  // A striped unit whose code names no stripe reads as none, never as a
  // shift by a negative or oversized count.
  if ((type == 0 || type == 5 || type == 6) && stripe >= 1 && stripe <= 31)
    *out = static_cast<int32_t>(1u << (stripe - 1));
  else
    *out = -1;
  return 0;
}

// Descriptor byte 0 is the count of subunits or members, the same byte that the list builders
// below cap.
int TolvaFamily::getSubunitCount(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint8_t record[512];
  if (getUnitDescriptor(id, record) != 0) return -1;
  *out = record[0];
  return 0;
}

int TolvaFamily::getSubunitList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  const uint8_t depth = id.bytes[3];
  // Only whole units and subunits can have children; a depth-3 id fails with the no-subunits
  // error.
  if (depth != 1 && depth != 2) return ApiError::failApi(kApiNoSubunits);
  uint8_t record[512];
  if (getUnitDescriptor(id, record) != 0) return -1;
  ObjectIdList128 list;
  clearList(list);
  // Depth 1 yields sub1 values 0 to count - 1; depth 2 keeps the id's sub1 and numbers its
  // children in sub2. At most 32 are listed.
  const uint32_t count = std::min<uint32_t>(record[0], kMaxSubunits);
  for (uint32_t i = 0; i < count; ++i) {
    const auto index = static_cast<uint8_t>(i);
    append(list, depth == 1 ? unitId(id.bytes[1], id.bytes[4], index) : unitId(id.bytes[1], id.bytes[4], id.bytes[5], index));
  }
  *out = list;
  return 0;
}

int TolvaFamily::getUnitPercentComplete(ObjectId id, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  // Types 1, 2 and 5 read the unit's row of the progress table: eight little-endian 16-bit values
  // in tenths of a percent, slot 0 for the whole unit or slot sub1 for a subunit. E.g. the bytes
  // E8 03 give 1000, reported as 100.
  if (type == 1 || type == 2 || type == 5) {
    const uint8_t depth = id.bytes[3];
    if (depth != 1 && depth != 2) return ApiError::failApi(kApiPercentComplete);
    const std::size_t index = depth == 1 ? 0 : id.bytes[5];
    if (index >= 8) return ApiError::failApi(kApiPercentComplete);
    std::array<uint8_t, 16> values{};
    const ObjectId controller = asController(id);
    if (getParam(&controller, kTableProgress, 2, 16, values.data(), id.bytes[4]) != 0) return -1;
    const uint16_t value = static_cast<uint16_t>(values[2 * index] | (values[2 * index + 1] << 8));
    *out = value / 10;
    return 0;
  }
  // Type 6 averages over its subunits: an idle one counts as 100 and a verifying, initializing or
  // rebuilding one counts its own slot. E.g. three subunits with one rebuilding at 40 give (100 +
  // 100 + 40) / 3 = 80; if none is busy, the result is 0.
  if (type == 6) {
    ObjectIdList128 subunits;
    if (getSubunitList(id, &subunits) != 0) return -1;
    bool busy = false;
    int32_t total = 0;
    for (uint32_t i = 0; i < subunits.count; ++i) {
      uint8_t status = 0;
      // Any subunit whose status cannot be read fails the whole call.
      if (getUnitStatus(subunits.ids[i], &status) != 0) return -1;
      int32_t value = 100;
      if (status == kUnitVerifying || status == kUnitInitializing || status == kUnitRebuilding) {
        busy = true;
        // The subunit's own progress: its value in the unit's progress table.
        std::array<uint8_t, 16> values{};
        const ObjectId controller = asController(id);
        const std::size_t index = subunits.ids[i].bytes[5];
        if (index >= 8) return ApiError::failApi(kApiPercentComplete);
        // The progress row is read again for each busy subunit.
        if (getParam(&controller, kTableProgress, 2, 16, values.data(), id.bytes[4]) != 0) return -1;
        value = static_cast<uint16_t>(values[2 * index] | (values[2 * index + 1] << 8)) / 10;
      }
      total += value;
    }
    *out = busy && subunits.count > 0 ? total / static_cast<int32_t>(subunits.count) : 0;
    return 0;
  }
  return ApiError::failApi(kApiPercentComplete);
}

int TolvaFamily::getUnitWriteCache(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  // Types 12 and 13 refuse the write-cache query; other types read parameter 7 of their own unit
  // table (0x300 + unit).
  if (type == 12 || type == 13) return ApiError::failApi(kApiWriteCacheNotSupported);
  const ObjectId controller = asController(id);
  return getParam(&controller, static_cast<uint16_t>(kTableUnit + id.bytes[4]), 7, 1, out, 0);
}

int TolvaFamily::getUnitDriveList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The unit must exist before its descriptor is read; an out-of-range or absent unit fails with
  // the drive-list error.
  if (id.bytes[4] >= kSlots || !unitExists(asController(id), id.bytes[4]))
    return ApiError::failApi(kApiDriveListNoUnit);
  uint8_t record[512];
  if (getUnitDescriptor(id, record) != 0) return -1;
  const uint8_t controller = id.bytes[1];
  const uint8_t type = record[1];
  ObjectIdList128 list;
  clearList(list);
  if (singleDriveType(type)) {
    append(list, driveId(controller, record[2]));
  } else if (memberType(type)) {
    // Member entries are 12 bytes each from byte 12, with the port at offset 2; 41 entries end at
    // byte 504.
    const uint32_t count = std::min<uint32_t>(record[0], 41);  // entries that fit 512 bytes
    for (uint32_t i = 0; i < count; ++i) append(list, driveId(controller, record[12 + 12 * i + 2]));
  } else if (type == 6) {
    // Type 6 descriptors hold 36-byte subunit blocks from byte 24, each with up to two 12-byte
    // member entries starting at its own byte 12; ten blocks end at byte 384.
    const uint32_t subunits = std::min<uint32_t>(record[0], 10);
    for (uint32_t s = 0; s < subunits; ++s) {
      const uint8_t* sub = record + 24 + 36 * s;
      const uint32_t members = std::min<uint32_t>(sub[0], 2);
      for (uint32_t m = 0; m < members; ++m) append(list, driveId(controller, sub[12 + 12 * m + 2]));
    }
  } else {
    // A type with none of these layouts fails instead of returning an empty list.
    return ApiError::failApi(kApiDriveListFromUnit);
  }
  *out = list;
  return 0;
}

// ---- drives and ports ----

int TolvaFamily::getDriveStatus(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  const uint8_t port = id.bytes[2];
  // A drive id with no port reports state 0, which the presence checks treat as empty, without any
  // controller read.
  if (port == kNone) {
    *out = 0;
    return 0;
  }
  if (port >= kSlots) return ApiError::failApi(kApiInvalidDriveId);
  std::array<uint8_t, 16> states{};
  const ObjectId controller = asController(id);
  if (getParam(&controller, kTableDriveSummary, 3, 16, states.data(), 0) != 0) return -1;
  *out = states[port];
  return 0;
}

int TolvaFamily::isDrivePresent(ObjectId controller, uint8_t port) {
  uint8_t status = 0;
  if (getDriveStatus(driveId(controller.bytes[1], port), &status) != 0) return -1;
  // Only states 0 and 1 count as no drive. It returns -1 when the state cannot be read, so callers
  // test for a negative result before treating it as a flag.
  return status != 0 && status != 1 ? 1 : 0;
}

int TolvaFamily::getDriveList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // One read of the summary answers every port; an unreadable summary fails
  // the list instead of naming every port.
  std::array<uint8_t, 16> states{};
  const ObjectId controller = asController(id);
  if (getParam(&controller, kTableDriveSummary, 3, 16, states.data(), 0) != 0) return -1;
  ObjectIdList128 list;
  clearList(list);
  // This uses the same presence rule as isDrivePresent: any state other than 0 or 1 lists the
  // port.
  for (uint8_t port = 0; port < kSlots; ++port)
    if (states[port] != 0 && states[port] != 1) append(list, driveId(id.bytes[1], port));
  *out = list;
  return 0;
}

int TolvaFamily::getPortList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t ports = 0;
  if (getPortCount(id, &ports) != 0) return -1;
  ObjectIdList128 list;
  clearList(list);
  // Ports are numbered 0 to count - 1 from the settings table's count, with at most 128 listed.
  for (int32_t port = 0; port < ports && port < 128; ++port) {
    ObjectId portId = blankId();
    kv_make_port_id(id.bytes[1], static_cast<uint8_t>(port), &portId);
    append(list, portId);
  }
  *out = list;
  return 0;
}

int TolvaFamily::getDriveCapacity(ObjectId id, uint64_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  if (id.bytes[2] >= kSlots) return ApiError::failApi(kApiInvalidDriveId);
  uint32_t blocks = 0;
  const ObjectId controller = asController(id);
  // Parameter 2 of the drive's own table, four bytes, widened to 64 bits.
  if (getParam(&controller, static_cast<uint16_t>(kTableDrive + id.bytes[2]), 2, 4, &blocks, 0) != 0) return -1;
  *out = blocks;
  return 0;
}

int TolvaFamily::getDriveModel(ObjectId id, char* out) {
  if (id.bytes[2] >= kSlots) return ApiError::failApi(kApiInvalidDriveId);
  // Model, serial and firmware are parameters 3, 4 and 14 of the drive's table, read as 40, 20 and
  // 8 bytes into outputs of 64, 32 and 32 bytes.
  return readText(asController(id), out, 64, static_cast<uint16_t>(kTableDrive + id.bytes[2]), 3, 40);
}
int TolvaFamily::getDriveSerial(ObjectId id, char* out) {
  if (id.bytes[2] >= kSlots) return ApiError::failApi(kApiInvalidDriveId);
  return readText(asController(id), out, 32, static_cast<uint16_t>(kTableDrive + id.bytes[2]), 4, 20);
}
int TolvaFamily::getDriveFirmwareVersion(ObjectId id, char* out) {
  if (id.bytes[2] >= kSlots) return ApiError::failApi(kApiInvalidDriveId);
  return readText(asController(id), out, 32, static_cast<uint16_t>(kTableDrive + id.bytes[2]), 14, 8);
}

int TolvaFamily::getDriveUnit(ObjectId id, ObjectId* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The kind byte is set first, so out names a unit kind even when the call then fails.
  out->bytes[0] = KV_KIND_UNIT;
  const uint8_t port = id.bytes[2];
  if (port >= kSlots) return ApiError::failApi(kApiInvalidDriveId);
  const ObjectId controller = asController(id);
  const int present = isDrivePresent(controller, port);
  if (present < 0) return -1;
  if (present == 0) return ApiError::failApi(kApiPortEmpty);
  uint8_t unit = 0;
  // Parameter 11 of the drive's table is the unit holding the drive; kNone there means no unit,
  // which is returned as a blank unit id with success.
  if (getParam(&controller, static_cast<uint16_t>(kTableDrive + port), 11, 1, &unit, 0) != 0) return -1;
  if (unit == kNone) {
    *out = blankId();
    out->bytes[0] = KV_KIND_UNIT;
    return 0;
  }
  if (unit >= kSlots) return ApiError::failApi(kApiDriveFromUnit);
  uint8_t descriptor[512];
  const ObjectId whole = unitId(id.bytes[1], unit);
  if (getUnitDescriptor(whole, descriptor) != 0) return -1;
  const uint8_t type = descriptor[1];
  // A single-drive unit is returned whole; otherwise the descriptor's member entries are searched
  // for this port.
  if (singleDriveType(type)) {
    *out = whole;
    return 0;
  }
  // A member match gives an id with the entry index as sub1; in a type 6 unit, a match sets sub1
  // to the block and sub2 to the member.
  if (memberType(type)) {
    const uint32_t count = std::min<uint32_t>(descriptor[0], 41);
    for (uint32_t i = 0; i < count; ++i)
      if (descriptor[12 + 12 * i + 2] == port) {
        *out = unitId(id.bytes[1], unit, static_cast<uint8_t>(i));
        return 0;
      }
  } else if (type == 6) {
    const uint32_t subunits = std::min<uint32_t>(descriptor[0], 10);
    for (uint32_t s = 0; s < subunits; ++s) {
      const uint8_t* sub = descriptor + 24 + 36 * s;
      const uint32_t members = std::min<uint32_t>(sub[0], 2);
      for (uint32_t m = 0; m < members; ++m)
        if (sub[12 + 12 * m + 2] == port) {
          *out = unitId(id.bytes[1], unit, static_cast<uint8_t>(s), static_cast<uint8_t>(m));
          return 0;
        }
    }
  }
  // A port not found in the unit's descriptor, or a type with no member layout, fails with the
  // drive-from-unit error.
  return ApiError::failApi(kApiDriveFromUnit);
}

}  // namespace kv
