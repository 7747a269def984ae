// Newer-family drives and ports: the drive and port lists, the drive status
// bytes, the drive table's values, the unit a drive belongs to, and the ATA
// and firmware-command pass-through.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/nessa_family.h"
#include "families/nessa_units.h"
#include "os/linux_os_layer.h"

namespace kv {

using namespace unit;

namespace {

// API error codes recorded by the drive operations.
constexpr int32_t kApiPortEmpty = 62;
constexpr int32_t kApiInvalidDriveId = 10;
constexpr int32_t kApiInvalidArgument = 122;

// Parameter of the drive summary table; the remaining parameters are read from a drive's own
// table.
constexpr uint16_t kParamStatusBytes = 3;
constexpr uint16_t kParamCapacity = 2;
constexpr uint16_t kParamModel = 3;
constexpr uint16_t kParamSerial = 4;
constexpr uint16_t kParamUnit = 11;
constexpr uint16_t kParamFlags = 12;
constexpr uint16_t kParamFirmware = 14;

constexpr uint8_t kOpAtaNoData = 0x11;
constexpr uint8_t kOpAtaData = 0xB1;
// Transfer length used when a data command gives a sector count of 0.
constexpr uint32_t kAtaNoCountLength = 131072;

int refuseMissing() { return ApiError::failApi(kApiInvalidArgument); }

// A drive table exists only for ports 0-127.
bool portValid(const ObjectId& id) { return id.bytes[2] < kMaxPorts; }

}  // namespace

// Reads the whole status table on every call, and any failure counts as absent.
int NessaFamily::isDrivePresent(ObjectId id, uint8_t port) {
  if (port >= kMaxPorts) return 0;
  uint8_t status[kMaxPorts] = {};
  if (getParam(asController(id), status, sizeof status, kTableDriveSummary, kParamStatusBytes, kMaxPorts) != 0)
    return 0;
  // Returns the masked bit itself, so a present drive yields 0x80 rather than 1.
  return status[port] & 0x80;
}

// Any non-zero status byte counts as used, whether or not bit 0x80 is set.
int NessaFamily::isDriveSlotUsed(ObjectId id, uint8_t port) {
  if (port >= kMaxPorts) return 0;
  uint8_t status[kMaxPorts] = {};
  if (getParam(asController(id), status, sizeof status, kTableDriveSummary, kParamStatusBytes, kMaxPorts) != 0)
    return 0;
  return status[port] != 0 ? 1 : 0;
}

// Ports 0 to count - 1 are valid, and a failed count read makes every port invalid.
int NessaFamily::isPortValid(ObjectId id, uint8_t port) {
  int32_t count = 0;
  if (getPortCount(asController(id), &count) != 0) return 0;
  // With a count of 0 or less, highest stays 0, so port 0 is still reported as valid.
  const int32_t highest = count > 0 ? count - 1 : 0;
  return port <= highest ? 1 : 0;
}

// Builds the list in port order, reading the status table once per port, and copies it out only at
// the end.
int NessaFamily::getDriveList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  clearList(list);
  for (int port = 0; port < kMaxPorts; ++port) {
    if (isDrivePresent(id, static_cast<uint8_t>(port)) == 0) continue;
    kv_make_drive_id(id.bytes[1], static_cast<uint8_t>(port), &list.ids[list.count++]);
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}

// isPortValid reads the port count again for each of the ports.
int NessaFamily::getPortList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  ObjectIdList128 list;
  clearList(list);
  for (int port = 0; port < kMaxPorts; ++port) {
    if (isPortValid(id, static_cast<uint8_t>(port)) == 0) continue;
    kv_make_port_id(id.bytes[1], static_cast<uint8_t>(port), &list.ids[list.count++]);
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}

int NessaFamily::getDriveStatus(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  // Port byte 0xFF gives status 0 with success instead of the invalid drive error.
  if (id.bytes[2] == 0xFF) {
    *out = 0;
    return 0;
  }
  // Any other port beyond the table names no drive at all.
  if (!portValid(id)) return ApiError::failApi(kApiInvalidDriveId);
  uint8_t status[kMaxPorts] = {};
  if (getParam(asController(id), status, sizeof status, kTableDriveSummary, kParamStatusBytes, kMaxPorts) != 0)
    return -1;
  *out = status[id.bytes[2]];
  return 0;
}

// All status bytes come from the controller of the first entry; a listed port outside the table
// yields 0.
int NessaFamily::getDriveStatusBatch(ObjectIdList128 drives, uint8_t* out, uint32_t size) {
  if (out == nullptr) return refuseMissing();
  uint8_t status[kMaxPorts] = {};
  if (getParam(asController(drives.ids[0]), status, sizeof status, kTableDriveSummary, kParamStatusBytes,
               kMaxPorts) != 0)
    return -1;
  // Never more entries than the list holds or the caller's buffer takes.
  const uint32_t n = std::min<uint32_t>({drives.count, 128u, size});
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t port = drives.ids[k].bytes[2];
    out[k] = port < kMaxPorts ? status[port] : 0;
  }
  return 0;
}

namespace {

// Reads size bytes into a 65-byte buffer; size is at most 40, so the text stays terminated.
template <typename Family>
int driveText(Family& family, const ObjectId& id, char* out, uint32_t outSize, uint16_t param, uint16_t size) {
  if (out == nullptr) return refuseMissing();
  if (!portValid(id)) return ApiError::failApi(kApiInvalidDriveId);
  std::array<char, 65> local{};
  if (family.getParam(asController(id), local.data(), size, driveTable(id.bytes[2]), param, size) != 0) return -1;
  trim_blanks(local.data());
  // The output is cleared, and at most outSize - 1 bytes are copied, so the result always ends in
  // a zero.
  std::memset(out, 0, outSize);
  std::memcpy(out, local.data(), std::min<std::size_t>(strnlen(local.data(), size), outSize - 1));
  return 0;
}

}  // namespace

int NessaFamily::getDriveCapacity(ObjectId id, uint64_t* out) {
  if (out == nullptr) return refuseMissing();
  if (!portValid(id)) return ApiError::failApi(kApiInvalidDriveId);
  uint32_t blocks = 0;
  // The block count is 32 bits on the controller and is widened to 64 bits.
  if (getParam(asController(id), &blocks, sizeof blocks, driveTable(id.bytes[2]), kParamCapacity, 4) != 0) return -1;
  *out = blocks;
  return 0;
}

int NessaFamily::getDriveModel(ObjectId id, char* out64) { return driveText(*this, id, out64, 64, kParamModel, 40); }
int NessaFamily::getDriveSerial(ObjectId id, char* out32) { return driveText(*this, id, out32, 32, kParamSerial, 20); }
int NessaFamily::getDriveFirmwareVersion(ObjectId id, char* out32) {
  return driveText(*this, id, out32, 32, kParamFirmware, 8);
}

int NessaFamily::getDriveFlags(ObjectId id, uint8_t* out) {
  if (out == nullptr) return refuseMissing();
  if (!portValid(id)) return ApiError::failApi(kApiInvalidDriveId);
  return getParam(asController(id), out, 1, driveTable(id.bytes[2]), kParamFlags, 1);
}

// Returns the unit member that holds this drive, or a unit id carrying only the kind and
// controller when there is none.
int NessaFamily::getDriveUnit(ObjectId id, ObjectId* out) {
  if (out == nullptr) return refuseMissing();
  ObjectId result = blankId();
  result.bytes[0] = KV_KIND_UNIT;
  result.bytes[1] = id.bytes[1];
  // For an empty port, the bare unit id is still written, then the call fails.
  if (isDrivePresent(id, id.bytes[2]) == 0) {
    *out = result;
    return ApiError::failApi(kApiPortEmpty);
  }
  uint8_t unitNumber = 0xFF;
  if (getParam(asController(id), &unitNumber, 1, driveTable(id.bytes[2]), kParamUnit, 1) != 0) return -1;
  // A unit number of 0xFF means the drive belongs to no unit; this is a success with the bare id.
  if (unitNumber == 0xFF) {
    *out = result;
    return 0;
  }
  ObjectId unitId;
  if (kv_make_unit_id(id.bytes[1], 0xFF, unitNumber, 0xFF, 0xFF, &unitId) != 0) return -1;
  UnitConfiguration block;
  if (readUnitConfiguration(unitId, &block) != 0) return -1;
  // The drive id carries the unit number in byte 4 so the member search can match it.
  ObjectId drive = id;
  drive.bytes[0] = KV_KIND_DRIVE;
  drive.bytes[4] = unitNumber;
  const UnitDescriptor* entry = nullptr;
  ObjectId member;
  if (findDriveMemberId(drive, &block, &entry, &member) != 0) return -1;
  *out = member;
  return 0;
}

// Builds a command packet in which every register is a 16-bit little-endian field, sends it, and
// then copies the registers back from the packet.
int NessaFamily::ataPassThrough(ObjectId id, uint8_t protocol, uint16_t request, uint16_t* features,
                                uint16_t* sectorCount, uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh,
                                uint8_t* device, uint8_t* command, void* data, int32_t timeoutSeconds) {
  if (!features || !sectorCount || !lbaLow || !lbaMid || !lbaHigh || !device || !command) return refuseMissing();
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  uint8_t timeoutCode = 0;
  // Timeouts below 10 seconds give code 0; others are capped at 150 and divided by 10 (45 gives 4,
  // 200 gives 15), and the code goes into the high nibble of byte 133.
  if (timeoutSeconds > 9) timeoutCode = static_cast<uint8_t>(std::min<int32_t>(timeoutSeconds, 150) / 10);
  NessaCommandPacket packet;
  uint8_t* b = packet.raw;
  b[128] = data == nullptr ? kOpAtaNoData : kOpAtaData;
  b[129] = static_cast<uint8_t>(data == nullptr ? 5 : sglEntryWords() + 5);
  b[130] = 0xFF;
  b[131] = id.bytes[2];
  b[133] = static_cast<uint8_t>((protocol & 3) | (timeoutCode << 4));
  auto put16 = [&](std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto get16 = [&](std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
  // Without data, the request field is always 8, whatever the caller passed.
  put16(134, data == nullptr ? 8 : request);
  put16(136, *features);
  put16(138, *sectorCount);
  put16(140, *lbaLow);
  put16(142, *lbaMid);
  put16(144, *lbaHigh);
  b[146] = *device;
  b[147] = *command;
  // Example: a sector count of 1 gives 512 bytes, and a sector count of 0 with data gives 131072.
  const uint32_t length = data == nullptr ? 0 : (*sectorCount == 0 ? kAtaNoCountLength : *sectorCount * 512u);
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  const int rc = os().sendNessaCommand(node.fd(), &header, packet.raw, data, length);
  *features = get16(136);
  *sectorCount = get16(138);
  *lbaLow = get16(140);
  *lbaMid = get16(142);
  *lbaHigh = get16(144);
  *device = b[146];
  *command = b[147];
  // The registers are copied back whether or not the command succeeded.
  node.close();
  return rc == 0 ? 0 : -1;
}

// Reads one 512-byte sector with protocol 1, request 13 and the shortest timeout code; out512 must
// hold 512 bytes.
int NessaFamily::getDriveSmartData(ObjectId id, uint8_t* out512) {
  if (out512 == nullptr) return refuseMissing();
  uint16_t features = 0xD0, count = 1, low = 0, mid = 0x4F, high = 0xC2;
  uint8_t device = 0, command = 0xB0;
  return ataPassThrough(id, 1, 13, &features, &count, &low, &mid, &high, &device, &command, out512, 0);
}

// Uses the same framing as getDriveSmartData, with only the register values changed.
int NessaFamily::getDriveIdentifyData(ObjectId id, uint8_t* out512) {
  if (out512 == nullptr) return refuseMissing();
  uint16_t features = 0, count = 1, low = 0, mid = 0, high = 0;
  uint8_t device = 0, command = 0xEC;
  return ataPassThrough(id, 1, 13, &features, &count, &low, &mid, &high, &device, &command, out512, 0);
}

// The second argument is ignored, and the caller's 1024-byte packet is sent as given.
int NessaFamily::sendFirmwareCommand(ObjectId id, uint8_t, uint8_t* packet1024, void* data, uint32_t length) {
  // data may be null only when length is 0.
  if (packet1024 == nullptr || (data == nullptr && length > 0)) return refuseMissing();
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  const int rc = os().sendNessaCommand(node.fd(), &header, packet1024, data, length);
  node.close();
  return rc == 0 ? 0 : -1;
}

}  // namespace kv
