// Operations of the later newer-family generations: NessaFamilyVantor
// (families 6 and 8), NessaFamilyYelva (family 8) and NessaFamilyLatest
// (family 9).
#include <algorithm>
#include <cstring>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "families/nessa_family_records.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

// Error codes handed to ApiError::failApi; each is returned through it, so the caller gets its
// result while the error record is set.
constexpr int32_t kApiInvalidPortId = 11;
constexpr int32_t kApiPortNotOnSlot = 101;
constexpr int32_t kApiInvalidPhyId = 120;
constexpr int32_t kApiInvalidArgument = 122;

// Parameter table numbers passed to getParam and setParam: controller settings for link limits,
// maxima and drive-kind settings, and the monitor table for I/O counts.
constexpr uint16_t kControllerSettings = 0x403;
constexpr uint16_t kMonitorTable = 9;

// Table numbers are built from the id's bytes; for example, byte 2 = 5 gives drive table 0x205,
// byte 4 = 3 gives unit table 0x303, and byte 2 = 4 gives phy table 0x84. The OR keeps the drive
// and unit tables inside 0x200–0x2FF and 0x300–0x3FF, while the phy table adds, so byte 2 = 0x80
// would reach 0x100.
uint16_t driveTable(ObjectId id) { return static_cast<uint16_t>(0x200 | id.bytes[2]); }
uint16_t unitTable(ObjectId id) { return static_cast<uint16_t>(0x300 | id.bytes[4]); }
uint16_t phyTable(ObjectId id) { return static_cast<uint16_t>(0x80 + id.bytes[2]); }

// Drive and phy requests go to the controller named by byte 1.
ObjectId asController(ObjectId id) {
  // Only byte 0 changes, and the id is taken by value, so the caller's id is untouched. Callers
  // compute the table from the original id before or alongside this call, so the port or phy
  // number in byte 2 still picks the table.
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

// Buffer size and wire size are both 1, so getParam writes exactly the caller's byte.
int readOneByte(NessaFamily& family, ObjectId id, uint16_t table, uint16_t parameter, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return family.getParam(id, out, 1, table, parameter, 1);
}

// The value is sent from this function's own copy, so callers pass a plain byte rather than a
// pointer.
int writeOneByte(NessaFamily& family, ObjectId id, uint16_t table, uint16_t parameter, uint8_t value) {
  return family.setParam(id, &value, 1, table, parameter, 1);
}

// A little-endian value of wireSize bytes, zero-extended.
int readWireNumber(NessaFamily& family, ObjectId id, uint16_t table, uint16_t parameter, uint16_t wireSize,
               uint32_t* out) {
  // A null output is refused before any request is sent to the controller.
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The buffer starts zeroed and only the first wireSize bytes come from the controller. For
  // example, a 2-byte wire value 0x34 0x12 loads as 0x00001234.
  uint8_t raw[4] = {};
  if (family.getParam(id, raw, sizeof raw, table, parameter, wireSize) != 0) return -1;
  *out = loadU32(raw);
  return 0;
}

}  // namespace

// ---- NessaFamilyVantor ----

int NessaFamilyVantor::getDriveQueuingSupported(ObjectId id, uint8_t* out) {
  // Drive queuing parameters 15 and 16 are read through the controller id from the drive's table.
  return readOneByte(*this, asController(id), driveTable(id), 15, out);
}
int NessaFamilyVantor::getDriveQueuingEnabled(ObjectId id, uint8_t* out) {
  return readOneByte(*this, asController(id), driveTable(id), 16, out);
}

// A failed read leaves the caller's byte as it was and still reports success.
int NessaFamilyVantor::getDriveLinkSpeedSupported(ObjectId id, uint8_t* out) {
  // The read goes into a local byte first; a null out is also tolerated here without recording an
  // error, unlike readOneByte.
  uint8_t value = 0;
  if (getParam(asController(id), &value, 1, driveTable(id), 17, 1) == 0 && out != nullptr) *out = value;
  return 0;
}
int NessaFamilyVantor::getDriveLinkSpeed(ObjectId id, uint8_t* out) {
  uint8_t value = 0;
  if (getParam(asController(id), &value, 1, driveTable(id), 18, 1) == 0 && out != nullptr) *out = value;
  return 0;
}

// Unit parameters go to the id as given, not converted to a controller id; only the table is
// derived from byte 4.
int NessaFamilyVantor::getUnitParam20(ObjectId id, uint8_t* out) { return readOneByte(*this, id, unitTable(id), 20, out); }
int NessaFamilyVantor::setUnitParam20(ObjectId id, uint8_t value) {
  return writeOneByte(*this, id, unitTable(id), 20, value);
}
int NessaFamilyVantor::getUnitPellowSetting1(ObjectId id, uint8_t* out) {
  return readOneByte(*this, id, unitTable(id), 21, out);
}
int NessaFamilyVantor::setUnitPellowSetting1(ObjectId id, uint8_t value) {
  return writeOneByte(*this, id, unitTable(id), 21, value);
}

// Settings 2 and 3 are 16-bit on the controller: 256 and above read as 2,
// otherwise bit 0; writing 0 or 1 stores it, any other byte stores 256.
int NessaFamilyVantor::readUnitWord(ObjectId id, uint16_t parameter, uint8_t* out) {
  // The null check comes before the 2-byte read so no request is made for a missing output.
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t stored = 0;
  // Worked values: stored 0x0100 or above reads as 2, stored 1 reads as 1, and stored 3 reads as 1
  // because only bit 0 is kept below 256.
  if (readWireNumber(*this, id, unitTable(id), parameter, 2, &stored) != 0) return -1;
  *out = stored >= 256 ? 2 : static_cast<uint8_t>(stored & 1u);
  return 0;
}
int NessaFamilyVantor::writeUnitWord(ObjectId id, uint16_t parameter, uint8_t value) {
  uint8_t raw[2];
  // For example, writing 5 or 2 stores 256, which reads back as 2; so 0, 1 and 2 survive a
  // write-then-read round trip.
  storeU16(raw, value <= 1 ? value : 256);
  return setParam(id, raw, sizeof raw, unitTable(id), parameter, 2);
}
int NessaFamilyVantor::getUnitPellowSetting2(ObjectId id, uint8_t* out) { return readUnitWord(id, 22, out); }
int NessaFamilyVantor::setUnitPellowSetting2(ObjectId id, uint8_t value) { return writeUnitWord(id, 22, value); }
int NessaFamilyVantor::getUnitPellowSetting3(ObjectId id, uint8_t* out) { return readUnitWord(id, 23, out); }
int NessaFamilyVantor::setUnitPellowSetting3(ObjectId id, uint8_t value) { return writeUnitWord(id, 23, value); }

// Option and policy are plain one-byte unit parameters, 27 and 28.
int NessaFamilyVantor::getUnitFennixOption(ObjectId id, uint8_t* out) {
  return readOneByte(*this, id, unitTable(id), 27, out);
}
int NessaFamilyVantor::setUnitFennixOption(ObjectId id, uint8_t value) {
  return writeOneByte(*this, id, unitTable(id), 27, value);
}
int NessaFamilyVantor::getUnitFennixPolicy(ObjectId id, uint8_t* out) {
  return readOneByte(*this, id, unitTable(id), 28, out);
}
int NessaFamilyVantor::setUnitFennixPolicy(ObjectId id, uint8_t value) {
  return writeOneByte(*this, id, unitTable(id), 28, value);
}

int NessaFamilyVantor::getControllerIoCount(ObjectId id, uint16_t* out) {
  // The 2-byte monitor parameter 2 is written straight into the caller's uint16_t with no
  // conversion.
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(id, out, 2, kMonitorTable, 2, 2);
}

int NessaFamilyVantor::getPortIoCounts(ObjectId id, uint16_t* out256) {
  if (out256 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // 512 bytes are 256 16-bit counts, so out256 must have room for 256 entries.
  return getParam(id, out256, 512, kMonitorTable, 3, 512);
}

// The controller's count at byte 0, the port counts from byte 2; either
// failure leaves the whole record cleared.
int NessaFamilyVantor::getIoCounts(ObjectId id, uint8_t* out514) {
  if (out514 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The result is staged in a local 514-byte record (2 bytes of controller count, then 512 bytes
  // of port counts) and copied out only after both reads succeed.
  std::memset(out514, 0, 514);
  uint8_t record[514] = {};
  if (getParam(id, record, 2, kMonitorTable, 2, 2) != 0) return -1;
  if (getParam(id, record + 2, 512, kMonitorTable, 3, 512) != 0) return -1;
  std::memcpy(out514, record, sizeof record);
  return 0;
}

int NessaFamilyVantor::getControllerBusInfo(ObjectId id, uint8_t* out4) {
  if (out4 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // Parameter 26 of the controller settings is copied as four raw bytes.
  return getParam(id, out4, 4, kControllerSettings, 26, 4);
}

// ---- NessaFamilyYelva ----

int NessaFamilyYelva::getControllerPhyCount(ObjectId id, int32_t* out) {
  // Table 1, parameter 2 is a one-byte wire value, so the count is always between 0 and 255.
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t count = 0;
  if (readWireNumber(*this, id, 1, 2, 1, &count) != 0) return -1;
  *out = static_cast<int32_t>(count);
  return 0;
}

int NessaFamilyYelva::getSataEnclLinkLimit(ObjectId id, uint8_t* out) {
  // Enclosure link limits are one-byte controller settings: 37 for SATA and 38 for SAS.
  return readOneByte(*this, id, kControllerSettings, 37, out);
}
int NessaFamilyYelva::setSataEnclLinkLimit(ObjectId id, uint8_t value) {
  return writeOneByte(*this, id, kControllerSettings, 37, value);
}
int NessaFamilyYelva::getSasEnclLinkLimit(ObjectId id, uint8_t* out) {
  return readOneByte(*this, id, kControllerSettings, 38, out);
}
int NessaFamilyYelva::setSasEnclLinkLimit(ObjectId id, uint8_t value) {
  return writeOneByte(*this, id, kControllerSettings, 38, value);
}

namespace {

// The wire value is 2 bytes and zero-extended, so the int32_t result is always between 0 and 65535
// and never negative.
int readMaximum(NessaFamily& family, ObjectId id, uint16_t parameter, int32_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  uint32_t value = 0;
  if (readWireNumber(family, id, kControllerSettings, parameter, 2, &value) != 0) return -1;
  *out = static_cast<int32_t>(value);
  return 0;
}

}  // namespace

// The three maxima are controller settings 39, 40 and 41.
int NessaFamilyYelva::getMaxUnitCount(ObjectId id, int32_t* out) { return readMaximum(*this, id, 39, out); }
int NessaFamilyYelva::getMaxDrivesPerUnit(ObjectId id, int32_t* out) { return readMaximum(*this, id, 40, out); }
int NessaFamilyYelva::getMaxActiveUnitCount(ObjectId id, int32_t* out) { return readMaximum(*this, id, 41, out); }

int NessaFamilyYelva::getDriveKindSettingA(ObjectId id, uint8_t kind, uint32_t* out) {
  // Any kind other than 1 or 2 returns -1 without recording an API error. Kind 1 reads parameter
  // 47 and kind 2 reads parameter 48.
  if (kind != 1 && kind != 2) return -1;
  return readWireNumber(*this, id, kControllerSettings, kind == 1 ? 47 : 48, 4, out);
}
// In the setters and the B getter, any kind other than 1 selects the second parameter (48 or 50),
// since only kind == 1 is tested.
int NessaFamilyYelva::setDriveKindSettingA(ObjectId id, uint8_t kind, uint32_t value) {
  uint8_t raw[4];
  storeU32(raw, value);
  return setParam(id, raw, sizeof raw, kControllerSettings, kind == 1 ? 47 : 48, 4);
}
int NessaFamilyYelva::getDriveKindSettingB(ObjectId id, uint8_t kind, uint32_t* out) {
  return readWireNumber(*this, id, kControllerSettings, kind == 1 ? 49 : 50, 4, out);
}
int NessaFamilyYelva::setDriveKindSettingB(ObjectId id, uint8_t kind, uint32_t value) {
  uint8_t raw[4];
  storeU32(raw, value);
  return setParam(id, raw, sizeof raw, kControllerSettings, kind == 1 ? 49 : 50, 4);
}

// Phy parameters are read through the controller id from table 0x80 plus the phy number in byte 2.
int NessaFamilyYelva::readPhyByte(ObjectId id, uint16_t parameter, uint8_t* out) {
  return readOneByte(*this, asController(id), phyTable(id), parameter, out);
}
int NessaFamilyYelva::getPhyLinkSpeedSupported(ObjectId id, uint8_t* out) { return readPhyByte(id, 2, out); }
int NessaFamilyYelva::getPhyLinkSpeed(ObjectId id, uint8_t* out) { return readPhyByte(id, 3, out); }
int NessaFamilyYelva::getPhyLinkLimit(ObjectId id, uint8_t* out) { return readPhyByte(id, 4, out); }
int NessaFamilyYelva::setPhyLinkLimit(ObjectId id, uint8_t value) {
  return writeOneByte(*this, asController(id), phyTable(id), 4, value);
}
// The SAS address (phy parameter 6) and the drive WWN (drive parameter 27) are 8 raw bytes each.
int NessaFamilyYelva::getPhySasAddress(ObjectId id, uint8_t* out8) {
  if (out8 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(asController(id), out8, 8, phyTable(id), 6, 8);
}
int NessaFamilyYelva::getDriveWwn(ObjectId id, uint8_t* out8) {
  if (out8 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return getParam(asController(id), out8, 8, driveTable(id), 27, 8);
}

// A failed count read reports the phy as invalid. With a count of 8, phys 0–7 are accepted; with a
// count of 0, highest stays 0, so phy 0 is still accepted.
int NessaFamilyYelva::isPhyNumberValid(ObjectId id, uint32_t phy) {
  int32_t count = 0;
  if (getControllerPhyCount(id, &count) != 0) return 0;
  // The highest valid number is count - 1, never taken below 0.
  const uint32_t highest = count > 0 ? static_cast<uint32_t>(count) - 1 : 0;
  return phy <= highest ? 1 : 0;
}

// The list is filled with 0xFF so unused id slots are all-ones. Ids are packed from index 0 in phy
// order, and at most 128 are added, one per loop pass.
int NessaFamilyYelva::getPhyList(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  ObjectIdList128 list;
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  const uint8_t controller = id.bytes[1];
  // isPhyNumberValid reads the phy count again on each pass, so this loop makes up to 128 count
  // requests.
  for (uint32_t phy = 0; phy < 128; ++phy) {
    if (!isPhyNumberValid(id, phy)) continue;
    if (kv_make_phy_id(controller, static_cast<uint8_t>(phy), &list.ids[list.count]) == 0) ++list.count;
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}

// The status byte of every port; bit 7 set: a drive is present.
int NessaFamilyYelva::portStatusBytes(ObjectId id, uint8_t* out128) {
  // Table 2, parameter 3 holds 128 bytes, one per port, indexed by port number.
  return getParam(asController(id), out128, 128, 2, 3, 128);
}

int NessaFamilyYelva::getDrivePhy(ObjectId id, ObjectId* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t ports = 0;
  // The port must be below the controller's port count; 0xFF and any number with bit 7 set are
  // refused as well.
  if (getPortCount(asController(id), &ports) != 0) return -1;
  const uint8_t port = id.bytes[2];
  if (port == 0xFF || static_cast<int32_t>(port) >= ports || (port & 0x80) != 0)
    return ApiError::failApi(kApiInvalidPortId);
  uint8_t status[128] = {};
  // A failed status read is reported the same way as an empty port: both give kApiPortNotOnSlot.
  if (portStatusBytes(id, status) != 0 || (status[port] & 0x80) == 0) return ApiError::failApi(kApiPortNotOnSlot);
  // The decoder takes controller ids only: the port id's controller byte is
  // decoded as that of its controller.
  uint8_t controller = 0xFF;
  // Controller numbers above 15 are refused, since the phy id is built from this number.
  if (kv_get_controller_number(asController(id), &controller) != 0 || controller == 0xFF || controller > 15)
    return ApiError::failApi(kApiInvalidPortId);
  uint8_t phy = 0xFF;
  // Drive parameter 32 gives the phy; 0xFF or bit 7 set means none. For example, a value of 2
  // yields the phy id for phy 2 on this controller.
  if (readOneByte(*this, asController(id), driveTable(id), 32, &phy) != 0) return -1;
  if (phy == 0xFF || (phy & 0x80) != 0) return ApiError::failApi(kApiPortNotOnSlot);
  ObjectId phyId;
  if (kv_make_phy_id(controller, phy, &phyId) != 0) return -1;
  std::memcpy(out, &phyId, sizeof phyId);
  return 0;
}

// This is the reverse of getDrivePhy: it searches ports for the drive attached to the given phy.
int NessaFamilyYelva::getPhyInfo(ObjectId id, ObjectId* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  int32_t count = 0;
  if (getControllerPhyCount(asController(id), &count) != 0) return -1;
  const uint8_t phy = id.bytes[2];
  if (phy == 0xFF || static_cast<int32_t>(phy) >= count || (phy & 0x80) != 0)
    return ApiError::failApi(kApiInvalidPhyId);
  // out is set to all-ones before the search, so every failure after this point leaves it filled
  // with 0xFF.
  std::memset(out, 0xFF, sizeof *out);
  uint8_t status[128] = {};
  if (portStatusBytes(id, status) != 0) return -1;
  // Only ports with bit 7 set in their status byte are examined; the first match ends the search.
  for (uint8_t port = 0; port < 128; ++port) {
    if ((status[port] & 0x80) == 0) continue;
    // The drive id is the controller id with the port number in byte 2, so its drive table is
    // 0x200 | port.
    ObjectId drive = asController(id);
    drive.bytes[2] = port;
    uint8_t direct = 0;
    if (readOneByte(*this, drive, driveTable(drive), 30, &direct) != 0) return -1;
    // Only ports whose parameter 30 reads 0xFF go on to have their attached phy (parameter 31)
    // compared.
    if (direct != 0xFF) continue;
    uint8_t attached = 0xFF;
    if (readOneByte(*this, drive, driveTable(drive), 31, &attached) != 0) return -1;
    if (attached == 0xFF || static_cast<int32_t>(attached) >= count || (attached & 0x80) != 0 || attached != phy)
      continue;
    ObjectId portId;
    // The result is a port id for this controller, not the drive id used to search.
    if (kv_make_port_id(id.bytes[1], port, &portId) != 0) return -1;
    std::memcpy(out, &portId, sizeof portId);
    return 0;
  }
  return ApiError::failApi(kApiPortNotOnSlot);
}

int NessaFamilyYelva::sendDriveScsiCommand(ObjectId id, uint8_t, uint8_t direction, const uint8_t* cdb,
                                           int32_t cdbLength, uint8_t* status, uint8_t* sense, int32_t senseSize,
                                           uint8_t* data, int32_t dataLength, int32_t timeoutSeconds) {
  // Direction 0x80 carries no data; 0x81 to 0x83 require a data buffer with a positive length.
  const bool withData = direction != 0x80;
  if (cdb == nullptr || cdbLength < 1 || cdbLength > 256 || direction < 0x80 || direction > 0x83 ||
      (withData && (data == nullptr || dataLength <= 0)) || status == nullptr || (senseSize > 0 && sense == nullptr))
    return ApiError::failApi(kApiInvalidArgument);
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  const uint32_t seconds = static_cast<uint32_t>(timeoutSeconds);
  // Seconds of 9 or less give code 0. Otherwise the value is capped at 150 and divided by 10, so
  // 45 gives 4 and 600 gives 15. A negative timeout becomes a large unsigned number and also gives
  // 15, which always fits the high nibble of byte 133.
  const uint32_t timeoutCode = seconds <= 9 ? 0 : std::min<uint32_t>(seconds, 150) / 10;

  NessaCommandPacket packet;
  // The data form uses opcode 0xF1 and adds the scatter-gather entry words to the base size of
  // 0x43.
  packet.opcode() = withData ? 0xF1 : 0x11;
  packet.sizeWords() = static_cast<uint8_t>(withData ? 0x43 + sglEntryWords() : 0x43);
  packet.raw[130] = 0xFF;
  packet.raw[131] = id.bytes[2];
  packet.raw[133] = static_cast<uint8_t>(timeoutCode << 4);
  packet.raw[134] = direction;
  packet.raw[138] = 0x40;
  // The CDB is copied to byte 140 of the packet; its length was checked above to be between 1 and
  // 256.
  std::memcpy(packet.raw + 140, cdb, static_cast<std::size_t>(cdbLength));

  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  const int rc = os().sendNessaCommand(node.fd(), &header, packet.raw, withData ? data : nullptr,
                                       withData ? static_cast<uint32_t>(dataLength) : 0);
  *status = packet.raw[132];
  if (*status != 0 && senseSize > 0)
    std::memcpy(sense, packet.raw, std::min<std::size_t>(static_cast<std::size_t>(senseSize), 18));
  node.close();
  return rc == 0 ? 0 : -1;
}

// ---- NessaFamilyLatest ----

int NessaFamilyLatest::sendItemCommand(ObjectId id, uint32_t value) {
  // The value is sent as the low 16 bits at byte 144, after a 32-bit 1 at byte 140; for example,
  // 0x12345 is sent as 0x2345. No data buffer accompanies the command.
  NessaCommandPacket packet;
  packet.opcode() = 0x1F;
  packet.sizeWords() = 5;
  packet.setCount(47);
  storeU32(packet.raw + 140, 1);
  storeU16(packet.raw + 144, static_cast<uint16_t>(value & 0xFFFF));
  return passThrough(id, packet, nullptr, 0) == 0 ? 0 : -1;
}

}  // namespace kv
