// The enclosure operations of FamilyDispatch: plain forwarders to the newer
// family's enclosure services, and the list of the enclosures of every
// controller.
#include <cstring>

#include "core/family_dispatch.h"

namespace kv {

using namespace dispatch;

// Each expansion defines one FamilyDispatch member. params is the parenthesized parameter list and
// args is the argument list built from those same names. The rule type and the family method share
// the name op, so rules::op and the family's method must both exist under that exact name. The
// lambda's auto& parameter lets it compile against whichever family object run passes in, and it
// captures by reference, so the arguments reach family.op unchanged.
#define KV_FORWARD(op, params, args)                                          \
  int FamilyDispatch::op params {                                             \
    return run<rules::op>(id, [&](auto& family) { return family.op args; }); \
  }

// One forwarder per line. Adding an operation means adding a rules entry with the same name as
// well as a line here.
KV_FORWARD(getEnclosureProtocol, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setEnclosureProtocol, (ObjectId id, const uint8_t* value), (id, value))
KV_FORWARD(getEnclosureConfigBlock, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setEnclosureConfigBlock, (ObjectId id, const uint8_t* block), (id, block))
KV_FORWARD(getEnclosureList, (ObjectId id, ObjectIdList16* out), (id, out))
KV_FORWARD(getEnclosureCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(sendScsiCommand, (ObjectId id, uint8_t* cdb, void* data, uint32_t length, uint8_t lun),
           (id, cdb, data, length, lun))
KV_FORWARD(sendEnclosureScsiCommand,
           (ObjectId id, const uint8_t* cdb, int32_t cdbLength, uint8_t* status, uint8_t* sense, int32_t senseSize,
            void* data, int32_t dataLength, uint32_t reserved, uint8_t lun),
           (id, cdb, cdbLength, status, sense, senseSize, data, dataLength, reserved, lun))
KV_FORWARD(getEnclosureLogicalId, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getEnclosureSerial, (ObjectId id, char* out), (id, out))
KV_FORWARD(getEnclosureVendor, (ObjectId id, char* out), (id, out))
KV_FORWARD(getEnclosureProduct, (ObjectId id, char* out), (id, out))
KV_FORWARD(getEnclosureRevision, (ObjectId id, char* out), (id, out))
KV_FORWARD(getEnclosureHelpText, (ObjectId id, char* buffer, int32_t* size), (id, buffer, size))
KV_FORWARD(getEnclosureStatus, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(getEnclosureIdentify, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getFanCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getFanList, (ObjectId id, ObjectIdList16* out), (id, out))
KV_FORWARD(getFanStatus, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getFanSpeed, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getFanRpm, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getFanIdentify, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPowerSupplyCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getPowerSupplyList, (ObjectId id, ObjectIdList16* out), (id, out))
KV_FORWARD(getPowerSupplyStatus, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPowerSupplyFaultFlags, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPowerSupplyIdentify, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getTempSensorCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getTempSensorList, (ObjectId id, ObjectIdList32* out), (id, out))
KV_FORWARD(getTempSensorStatus, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getTempSensorAlarmFlags, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getTemperature, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getTempSensorIdentify, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDoorCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDoorList, (ObjectId id, ObjectIdList16* out), (id, out))
KV_FORWARD(getDoorStatus, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getAlarmCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getAlarmList, (ObjectId id, ObjectIdList16* out), (id, out))
KV_FORWARD(getAlarmStatus, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getSlotCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getSlotList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getSlotStatus, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(getSlotIdentify, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setEnclosureIdentify, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setFanIdentify, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setPowerSupplyIdentify, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setTempSensorIdentify, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setSlotIdentify, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setFanSpeed, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setFanPower, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setPowerSupplyPower, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setAlarmState, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(setDoorLock, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getElementIdentifySupport, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(getDriveSlot, (ObjectId id, ObjectId* out), (id, out))
KV_FORWARD(getSlotDrive, (ObjectId id, ObjectId* out), (id, out))
#undef KV_FORWARD

int FamilyDispatch::getFanStatusBatch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  // Batch calls carry no id of their own. The family is chosen from firstListEntry(list), and the
  // whole by-value list goes to that family along with the caller's buffer and its size.
  return run<rules::getFanStatusBatch>(firstListEntry(list), [&](auto& family) { return family.getFanStatusBatch(list, out, size); });
}
int FamilyDispatch::getFanSpeedBatch(ObjectIdList16 list, uint8_t* codes, uint32_t codesSize, int32_t* rpm, uint32_t rpmSize) {
  // Codes and rpm are separate output buffers, and each has its own size limit passed alongside
  // it.
  return run<rules::getFanSpeedBatch>(firstListEntry(list), [&](auto& family) { return family.getFanSpeedBatch(list, codes, codesSize, rpm, rpmSize); });
}
int FamilyDispatch::getFanIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  return run<rules::getFanIdentifyBatch>(firstListEntry(list), [&](auto& family) { return family.getFanIdentifyBatch(list, out, size); });
}
int FamilyDispatch::getSlotStatusBatch(ObjectIdList128 list, uint32_t* out, uint32_t size) {
  // Slot batches use the 128-entry list type; the output buffer is still bounded by size.
  return run<rules::getSlotStatusBatch>(firstListEntry(list), [&](auto& family) { return family.getSlotStatusBatch(list, out, size); });
}
int FamilyDispatch::getSlotIdentifyBatch(ObjectIdList128 list, uint8_t* out, uint32_t size) {
  return run<rules::getSlotIdentifyBatch>(firstListEntry(list), [&](auto& family) { return family.getSlotIdentifyBatch(list, out, size); });
}
int FamilyDispatch::getTempSensorStatusBatch(ObjectIdList32 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize) {
  // Status and flag results go to separate buffers, and each is paired with its own size.
  return run<rules::getTempSensorStatusBatch>(firstListEntry(list), [&](auto& family) { return family.getTempSensorStatusBatch(list, status, statusSize, flags, flagsSize); });
}
int FamilyDispatch::getTemperatureBatch(ObjectIdList32 list, int32_t* out, uint32_t size) {
  return run<rules::getTemperatureBatch>(firstListEntry(list), [&](auto& family) { return family.getTemperatureBatch(list, out, size); });
}
int FamilyDispatch::getTempSensorIdentifyBatch(ObjectIdList32 list, uint8_t* out, uint32_t size) {
  return run<rules::getTempSensorIdentifyBatch>(firstListEntry(list), [&](auto& family) { return family.getTempSensorIdentifyBatch(list, out, size); });
}
int FamilyDispatch::getPowerSupplyStatusBatch(ObjectIdList16 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize) {
  return run<rules::getPowerSupplyStatusBatch>(firstListEntry(list), [&](auto& family) { return family.getPowerSupplyStatusBatch(list, status, statusSize, flags, flagsSize); });
}
int FamilyDispatch::getPowerSupplyIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  return run<rules::getPowerSupplyIdentifyBatch>(firstListEntry(list), [&](auto& family) { return family.getPowerSupplyIdentifyBatch(list, out, size); });
}

int FamilyDispatch::resolveElementId(ObjectId* id) {
  // The current value of *id picks the family. The family then receives the pointer itself, not a
  // copy of the id.
  return run<rules::resolveElementId>(*id, [&](auto& family) { return family.resolveElementId(id); });
}

// Gathers the enclosure ids of every listed controller into one 16-entry list, in controller order
// and then in each controller's enclosure order.
int FamilyDispatch::getAllEnclosureList(ObjectIdList16* out) {
  ObjectIdList16 result;
  // result.count serves as the append index below, so the list must be cleared before the first
  // append.
  clearList(result);
  ObjectIdList16 controllers;
  clearList(controllers);
  // A failure here returns -1 before out is touched.
  if (OsLayer::listControllers(&controllers) != 0) return -1;
  // Only ids[0..15] exist. For example, a reported count of 20 walks only the first 16
  // controllers.
  const uint32_t listed = controllers.count > 16 ? 16 : controllers.count;
  for (uint32_t i = 0; i < listed; ++i) {
    const ObjectId controller = controllers.ids[i];
    // Only the families with enclosure services are asked: the others
    // (including family 9, whose list operation would fail without a
    // reason) have no enclosures to add.
    const ControllerFamily family = OsLayer::getFamily(controller);
    if (family != KV_FAMILY_VANTOR && family != KV_FAMILY_YELVA) continue;
    ObjectIdList16 enclosures;
    clearList(enclosures);
    // One controller's failure aborts the whole call with -1. Enclosures already gathered from
    // earlier controllers are discarded, and out stays unchanged.
    if (getEnclosureList(controller, &enclosures) != 0) return -1;
    // The e < 16 bound keeps reads inside enclosures.ids even if a family reports a larger count.
    for (uint32_t e = 0; e < enclosures.count && e < 16; ++e) {
      // A 16-entry list holds no more; further enclosures are not listed.
      if (result.count >= 16) break;
      // For example, controllers with 10 and 9 enclosures give 16 entries: all 10 from the first
      // controller and the first 6 from the second.
      result.ids[result.count++] = enclosures.ids[e];
    }
  }
  // out is written in one copy, and only after every controller succeeded.
  std::memcpy(out, &result, sizeof result);
  return 0;
}

int FamilyDispatch::getAllEnclosureCount(int32_t* out) {
  // The count is taken from the merged list, so it never exceeds 16 even when more enclosures
  // exist.
  ObjectIdList16 list;
  if (getAllEnclosureList(&list) != 0) return -1;
  *out = static_cast<int32_t>(list.count);
  return 0;
}

namespace {
// Code passed to ApiError::failApi when a drive's slot id marks it as not on a port.
constexpr int32_t kApiNotConnected = 101;
// The port rule uses kindIs with KV_KIND_DRIVE, and the unit rule below uses KV_KIND_UNIT. Both
// use Decider::Argument, and the lambdas that follow take a NessaFamily.
constexpr Rule kPortIdentify{"portIdentify", kShape5, kindIs(KV_KIND_DRIVE, 11), Decider::Argument};
constexpr Rule kUnitIdentify{"unitIdentify", kShape5, kindIs(KV_KIND_UNIT, 9), Decider::Argument};
}  // namespace

// A drive's identify state is read through its slot. The drive id is mapped to a slot with
// getDriveSlot, which is itself a dispatched forwarder, and the slot is then queried on the
// family.
int FamilyDispatch::getPortIdentify(ObjectId id, uint8_t* out) {
  return run<kPortIdentify>(id, [&](NessaFamily& family) {
    ObjectId slot;
    // A lookup failure returns -1 without consulting the family.
    if (getDriveSlot(id, &slot) != 0) return -1;
    // A slot id whose byte 2 is 0xFF is reported as not connected instead of being queried.
    if (slot.bytes[2] == 0xFF) return ApiError::failApi(kApiNotConnected);
    return family.getSlotIdentify(slot, out);
  });
}

int FamilyDispatch::setPortIdentify(ObjectId id, uint8_t value) {
  // Same path as getPortIdentify, but the value is written to the slot.
  return run<kPortIdentify>(id, [&](NessaFamily& family) {
    ObjectId slot;
    if (getDriveSlot(id, &slot) != 0) return -1;
    if (slot.bytes[2] == 0xFF) return ApiError::failApi(kApiNotConnected);
    return family.setSlotIdentify(slot, value);
  });
}

namespace {
// Walks the unit's drives that sit on a port, calling each(drive id); the
// first failure ends the walk.
template <typename Each>
int forEachUnitDrive(FamilyDispatch& dispatcher, ObjectId unit, Each each) {
  // The list is cleared before filling so that count starts clean.
  ObjectIdList128 drives;
  clearList(drives);
  if (dispatcher.getUnitDriveList(unit, &drives) != 0) return -1;
  // The count is clamped to the 128 ids the list can hold.
  const uint32_t count = drives.count > 128 ? 128 : drives.count;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t controller = 0, port = 0;
    // If the port address cannot be read for any drive, the whole walk fails.
    if (kv_get_port_address(drives.ids[i], &controller, &port) != 0) return -1;
    // Drives with port 0xFF are skipped rather than treated as errors, so they neither count
    // toward nor block the result.
    if (port == 0xFF) continue;
    // The walk stops at the first failing callback. Drives handled before it keep whatever the
    // callback did to them.
    if (each(drives.ids[i]) != 0) return -1;
  }
  return 0;
}
}  // namespace

int FamilyDispatch::setUnitIdentify(ObjectId id, uint8_t value) {
  // The family object is unused here; run only gates the call by rule. The unit-level setting is
  // applied drive by drive through setPortIdentify, so a failure can leave some drives changed and
  // others not.
  return run<kUnitIdentify>(id, [&](NessaFamily&) {
    return forEachUnitDrive(*this, id, [&](ObjectId drive) { return setPortIdentify(drive, value); });
  });
}

int FamilyDispatch::getUnitIdentify(ObjectId id, uint8_t* out) {
  // all starts at 1, so a unit with no port-attached drives reports 1.
  return run<kUnitIdentify>(id, [&](NessaFamily&) {
    uint8_t all = 1;
    const int rc = forEachUnitDrive(*this, id, [&](ObjectId drive) {
      uint8_t on = 0;
      if (getPortIdentify(drive, &on) != 0) return -1;
      // A single drive reporting 0 makes the unit report 0. For example, drives reporting 1, 0, 1
      // give 0.
      if (on == 0) all = 0;
      return 0;
    });
    // *out is written only after every drive was read successfully.
    if (rc != 0) return -1;
    *out = all;
    return 0;
  });
}

}  // namespace kv
