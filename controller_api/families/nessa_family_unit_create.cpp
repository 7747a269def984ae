// Newer-family unit creation, deletion and maintenance: the configuration
// builders and the create, migrate, mirror and split commands; import,
// delete and export; verify, rebuild, cache flush and the cache switches;
// adding and removing drives, automatic detection and the rescan.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/nessa_family.h"
#include "families/nessa_units.h"
#include "os/linux_os_layer.h"

namespace kv {

using namespace unit;

namespace {

// The error numbers passed to ApiError::failApi; each refusal below reports the one named for its
// condition.
constexpr int32_t kApiNotSupported = 2;
constexpr int32_t kApiInvalidUnitId = 9;
constexpr int32_t kApiRemoveFailed = 20;
constexpr int32_t kApiPortInUse = 23;
constexpr int32_t kApiScanInvalidPort = 24;
constexpr int32_t kApiConfigNotSupported = 25;
constexpr int32_t kApiInvalidDriveCount = 26;
constexpr int32_t kApiInvalidStripe = 27;
constexpr int32_t kApiNotSameController = 28;
constexpr int32_t kApiDuplicateDrive = 29;
constexpr int32_t kApiPortEmpty = 30;
constexpr int32_t kApiDriveInOtherUnit = 31;
constexpr int32_t kApiDriveError = 32;
constexpr int32_t kApiInvalidConfiguration = 33;
constexpr int32_t kApiFailedUnitId = 34;
constexpr int32_t kApiInvalidGrouping = 35;
constexpr int32_t kApiNoDrives = 36;
constexpr int32_t kApiImportNotSameController = 38;
constexpr int32_t kApiImportPortEmpty = 39;
constexpr int32_t kApiImportDriveError = 40;
constexpr int32_t kApiImportDriveInUse = 41;
constexpr int32_t kApiRemovePortEmpty = 46;
constexpr int32_t kApiPortBusy = 47;
constexpr int32_t kApiRemoveInvalid = 48;
constexpr int32_t kApiUnitOk = 49;
constexpr int32_t kApiUnitRebuilding = 50;
constexpr int32_t kApiUnitBusy = 51;
constexpr int32_t kApiReplacementInvalid = 53;
constexpr int32_t kApiRemoveDuringVerify = 56;
constexpr int32_t kApiNoSuchUnit = 59;
constexpr int32_t kApiImportDuplicate = 65;
constexpr int32_t kApiInvalidVerify = 72;
constexpr int32_t kApiNotMirror = 80;
constexpr int32_t kApiRemoveDuringRecovery = 85;
constexpr int32_t kApiSameConfiguration = 91;
constexpr int32_t kApiFewerDrives = 105;
constexpr int32_t kApiInvalidArgument = 122;

// Opcode 0x06 serves both the port scan and the automatic detection, and 0x6F serves migrate,
// mirror-single and split. In each case bytes 134 and 138 of the packet tell them apart.
constexpr uint8_t kOpVerify = 0x05;
constexpr uint8_t kOpScan = 0x06;
constexpr uint8_t kOpImport = 0x07;
constexpr uint8_t kOpRebuild = 0x09;
constexpr uint8_t kOpRemovePort = 0x0A;
constexpr uint8_t kOpFlush = 0x0E;
constexpr uint8_t kOpDelete = 0x15;
constexpr uint8_t kOpRebuildStart = 0x17;
constexpr uint8_t kOpMigrate = 0x6F;
constexpr uint8_t kOpCreate = 0x74;

// Sent in byte 135 of the delete command when createUnit takes away a stand-alone drive.
// removeDrive and rescanController send 0 instead.
constexpr uint8_t kModeDelete = 128;
constexpr uint16_t kParamCache = 13;
constexpr std::size_t kDataArea = 512;
// The number of zero bytes sent as the data of the mirror-single and split commands.
constexpr std::size_t kZeroConfig = 1980;
constexpr uint8_t kNotifyRemove = 0;
constexpr uint8_t kNotifyAdd = 1;

int refuseMissing() { return ApiError::failApi(kApiInvalidArgument); }

// Caps a list's count at 128 so a loop over ids never runs past the list's 128 entries.
uint32_t countOf(const ObjectIdList128* list) { return std::min<uint32_t>(list->count, 128); }

// Port p sets bit p % 8 of byte p / 8. For example, port 13 sets bit 5 of byte 1. Callers keep p
// below kMaxPorts before calling.
void setMaskBit(uint8_t* mask, uint8_t port) { mask[port / 8] = static_cast<uint8_t>(mask[port / 8] | (1u << (port % 8))); }

// The capability bit 1 of the controller's features: RAID-6 is built.
bool raid6Capable(NessaFamily& family, const ObjectId& id) {
  // A failed feature read also counts as not capable.
  uint8_t features[8] = {};
  return family.getControllerFeatures(asController(id), features) == 0 && (features[0] & 0x02) != 0;
}

ObjectIdList128 singleDriveList(const ObjectId& drive) {
  ObjectIdList128 list;
  clearList(list);
  list.ids[0] = drive;
  list.count = 1;
  return list;
}

// Compares unit numbers only (byte 4 of each id).
bool listHasUnit(const ObjectIdList128& list, uint8_t unitNumber) {
  for (uint32_t k = 0; k < countOf(&list); ++k)
    if (list.ids[k].bytes[4] == unitNumber) return true;
  return false;
}

// The RAID-50 subunit size for n drives and the caller's drives per subunit; 0 when not allowed.
int raid50Group(uint32_t n, int32_t d) {
  struct Row {
    uint32_t n;
    int32_t allowed[3];
  };
  static constexpr Row kRows[] = {{12, {3, 4, 6}},  {14, {7, 0, 0}},  {15, {5, 0, 0}},  {16, {4, 8, 0}},
                                  {18, {6, 9, 0}},  {20, {5, 10, 0}}, {21, {7, 0, 0}},  {22, {11, 0, 0}},
                                  {24, {6, 8, 12}}, {26, {13, 0, 0}}, {27, {9, 0, 0}},  {28, {7, 14, 0}},
                                  {30, {10, 15, 0}}, {32, {8, 16, 0}}};
  // Drive counts of 6, 8, 9 and 10 have a fixed subunit size, whatever d is. For other counts, d
  // must appear in the row for n. For example, n 24 with d 8 gives 8, while n 24 with d 5, or n
  // 13, gives 0. Every allowed size divides its n.
  if (n == 6 || n == 9) return 3;
  if (n == 8) return 4;
  if (n == 10) return 5;
  for (const Row& r : kRows)
    if (r.n == n)
      for (int32_t a : r.allowed)
        if (a != 0 && a == d) return d;
  return 0;
}

// A driver request with a command packet and its data on an open node.
int sendOn(LinuxOsLayer& layer, ControllerNode& node, NessaCommandPacket& packet, void* data, uint32_t length) {
  // The header is zero-filled apart from the pass-through control code. Any nonzero return from
  // the OS layer becomes -1.
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  return layer.sendNessaCommand(node.fd(), &header, packet.raw, data, length) == 0 ? 0 : -1;
}

}  // namespace

// ---- the commands ----

int NessaFamily::sendCreateUnit(ObjectId id, const void* config, uint16_t length, ObjectId* unitId) {
  NessaCommandPacket packet;
  packet.opcode() = kOpCreate;
  // The size is the scatter-gather entry words plus 3. Byte 136 is set to 1 in all three create
  // and migrate packets.
  packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 3);
  packet.setCount(length);
  packet.raw[136] = 1;
  // The configuration is copied into a vector because passThrough takes a writable data pointer.
  std::vector<uint8_t> data(static_cast<const uint8_t*>(config), static_cast<const uint8_t*>(config) + length);
  if (passThrough(asController(id), packet, data.data(), length) != 0) return -1;
  ObjectId made;
  // The new unit's number is read from byte 131 of the packet as passThrough leaves it. A failed
  // id build and a number at or beyond kMaxUnits are both reported as kApiFailedUnitId, and
  // *unitId is then left untouched.
  if (kv_make_unit_id(id.bytes[1], 0xFF, packet.raw[131], 0xFF, 0xFF, &made) != 0 || packet.raw[131] >= kMaxUnits)
    return ApiError::failApi(kApiFailedUnitId);
  if (unitId) *unitId = made;
  return 0;
}

int NessaFamily::sendMigrateUnit(ObjectId id, const void* config, uint16_t length) {
  NessaCommandPacket packet;
  packet.opcode() = kOpMigrate;
  packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 3);
  // The unit being migrated is taken from byte 4 of id. Byte 138 stays 0 here, unlike the mirror
  // (8) and split (2) forms.
  packet.unit() = id.bytes[4];
  packet.setCount(length);
  packet.raw[136] = 1;
  std::vector<uint8_t> data(static_cast<const uint8_t*>(config), static_cast<const uint8_t*>(config) + length);
  return passThrough(asController(id), packet, data.data(), length) == 0 ? 0 : -1;
}

int NessaFamily::sendMirrorSingle(ObjectId id, uint8_t singleUnit, uint8_t otherUnit) {
  NessaCommandPacket packet;
  packet.opcode() = kOpMigrate;
  packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 3);
  packet.unit() = singleUnit;
  packet.raw[136] = 1;
  packet.raw[138] = 8;
  // Byte 139 names the drive-type unit that becomes the second half of the mirror with singleUnit.
  packet.raw[139] = otherUnit;
  std::vector<uint8_t> zeros(kZeroConfig, 0);
  return passThrough(asController(id), packet, zeros.data(), kZeroConfig) == 0 ? 0 : -1;
}

int NessaFamily::sendSplitMirror(ObjectId id) {
  NessaCommandPacket packet;
  packet.opcode() = kOpMigrate;
  packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 3);
  packet.unit() = id.bytes[4];
  packet.raw[136] = 1;
  packet.raw[138] = 2;
  std::vector<uint8_t> zeros(kZeroConfig, 0);
  return passThrough(asController(id), packet, zeros.data(), kZeroConfig) == 0 ? 0 : -1;
}

int NessaFamily::sendRemovePort(ObjectId id, uint8_t port) {
  NessaCommandPacket packet;
  packet.opcode() = kOpRemovePort;
  packet.sizeWords() = 2;
  packet.unit() = 0;
  packet.raw[134] = 0;
  // The port goes in byte 135. The command carries no data.
  packet.raw[135] = port;
  return passThrough(asController(id), packet, nullptr, 0) == 0 ? 0 : -1;
}

int NessaFamily::sendPortScan(ObjectId id, const uint8_t* mask32) {
  NessaCommandPacket packet;
  packet.opcode() = kOpScan;
  packet.sizeWords() = 3;
  // The 32-byte port mask fills bytes 136 to 167. Byte 134 is 0 here, which sets this scan apart
  // from sendAutoDetect.
  std::memcpy(packet.raw + 136, mask32, 32);
  return passThrough(asController(id), packet, nullptr, 0) == 0 ? 0 : -1;
}

int NessaFamily::sendAutoDetect(ObjectId id, const uint8_t* mask32, uint8_t on) {
  NessaCommandPacket packet;
  packet.opcode() = kOpScan;
  packet.sizeWords() = 3;
  packet.raw[134] = on;
  std::memcpy(packet.raw + 136, mask32, 32);
  return passThrough(asController(id), packet, nullptr, 0) == 0 ? 0 : -1;
}

int NessaFamily::sendImport(ObjectId id, const uint8_t* mask32) {
  NessaCommandPacket packet;
  packet.opcode() = kOpImport;
  packet.sizeWords() = 3;
  std::memcpy(packet.raw + 136, mask32, 32);
  return passThrough(asController(id), packet, nullptr, 0) == 0 ? 0 : -1;
}

namespace {

// A unit command with the 512-byte data area: delete, verify, flush.
int unitCommand(NessaFamily& family, LinuxOsLayer& layer, const ObjectId& id, uint8_t opcode, uint8_t b134,
                uint8_t b135) {
  // Opens the node of the unit's controller for this one command. The 512-byte zeroed area is sent
  // as the data, and bytes 134 and 135 carry the command's arguments.
  ControllerNode node(layer);
  if (node.open(asController(id)) != 0) return -1;
  NessaCommandPacket packet;
  packet.opcode() = opcode;
  packet.sizeWords() = 2;
  packet.unit() = id.bytes[4];
  packet.raw[134] = b134;
  packet.raw[135] = b135;
  uint8_t area[kDataArea] = {};
  (void)family;
  return sendOn(layer, node, packet, area, sizeof area);
}

}  // namespace

// ---- the configuration builders ----

namespace {

void appendVolumes(UnitBuildBlock& block, std::size_t at, const uint64_t* sizes, int32_t count) {
  // Volume sizes are doubled before they are stored. The first volume keeps number 0 and start 0,
  // and each later volume starts where the previous one ended. For example, sizes {100, 50} give
  // entries of size 200 at start 0 and size 100 at start 200.
  uint64_t start = 0;
  for (int32_t j = 0; j < count; ++j) {
    VolumeDescriptor v{};
    v.type = kVolume;
    const uint64_t doubled = sizes[j] << 1;
    if (j >= 1) {
      v.number = static_cast<uint8_t>(j);
      v.startLow = static_cast<uint32_t>(start);
      v.startHigh = static_cast<uint32_t>(start >> 32);
    }
    v.sizeLow = static_cast<uint32_t>(doubled);
    v.sizeHigh = static_cast<uint32_t>(doubled >> 32);
    std::memcpy(&block.entries[at + static_cast<std::size_t>(j)], &v, sizeof v);
    start += doubled;
  }
}

UnitDescriptor driveEntry(const ObjectId& drive) {
  UnitDescriptor d{};
  d.type = kDrive;
  // The member is the drive's port (byte 2 of its id).
  d.member = drive.bytes[2];
  return d;
}

// Checks the volume arguments and that entries and volumes fit the block.
int checkBuildRoom(std::size_t entries, const uint64_t* sizes, int32_t volumeCount) {
  // A negative volume count, or a count without sizes, is refused before the count is cast. Too
  // many entries is reported as a drive-count error, and too many entries with volumes as an
  // argument error.
  if (volumeCount < 0 || (volumeCount > 0 && sizes == nullptr)) return ApiError::failApi(kApiInvalidArgument);
  if (entries > kUnitBuildEntries) return ApiError::failApi(kApiInvalidDriveCount);
  if (entries + static_cast<std::size_t>(volumeCount) > kUnitBuildEntries)
    return ApiError::failApi(kApiInvalidArgument);
  return 0;
}

// The refusals of the configuration builders for n drives of the type, in
// the builders' order: the RAID-50 grouping, then the room in the block.
int checkConfiguration(int32_t type, uint32_t n, int32_t drivesPerSubunit, const uint64_t* sizes,
                       int32_t volumeCount) {
  // Mirrors the entry counts of the builders: a top entry plus n drives; RAID-6 adds one parity
  // entry; nested types add one entry per subunit. For example, RAID-50 with 12 drives and d 4
  // gives 4-drive subunits and 1+3+12 = 16 entries. Single-drive types use one entry and always
  // pass.
  std::size_t entries = 1;
  switch (type) {
    case kRaid0: case kRaid1: case kRaid5:
      entries = n + 1;
      break;
    case kRaid6:
      entries = n + 2;
      break;
    case kRaid10: case kRaid50: {
      uint32_t g = 2;
      if (type == kRaid50) {
        g = static_cast<uint32_t>(raid50Group(n, drivesPerSubunit));
        if (g == 0) return ApiError::failApi(kApiInvalidGrouping);
      }
      const uint32_t groups = n / g;
      entries = 1 + groups + groups * g;
      break;
    }
    default:
      return 0;
  }
  return checkBuildRoom(entries, sizes, volumeCount);
}

}  // namespace

int NessaFamily::buildSingleDriveConfig(ObjectId id, const ObjectIdList128* drives, int32_t type, ObjectId* unitId) {
  if (drives == nullptr) return refuseMissing();
  UnitBuildBlock block{};
  // One descriptor: the requested type, with the first drive's port as its member.
  block.entries[0].type = static_cast<uint8_t>(type);
  block.entries[0].member = drives->ids[0].bytes[2];
  return sendCreateUnit(id, &block, sizeof(UnitDescriptor), unitId);
}

int NessaFamily::buildUnitConfig(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe,
                                 ObjectId* unitId, uint8_t migrate, const uint64_t* sizes, int32_t volumeCount) {
  if (drives == nullptr) return refuseMissing();
  const uint32_t n = countOf(drives);
  const std::size_t entries = n + (type == kRaid6 ? 2 : 1);
  if (checkBuildRoom(entries, sizes, volumeCount) != 0) return -1;
  UnitBuildBlock block{};
  UnitDescriptor& top = block.entries[0];
  // RAID-1 gets stripe 0 whatever the caller passed. RAID-6 puts its parity entry right after the
  // top entry, ahead of the drives.
  top.childCount = static_cast<uint8_t>(n);
  top.type = static_cast<uint8_t>(type);
  top.stripe = type == kRaid1 ? 0 : static_cast<uint8_t>(stripe);
  std::size_t at = 1;
  if (type == kRaid6) {
    top.parityCount = 1;
    block.entries[at++].type = kParity;
  }
  for (uint32_t k = 0; k < n; ++k) block.entries[at++] = driveEntry(drives->ids[k]);
  // A migration sends only the unit's descriptors, with no volumes, to the unit in *unitId, or to
  // id when unitId is null.
  if (migrate) return sendMigrateUnit(unitId ? *unitId : id, &block, static_cast<uint16_t>(at * sizeof(UnitDescriptor)));
  appendVolumes(block, at, sizes, volumeCount);
  // The length counts every descriptor and volume entry. For example, RAID-5 with 4 drives and 2
  // volumes sends 7 entries.
  return sendCreateUnit(id, &block, static_cast<uint16_t>((at + volumeCount) * sizeof(UnitDescriptor)), unitId);
}

int NessaFamily::buildNestedUnitConfig(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe,
                                       ObjectId* unitId, int32_t drivesPerSubunit, uint8_t migrate,
                                       const uint64_t* sizes, int32_t volumeCount) {
  if (drives == nullptr) return refuseMissing();
  const uint32_t n = countOf(drives);
  uint32_t g = 2;
  uint8_t subType = kRaid1;
  if (type == kRaid50) {
    g = static_cast<uint32_t>(raid50Group(n, drivesPerSubunit));
    if (g == 0) return ApiError::failApi(kApiInvalidGrouping);
    subType = kRaid5;
  }
  // Drives fill the subunits in list order. For example, 12 drives in groups of 4 give subunits of
  // drives 0-3, 4-7 and 8-11.
  const uint32_t groups = n / g;
  const std::size_t entries = 1 + groups + groups * g;
  if (checkBuildRoom(entries, sizes, volumeCount) != 0) return -1;
  UnitBuildBlock block{};
  block.entries[0].childCount = static_cast<uint8_t>(groups);
  // The top entry is always RAID-0 over the subunits. RAID-10 puts the stripe on the top entry and
  // uses two-drive RAID-1 subunits; RAID-50 puts the stripe on each RAID-5 subunit.
  block.entries[0].type = kRaid0;
  if (type == kRaid10) block.entries[0].stripe = static_cast<uint8_t>(stripe);
  std::size_t at = 1;
  uint32_t next = 0;
  for (uint32_t s = 0; s < groups; ++s) {
    UnitDescriptor& sub = block.entries[at++];
    sub.childCount = static_cast<uint8_t>(g);
    sub.type = subType;
    if (type == kRaid50) sub.stripe = static_cast<uint8_t>(stripe);
    for (uint32_t k = 0; k < g; ++k) block.entries[at++] = driveEntry(drives->ids[next++]);
  }
  if (migrate) return sendMigrateUnit(unitId ? *unitId : id, &block, static_cast<uint16_t>(at * sizeof(UnitDescriptor)));
  appendVolumes(block, at, sizes, volumeCount);
  return sendCreateUnit(id, &block, static_cast<uint16_t>((at + volumeCount) * sizeof(UnitDescriptor)), unitId);
}

// ---- creation ----

int NessaFamily::createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                            ObjectId* unitId, int32_t drivesPerSubunit, uint8_t migrate, const uint64_t* sizes,
                            int32_t volumeCount) {
  // In a migration, *unitId names the unit being migrated and is read. Otherwise it receives the
  // new unit's id.
  if (drives == nullptr || unitId == nullptr) return refuseMissing();
  const ObjectId first = drives->ids[0];
  const ObjectId controller = asController(first);
  // 1. Capabilities.
  if (type == kRaid6 && !raid6Capable(*this, controller)) return ApiError::failApi(kApiNotSupported);
  // JBOD is refused when the OS layer reports a family number above 7 for the controller.
  if (type == kJbod && os().getFamily(controller) > 7) return ApiError::failApi(kApiNotSupported);
  // 2. Drive count against the type; 3. the stripe.
  const uint32_t n = countOf(drives);
  bool countOk = false;
  bool needsStripe = true;
  switch (type) {
    case kRaid0: countOk = n >= 2; break;
    case kRaid1: countOk = n == 2; needsStripe = false; break;
    case kRaid5: countOk = n >= 3; break;
    case kRaid10: countOk = n >= 4 && n % 2 == 0; break;
    case kRaid6: countOk = n >= 5; break;
    case kRaid50: countOk = n >= 6; break;
    case kSingle: case kDrive: case kSpare: case kJbod: countOk = n == 1; needsStripe = false; break;
    default: return ApiError::failApi(kApiInvalidConfiguration);
  }
  if (!countOk) return ApiError::failApi(kApiInvalidDriveCount);
  if (needsStripe) {
    // The stripe is checked only after the drive count. RAID-6 accepts only 7, and the other
    // striped types accept 5, 7 or 9.
    const bool stripeOk = type == kRaid6 ? stripe == 7 : (stripe == 5 || stripe == 7 || stripe == 9);
    if (!stripeOk) return ApiError::failApi(kApiInvalidStripe);
  }
  // 4. Each drive. Stand-alone drives that the new unit takes are only
  // noted here: nothing is deleted before every check has passed, so a
  // refused request leaves the controller as it was.
  std::vector<ObjectId> standAlone;
  for (uint32_t i = 0; i < n; ++i) {
    const ObjectId& drive = drives->ids[i];
    // Every drive must share the first drive's controller byte, and no port may repeat anywhere in
    // the list.
    if (drive.bytes[1] != first.bytes[1]) return ApiError::failApi(kApiNotSameController);
    for (uint32_t j = 0; j < n; ++j)
      if (j != i && drives->ids[j].bytes[2] == drive.bytes[2]) return ApiError::failApi(kApiDuplicateDrive);
    uint8_t status = 0;
    if (getDriveStatus(drive, &status) != 0) return -1;
    // Status bit 0x80 marks a drive as present and bit 0x01 marks it as usable. An owner with unit
    // number 0xFF means the drive is in no unit.
    if ((status & 0x80) == 0) return ApiError::failApi(kApiPortEmpty);
    if ((status & 0x01) == 0) return ApiError::failApi(kApiDriveError);
    ObjectId owner;
    if (getDriveUnit(drive, &owner) != 0) return -1;
    if (owner.bytes[4] == 0xFF) continue;
    int32_t ownerType = 0;
    if (getUnitType(owner, &ownerType) != 0) return -1;
    // A drive of the unit being migrated stays where it is, whatever that
    // unit's type: it must not be deleted as a stand-alone drive.
    if (migrate && owner.bytes[4] == unitId->bytes[4]) continue;
    // Only a top-level unit of drive type counts as stand-alone. A drive in any other unit is
    // refused.
    if (depthOf(owner) == 1 && ownerType == kDrive) {
      standAlone.push_back(owner);
      continue;
    }
    return ApiError::failApi(kApiDriveInOtherUnit);
  }
  // The refusals of the configuration builders, and the migrated unit's
  // type, are settled before anything changes too.
  if (checkConfiguration(type, n, drivesPerSubunit, migrate ? nullptr : sizes, migrate ? 0 : volumeCount) != 0)
    return -1;
  int32_t targetType = -1;
  // The migrated mirror's current type is read now, while nothing has changed yet, to choose
  // between the mirror-single path and a plain rebuild of the configuration.
  if (migrate && type == kRaid1 && getUnitType(*unitId, &targetType) != 0) return -1;
  // A stand-alone drive is taken into the new unit.
  for (const ObjectId& unit : standAlone) deleteUnit(unit, 0, kModeDelete);
  // 5. Build and send.
  int rc = -1;
  switch (type) {
    case kRaid0: case kRaid5: case kRaid6:
      rc = buildUnitConfig(first, drives, type, stripe, unitId, migrate, migrate ? nullptr : sizes,
                           migrate ? 0 : volumeCount);
      break;
    case kRaid1:
      if (migrate) {
        // A single-type unit plus one more drive becomes a mirror through mirrorSingleUnit. Any
        // other RAID-1 migration resends the full configuration.
        rc = targetType == kSingle && n == 2 ? mirrorSingleUnit(*unitId, drives)
                                             : buildUnitConfig(first, drives, type, stripe, unitId, 1, nullptr, 0);
      } else {
        rc = buildUnitConfig(first, drives, type, stripe, unitId, 0, sizes, volumeCount);
      }
      break;
    case kRaid10: case kRaid50:
      rc = buildNestedUnitConfig(first, drives, type, stripe, unitId, drivesPerSubunit, migrate,
                                 migrate ? nullptr : sizes, migrate ? 0 : volumeCount);
      break;
    case kSingle: case kDrive: case kSpare: case kJbod:
      rc = buildSingleDriveConfig(first, drives, type, unitId);
      break;
    default:
      return ApiError::failApi(kApiConfigNotSupported);
  }
  if (rc != 0) return -1;
  // A migrated unit is not announced to the operating system again.
  if (migrate) return 0;
  // 6. Tell the operating system of the new unit.
  uint8_t mode = 0;
  if (getUnitMode(*unitId, &mode) != 0) return -1;
  // Only units with mode bit 0 set are announced, and never drive or spare units.
  if (notify && type != kDrive && type != kSpare && (mode & 1)) {
    if (OsLayer::notifyUnitChange(&controller, unitId, kNotifyAdd) != 0) {
      // The unit the system cannot see is taken away again; the notice's error stays.
      ::ApiError saved;
      // The error record is saved before deleteUnit, which can record its own error, and restored
      // after it.
      std::memcpy(&saved, &ApiError::record(), sizeof saved);
      deleteUnit(*unitId, 0, kModeDelete);
      std::memcpy(&ApiError::record(), &saved, sizeof saved);
      return -1;
    }
  }
  return 0;
}

// Uses the first listed drive that is in no unit, makes it a drive-type unit without notice, and
// mirrors id's unit onto it. Later drives are ignored, and a list with no free drive is refused.
int NessaFamily::mirrorSingleUnit(ObjectId id, const ObjectIdList128* drives) {
  if (drives == nullptr) return refuseMissing();
  for (uint32_t k = 0; k < countOf(drives); ++k) {
    ObjectId owner;
    if (getDriveUnit(drives->ids[k], &owner) != 0) return -1;
    if (owner.bytes[4] != 0xFF) continue;
    const ObjectIdList128 one = singleDriveList(drives->ids[k]);
    ObjectId made;
    if (createUnit(&one, kDrive, 0, 0, &made, 0, 0, nullptr, 0) != 0) return -1;
    return sendMirrorSingle(id, id.bytes[4], made.bytes[4]);
  }
  return ApiError::failApi(kApiDriveInOtherUnit);
}

namespace {

// The units of after whose number is not in before and whose type reads as other than a drive entry.
template <typename Family>
void unitListDifference(Family& family, const ObjectIdList128& before, const ObjectIdList128& after,
                        ObjectIdList128& out) {
  // A unit counts as new when its number is absent from before. Units whose type cannot be read
  // are skipped as well. out holds at most as many entries as after, so 128 at most.
  clearList(out);
  for (uint32_t k = 0; k < countOf(&after); ++k) {
    const ObjectId& u = after.ids[k];
    if (listHasUnit(before, u.bytes[4])) continue;
    int32_t type = 0;
    if (family.getUnitType(u, &type) != 0 || type == kDrive) continue;
    out.ids[out.count++] = u;
  }
}

// Tells the operating system of each new unit whose mode bit 0 is set; failures do not count.
template <typename Family>
void announce(Family& family, const ObjectIdList128& units) {
  for (uint32_t k = 0; k < countOf(&units); ++k) {
    uint8_t mode = 0;
    // Units with unreadable mode or mode bit 0 clear are skipped, and notice failures are ignored.
    if (family.getUnitMode(units.ids[k], &mode) != 0 || (mode & 1) == 0) continue;
    const ObjectId controller = asController(units.ids[k]);
    OsLayer::notifyUnitChange(&controller, &units.ids[k], kNotifyAdd);
  }
}

}  // namespace

// The unit list is taken before the import so that unitListDifference can tell which units the
// import created.
int NessaFamily::importUnit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* out) {
  if (drives == nullptr || out == nullptr) return refuseMissing();
  const uint32_t n = countOf(drives);
  if (n == 0) return ApiError::failApi(kApiNoDrives);
  const ObjectId first = drives->ids[0];
  ObjectIdList128 before;
  if (getUnitList(first, &before) != 0) return -1;
  uint8_t mask[32] = {};
  // Per-drive checks in order: controller, duplicate port, port range, presence, status,
  // ownership. The first failing check refuses the whole import before the command is sent.
  for (uint32_t i = 0; i < n; ++i) {
    const ObjectId& drive = drives->ids[i];
    if (drive.bytes[1] != first.bytes[1]) return ApiError::failApi(kApiImportNotSameController);
    for (uint32_t j = 0; j < n; ++j)
      if (j != i && drives->ids[j].bytes[2] == drive.bytes[2]) return ApiError::failApi(kApiImportDuplicate);
    // A port beyond the table has no drive and no bit in the mask.
    if (drive.bytes[2] >= kMaxPorts) return ApiError::failApi(kApiImportPortEmpty);
    uint8_t status = 0;
    if (getDriveStatus(drive, &status) != 0) return -1;
    if ((status & 0x80) == 0) return ApiError::failApi(kApiImportPortEmpty);
    if ((status & 0x01) == 0) return ApiError::failApi(kApiImportDriveError);
    ObjectId owner;
    if (getDriveUnit(drive, &owner) != 0) return -1;
    if (owner.bytes[4] != 0xFF) return ApiError::failApi(kApiImportDriveInUse);
    setMaskBit(mask, drive.bytes[2]);
  }
  // If the second list read fails after a successful import, -1 is returned with out untouched.
  if (sendImport(first, mask) != 0) return -1;
  ObjectIdList128 after;
  if (getUnitList(first, &after) != 0) return -1;
  ObjectIdList128 made;
  unitListDifference(*this, before, after, made);
  if (notify) announce(*this, made);
  std::memcpy(out, &made, sizeof made);
  return 0;
}

int NessaFamily::deleteUnit(ObjectId id, uint8_t notify, uint8_t mode) {
  // The operating system is told before the delete. If that notice fails, the unit is not deleted.
  if (isUnitPresent(id, id.bytes[4]) == 0) return ApiError::failApi(kApiNoSuchUnit);
  int32_t type = 0;
  uint8_t unitMode = 0;
  if (getUnitType(id, &type) != 0) return -1;
  if (getUnitMode(id, &unitMode) != 0) return -1;
  if (notify && type != kDrive && type != kSpare && (unitMode & 1)) {
    const ObjectId controller = asController(id);
    if (OsLayer::notifyUnitChange(&controller, &id, kNotifyRemove) != 0) return -1;
  }
  return unitCommand(*this, os(), id, kOpDelete, 0, mode);
}

int NessaFamily::migrateUnit(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe,
                             uint8_t notify, int32_t drivesPerSubunit) {
  if (drives == nullptr) return refuseMissing();
  if (type == kRaid6 && !raid6Capable(*this, id)) return ApiError::failApi(kApiNotSupported);
  int32_t current = 0;
  if (getUnitType(id, &current) != 0) return -1;
  bool changed = current != type;
  if (current == kRaid0 || current == kRaid5 || current == kRaid10 || current == kRaid6 || current == kRaid50) {
    int32_t size = 0;
    if (getUnitStripeSize(id, &size) != 0) return -1;
    // The stripe is compared as a size of 1 << (stripe - 1). For example, stripe 7 means 64. A
    // stripe outside 1..31 gives -1 and always counts as a change.
    const int64_t wanted = stripe >= 1 && stripe <= 31 ? (int64_t{1} << (stripe - 1)) : -1;
    changed = changed || size != wanted;
  }
  ObjectIdList128 currentDrives;
  if (getUnitDriveList(id, &currentDrives) != 0) return -1;
  const uint32_t n = countOf(drives);
  const uint32_t m = countOf(&currentDrives);
  // Fewer drives than the unit now has are refused. More drives are a change. With the same count,
  // a change is any requested port missing from the current drives.
  if (n < m) return ApiError::failApi(kApiFewerDrives);
  if (n > m) {
    changed = true;
  } else {
    for (uint32_t k = 0; k < n; ++k) {
      bool found = false;
      for (uint32_t j = 0; j < m; ++j) found = found || currentDrives.ids[j].bytes[2] == drives->ids[k].bytes[2];
      changed = changed || !found;
    }
  }
  if (!changed) return ApiError::failApi(kApiSameConfiguration);
  ObjectId target = id;
  // The migration goes through createUnit with migrate set and target holding id. That call's
  // drive, stripe and capability checks apply, and an ownership check skips drives already in this
  // unit.
  return createUnit(drives, type, stripe, notify, &target, drivesPerSubunit, 1, nullptr, 0);
}

int NessaFamily::splitMirror(ObjectId id, uint8_t notify, ObjectIdList128* out) {
  if (out == nullptr) return refuseMissing();
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  // Both RAID-1 type values are accepted.
  if (type != kRaid1 && type != kRaid1Reported) return ApiError::failApi(kApiNotMirror);
  ObjectIdList128 before, after, made;
  if (getUnitList(id, &before) != 0) return -1;
  if (sendSplitMirror(id) != 0) return -1;
  if (getUnitList(id, &after) != 0) return -1;
  // The units that appear after the split are returned, except drive-type ones.
  unitListDifference(*this, before, after, made);
  if (notify) announce(*this, made);
  std::memcpy(out, &made, sizeof made);
  return 0;
}

// ---- verify, rebuild, flush, cache ----

int NessaFamily::verifyUnit(ObjectId id, uint8_t stop) {
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  uint8_t command = 0;
  if (type == kRaid6) {
    if (!raid6Capable(*this, id)) return ApiError::failApi(kApiNotSupported);
    Raid6ParityStates states{kUndetermined, kUndetermined};
    if (getRaid6ParityStates(id, &states) != 0) return -1;
    // A RAID-6 unit is judged by both of its states: either one verifying with stop 1 sends 0x80
    // (stop), and either one OK with stop 0 sends 1 (start). Any other pairing is refused.
    if ((states.raid6 == kVerifying || states.parity == kVerifying) && stop == 1)
      command = 0x80;
    else if ((states.raid6 == kOk || states.parity == kOk) && stop == 0)
      command = 1;
    else
      return ApiError::failApi(kApiInvalidVerify);
  } else {
    uint8_t status = 0;
    if (kv_get_unit_status(id, &status) != 0) return -1;
    if (status == kVerifying && stop == 1)
      command = 0x80;
    else if (status == kOk && stop == 0)
      command = 1;
    else
      return ApiError::failApi(kApiInvalidVerify);
  }
  // The verify command goes in byte 135 of the unit command.
  return unitCommand(*this, os(), id, kOpVerify, 0, command);
}

int NessaFamily::rebuildUnit(ObjectId id, const ObjectIdList128* drives) {
  if (drives == nullptr) return refuseMissing();
  if (countOf(drives) == 0) return ApiError::failApi(kApiNoDrives);
  int32_t type = 0;
  if (getUnitType(id, &type) != 0) return -1;
  if (type == kRaid6) {
    if (!raid6Capable(*this, id)) return ApiError::failApi(kApiNotSupported);
    Raid6ParityStates s{kUndetermined, kUndetermined};
    if (getRaid6ParityStates(id, &s) != 0) return -1;
    // For RAID-6, both states OK means nothing to rebuild and both rebuilding means it is already
    // under way. When neither state is degraded, the unit counts as busy.
    if (s.raid6 == kOk && s.parity == kOk) return ApiError::failApi(kApiUnitOk);
    if (s.raid6 == kRebuilding && s.parity == kRebuilding) return ApiError::failApi(kApiUnitRebuilding);
    if (s.raid6 != kDegraded && s.parity != kDegraded) return ApiError::failApi(kApiUnitBusy);
  } else {
    uint8_t status = 0;
    if (getUnitStatus(id, &status) != 0) return -1;
    if (status == kOk) return ApiError::failApi(kApiUnitOk);
    if (status == kRebuilding) return ApiError::failApi(kApiUnitRebuilding);
    if (status != kDegraded) return ApiError::failApi(kApiUnitBusy);
  }
  // Only the first listed drive is used. A free drive first becomes a drive-type unit. A drive
  // already owned must be a top-level drive or spare unit, whose number is used as it is.
  const ObjectId drive = drives->ids[0];
  ObjectId owner;
  if (getDriveUnit(drive, &owner) != 0) return -1;
  uint8_t replacementUnit = 0xFF;
  if (owner.bytes[4] == 0xFF) {
    const ObjectIdList128 one = singleDriveList(drive);
    ObjectId made;
    if (createUnit(&one, kDrive, 0, 0, &made, 0, 0, nullptr, 0) != 0) return -1;
    replacementUnit = made.bytes[4];
  } else {
    int32_t ownerType = 0;
    if (depthOf(owner) != 1 || getUnitType(owner, &ownerType) != 0 || (ownerType != kDrive && ownerType != kSpare))
      return ApiError::failApi(kApiReplacementInvalid);
    replacementUnit = owner.bytes[4];
  }
  // Both steps go over one open node: the rebuild command naming the replacement unit, then the
  // start command with 0x80.
  ControllerNode node(os());
  if (node.open(asController(id)) != 0) return -1;
  uint8_t area[kDataArea] = {};
  NessaCommandPacket step1;
  step1.opcode() = kOpRebuild;
  step1.sizeWords() = 2;
  step1.unit() = id.bytes[4];
  step1.raw[134] = replacementUnit;
  if (sendOn(os(), node, step1, area, sizeof area) != 0) return -1;
  NessaCommandPacket step2;
  step2.opcode() = kOpRebuildStart;
  step2.sizeWords() = 2;
  step2.unit() = id.bytes[4];
  step2.raw[134] = 0x80;
  // The area is zeroed again so the second command is sent with an all-zero data area, whatever
  // the first send left in it.
  std::memset(area, 0, sizeof area);
  return sendOn(os(), node, step2, area, sizeof area);
}

int NessaFamily::flushUnitCache(ObjectId id) {
  // Unit numbers at or beyond kMaxUnits are refused before any command is sent.
  if (id.bytes[4] >= kMaxUnits) return ApiError::failApi(kApiInvalidUnitId);
  return unitCommand(*this, os(), id, kOpFlush, 0, 0);
}

namespace {

// Read-modify-write of the unit's cache flags under the driver lock.
int switchCacheBit(NessaFamily& family, const ObjectId& id, uint8_t bit, bool set) {
  if (id.bytes[4] >= kMaxUnits) return ApiError::failApi(kApiInvalidUnitId);
  // If the lock cannot be taken, the call returns at once without unlocking.
  if (family.lockController(id, kLockTimeout) != 0) return -1;
  uint8_t flags = 0;
  int rc = family.getParam(asController(id), &flags, 1, unitTable(id), kParamCache, 1);
  if (rc == 0) {
    flags = set ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
    rc = family.setParam(asController(id), &flags, 1, unitTable(id), kParamCache, 1);
  }
  // The lock is given back whatever happened; the record keeps the step's error.
  ::ApiError saved;
  std::memcpy(&saved, &ApiError::record(), sizeof saved);
  // The record saved before the unlock is put back only when a step failed. A successful switch
  // keeps whatever the unlock records.
  family.unlockController(id);
  if (rc != 0) std::memcpy(&ApiError::record(), &saved, sizeof saved);
  return rc == 0 ? 0 : -1;
}

}  // namespace

// Bit 0x01 works the other way round from 0x04: enabling the cache clears bit 0x01, while enabling
// the write cache sets bit 0x04.
int NessaFamily::enableUnitCache(ObjectId id) { return switchCacheBit(*this, id, 0x01, false); }
int NessaFamily::disableUnitCache(ObjectId id) { return switchCacheBit(*this, id, 0x01, true); }
int NessaFamily::enableUnitWriteCache(ObjectId id) { return switchCacheBit(*this, id, 0x04, true); }
int NessaFamily::disableUnitWriteCache(ObjectId id) { return switchCacheBit(*this, id, 0x04, false); }

// ---- drives ----

int NessaFamily::addDrive(ObjectId id, ObjectId* out) {
  if (out == nullptr) return refuseMissing();
  const uint8_t port = id.bytes[2];
  // A port beyond the mask cannot be scanned.
  if (port >= kMaxPorts) return ApiError::failApi(kApiScanInvalidPort);
  if (isDrivePresent(id, port) != 0) return ApiError::failApi(kApiPortInUse);
  uint8_t mask[32] = {};
  setMaskBit(mask, port);
  if (sendPortScan(id, mask) != 0) return -1;
  // The result is that of building the drive id; whether the scan found a drive is not checked
  // here.
  return kv_make_drive_id(id.bytes[1], port, out);
}

int NessaFamily::removeDrive(ObjectId id) {
  const uint8_t port = id.bytes[2];
  if (isDrivePresent(id, port) == 0) return ApiError::failApi(kApiRemovePortEmpty);
  ObjectId owner;
  if (getDriveUnit(id, &owner) != 0) return -1;
  // A drive in no unit has its port removed at once. A drive forming a top-level drive, spare or
  // variant unit has that unit deleted (mode 0) first.
  if (owner.bytes[4] == 0xFF) return sendRemovePort(id, port);
  int32_t ownerType = 0;
  if (getUnitType(owner, &ownerType) != 0) return -1;
  if (depthOf(owner) == 1) {
    if (ownerType != kDrive && ownerType != kSpare && ownerType != kDriveVariant)
      return ApiError::failApi(kApiRemoveFailed);
    if (deleteUnit(owner, 0, 0) != 0) return -1;
    return sendRemovePort(id, port);
  }
  // Inside a larger unit, only drive-type members may go, and only from RAID-1, RAID-5 or RAID-6
  // parents.
  if (ownerType != kDrive && ownerType != kDriveVariant) return ApiError::failApi(kApiPortBusy);
  const ObjectId parent = parentOf(owner);
  int32_t parentType = 0;
  if (getUnitType(parent, &parentType) != 0) return -1;
  if (parentType != kRaid1Reported && parentType != kRaid1 && parentType != kRaid5 && parentType != kRaid6)
    return ApiError::failApi(kApiRemoveInvalid);
  auto healthy = [](uint8_t s) { return s == kOk || s == kInitializing || s == kVerifying; };
  if (parentType == kRaid6) {
    Raid6ParityStates states{kUndetermined, kUndetermined};
    if (getRaid6ParityStates(parent, &states) != 0) return -1;
    uint8_t own = 0;
    if (getUnitStatus(owner, &own) != 0) return -1;
    // For RAID-6, removal is refused only when neither parity state is healthy and the drive's own
    // status is OK.
    if (!healthy(states.raid6) && !healthy(states.parity) && own == kOk) return ApiError::failApi(kApiRemoveInvalid);
    return sendRemovePort(id, port);
  }
  uint8_t parentStatus = 0;
  if (getUnitStatus(parent, &parentStatus) != 0) return -1;
  // For the other parents: a recovering parent refuses; a healthy one allows removal. Otherwise a
  // member that is verifying or OK refuses, and any other member status allows it.
  if (parentStatus == kRecovering) return ApiError::failApi(kApiRemoveDuringRecovery);
  if (healthy(parentStatus)) return sendRemovePort(id, port);
  uint8_t own = 0;
  if (getUnitStatus(owner, &own) != 0) return -1;
  if (own == kVerifying) return ApiError::failApi(kApiRemoveDuringVerify);
  if (own == kOk) return ApiError::failApi(kApiRemoveInvalid);
  return sendRemovePort(id, port);
}

int NessaFamily::setAutoDetect(ObjectId id, const ObjectIdList128* drives, uint8_t on) {
  if (drives == nullptr) return refuseMissing();
  const uint32_t n = countOf(drives);
  // An empty list succeeds without sending anything. Every entry must be a drive of the first
  // entry's controller with its port below kMaxPorts.
  if (n == 0) return 0;
  const uint8_t controller = drives->ids[0].bytes[1];
  uint8_t mask[32] = {};
  for (uint32_t k = 0; k < n; ++k) {
    const ObjectId& d = drives->ids[k];
    if (d.bytes[0] != KV_KIND_DRIVE || d.bytes[1] != controller || d.bytes[2] >= kMaxPorts)
      return ApiError::failApi(kApiScanInvalidPort);
    setMaskBit(mask, d.bytes[2]);
  }
  // The command goes to id, not to the listed drives.
  return sendAutoDetect(id, mask, on);
}

int NessaFamily::scanPortList(const ObjectIdList128* ports) {
  if (ports == nullptr) return refuseMissing();
  const uint32_t n = countOf(ports);
  if (n == 0) return 0;
  const uint8_t controller = ports->ids[0].bytes[1];
  uint8_t mask[32] = {};
  for (uint32_t k = 0; k < n; ++k) {
    const ObjectId& p = ports->ids[k];
    if (p.bytes[0] != KV_KIND_DRIVE || p.bytes[1] != controller || p.bytes[2] >= kMaxPorts)
      return ApiError::failApi(kApiScanInvalidPort);
    setMaskBit(mask, p.bytes[2]);
  }
  // The scan goes to the first listed port's controller.
  return sendPortScan(ports->ids[0], mask);
}

int NessaFamily::rescanPorts(ObjectId id) {
  ObjectIdList128 drives;
  // Always returns 0. A failed list read skips the scan, and the scan's own result is ignored.
  if (getDriveList(id, &drives) == 0) scanPortList(&drives);
  return 0;
}

int NessaFamily::rescanController(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives) {
  if (units == nullptr || drives == nullptr) return refuseMissing();
  rescanPorts(id);
  ObjectIdList128 unitList, portList;
  clearList(unitList);
  clearList(portList);
  // Failed list reads leave the cleared lists, so the loops below then do nothing.
  getUnitList(id, &unitList);
  getPortList(id, &portList);
  ObjectIdList128 foundUnits, foundDrives;
  clearList(foundUnits);
  clearList(foundDrives);
  // Units that lost their drives are taken away, and their remaining drives with them.
  for (uint32_t k = 0; k < countOf(&unitList); ++k) {
    const ObjectId& u = unitList.ids[k];
    uint8_t mode = 0;
    ObjectIdList128 members;
    if (getUnitMode(u, &mode) != 0 || getUnitDriveList(u, &members) != 0) continue;
    // Units with any of mode bits 0x83 set, or a mode of 0, are kept. Every other unit is deleted,
    // and its members with a real port are removed.
    if ((mode & 0x83) != 0 || mode == 0) continue;
    if (deleteUnit(u, 0, 0) != 0) continue;
    for (uint32_t j = 0; j < countOf(&members); ++j)
      if (members.ids[j].bytes[2] != 0xFF) removeDrive(members.ids[j]);
  }
  ObjectIdList128 candidates;
  clearList(candidates);
  for (uint32_t k = 0; k < countOf(&portList); ++k) {
    const ObjectId& p = portList.ids[k];
    uint8_t status = 0;
    if (getDriveStatus(p, &status) != 0) continue;
    // A present drive becomes a candidate only when drive flag bit 0 is set and it is in no unit.
    // An empty port is first scanned by addDrive and becomes a candidate if a drive then shows.
    if (status & 0x80) {
      uint8_t flags = 0;
      ObjectId owner;
      if (getDriveFlags(p, &flags) != 0 || (flags & 1) == 0) continue;
      if (getDriveUnit(p, &owner) != 0 || owner.bytes[4] != 0xFF) continue;
      candidates.ids[candidates.count++] = p;
    } else {
      ObjectId added;
      if (addDrive(p, &added) != 0) continue;
      if (getDriveStatus(p, &status) == 0 && (status & 0x80)) candidates.ids[candidates.count++] = p;
    }
  }
  // With no candidates, both outputs are returned empty with success.
  if (candidates.count == 0) {
    std::memcpy(units, &foundUnits, sizeof foundUnits);
    std::memcpy(drives, &foundDrives, sizeof foundDrives);
    return 0;
  }
  if (importUnit(&candidates, notify, &foundUnits) != 0) return -1;
  // Candidates that ended up in no imported unit are reported as loose drives.
  for (uint32_t k = 0; k < countOf(&candidates); ++k) {
    const uint8_t port = candidates.ids[k].bytes[2];
    bool inUnit = false;
    for (uint32_t u = 0; u < countOf(&foundUnits) && !inUnit; ++u) {
      ObjectIdList128 members;
      if (getUnitDriveList(foundUnits.ids[u], &members) != 0) continue;
      for (uint32_t j = 0; j < countOf(&members); ++j)
        inUnit = inUnit || (members.ids[j].bytes[2] != 0xFF && members.ids[j].bytes[2] == port);
    }
    if (!inUnit) foundDrives.ids[foundDrives.count++] = candidates.ids[k];
  }
  std::memcpy(units, &foundUnits, sizeof foundUnits);
  std::memcpy(drives, &foundDrives, sizeof foundDrives);
  return 0;
}

}  // namespace kv
