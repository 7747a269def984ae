// FamilyDispatch for units, drives and ports: the plain operations run their
// rows of the dispatch table; unit creation, import, removal and rebuild
// add logic of their own.
#include <cstring>

#include <type_traits>

#include "core/family_dispatch.h"
#include "families/nessa_units.h"

namespace kv {

using namespace dispatch;

// The older series' methods differ in a few arguments from the newer family's.
template <typename Family>
constexpr bool kIsOlder = std::is_same_v<std::decay_t<Family>, TolvaFamily>;

// Same forwarding pattern as the newer family's file. Each use defines FamilyDispatch::op, passes
// id and the row rules::op to run, and calls family.op(args) on the family that run chooses.
// params must name an id parameter.
#define KV_FORWARD(op, params, args)                                          \
  int FamilyDispatch::op params {                                             \
    return run<rules::op>(id, [&](auto& family) { return family.op args; }); \
  }

// Each line adds one member backed by the table row of the same name under rules::. args reach the
// family method in exactly the order written.
KV_FORWARD(getUnitList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getUnitWriteCache, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitMode, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitStatus, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitPercentComplete, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getUnitType, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getUnitCapacity, (ObjectId id, uint64_t* out), (id, out))
KV_FORWARD(getSubunitList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getSubunitCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getDriveStatus, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDriveCapacity, (ObjectId id, uint64_t* out), (id, out))
KV_FORWARD(getDriveModel, (ObjectId id, char* out), (id, out))
KV_FORWARD(getDriveSerial, (ObjectId id, char* out), (id, out))
KV_FORWARD(getDriveFirmwareVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getDriveSmartData, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDriveIdentifyData, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPortList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(verifyUnit, (ObjectId id, uint8_t stop), (id, stop))
KV_FORWARD(flushUnitCache, (ObjectId id), (id))
KV_FORWARD(enableUnitWriteCache, (ObjectId id), (id))
KV_FORWARD(disableUnitWriteCache, (ObjectId id), (id))
KV_FORWARD(addDrive, (ObjectId id, ObjectId* out), (id, out))
KV_FORWARD(removeDrive, (ObjectId id), (id))
KV_FORWARD(getUnitStripeSize, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveUnit, (ObjectId id, ObjectId* out), (id, out))
KV_FORWARD(getUnitDriveList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(rescanController, (ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives),
           (id, notify, units, drives))
KV_FORWARD(getUnitCache, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitVolumeCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getUnitQueuePolicy, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setUnitQueuePolicy, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(migrateUnit,
           (ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
            int32_t drivesPerSubunit),
           (id, drives, type, stripe, notify, drivesPerSubunit))
KV_FORWARD(splitMirror, (ObjectId id, uint8_t notify, ObjectIdList128* out), (id, notify, out))
KV_FORWARD(getUnitInitStatus, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitTaskActive, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitIgnoreEcc, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setUnitIgnoreEcc, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getUnitAutoVerify, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setUnitAutoVerify, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getUnitName, (ObjectId id, char* out), (id, out))
KV_FORWARD(setUnitName, (ObjectId id, const char* name), (id, name))
KV_FORWARD(getUnitSerial, (ObjectId id, char* out), (id, out))
KV_FORWARD(checkUnitExists, (ObjectId id), (id))
KV_FORWARD(getActiveDriveCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getTotalConnectionCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setAutoDetect, (ObjectId id, const ObjectIdList128* drives, uint8_t on), (id, drives, on))
KV_FORWARD(getUnitParityList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getUnitParityCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveFlags, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(sendFirmwareCommand, (ObjectId id, uint8_t unused, uint8_t* packet, void* data, uint32_t length),
           (id, unused, packet, data, length))
KV_FORWARD(enableUnitCache, (ObjectId id), (id))
KV_FORWARD(disableUnitCache, (ObjectId id), (id))
KV_FORWARD(getRaid6MemberList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getMemberDrive, (ObjectId id, ObjectId* out), (id, out))
KV_FORWARD(getUnitLunList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getLunCapacity, (ObjectId id, uint64_t* out), (id, out))
KV_FORWARD(getLunAttribute, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitLunCount, (ObjectId id, uint8_t* out), (id, out))

#undef KV_FORWARD

// The older series has no time-out for a pass-through command.
int FamilyDispatch::ataPassThrough(ObjectId id, uint8_t protocol, uint16_t request, uint16_t* features,
                                   uint16_t* sectorCount, uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh,
                                   uint8_t* device, uint8_t* command, void* data, int32_t timeoutSeconds) {
  // kIsOlder is evaluated for each family type the generic lambda is instantiated with. With if
  // constexpr only the matching branch is compiled. TolvaFamily never needs the overload taking
  // timeoutSeconds, and the other families never need the one without it.
  return run<rules::ataPassThrough>(id, [&](auto& family) {
    if constexpr (kIsOlder<decltype(family)>)
      return family.ataPassThrough(id, protocol, request, features, sectorCount, lbaLow, lbaMid, lbaHigh, device,
                                   command, data);
    else
      return family.ataPassThrough(id, protocol, request, features, sectorCount, lbaLow, lbaMid, lbaHigh, device,
                                   command, data, timeoutSeconds);
  });
}

namespace {

// Third argument of the family deleteUnit. 128 is the delete mode for every family. 64 is the
// export mode for the newer families, and 0 for the older series.
constexpr uint8_t kModeDelete = 128;
constexpr uint8_t kModeExport = 64;
constexpr uint8_t kOlderModeExport = 0;
// API codes recorded through ApiError::failApi. 36 refuses an empty import list, and 122 refuses a
// null drive list. 50 is the code that rebuildUnit looks for in the last error.
constexpr int32_t kApiNoDrives = 36;
constexpr int32_t kApiUnitRebuilding = 50;
constexpr int32_t kApiInvalidArgument = 122;

// The composite unit operations' columns.
constexpr Rule kCreateUnit{"createUnit", kShape2, kAnyKind,
                           Decider::FirstDriveAsController};
// FirstDriveAsController matches the creation and import functions, which derive the deciding id
// with firstDriveAsController(*drives) rather than taking a controller id. createUnitWithVolume
// runs kCreateUnit; only createUnitWithVolumes runs this kShape5 row.
constexpr Rule kCreateUnitWithVolumes{"createUnitWithVolumes", kShape5, kAnyKind, Decider::FirstDriveAsController};
constexpr Rule kImportUnit{"importUnit", kShape2, kAnyKind,
                           Decider::FirstDriveAsController};
constexpr Rule kRebuildUnit{"rebuildUnit", kShape2, kAnyKind, Decider::Argument};

}  // namespace

// Delete and export share the family's delete method with their modes.
int FamilyDispatch::deleteUnit(ObjectId id, uint8_t notify) {
  return run<rules::deleteUnit>(id, [&](auto& family) { return family.deleteUnit(id, notify, kModeDelete); });
}
int FamilyDispatch::exportUnit(ObjectId id, uint8_t notify) {
  return run<rules::exportUnit>(id, [&](auto& family) {
    // kIsOlder is a constant expression, so the mode is fixed per family type at compile time.
    return family.deleteUnit(id, notify, kIsOlder<decltype(family)> ? kOlderModeExport : kModeExport);
  });
}

// The list parameter is a by-value copy, which the lambda captures by reference. The family is
// decided by firstListEntry of that copy.
int FamilyDispatch::getDriveStatusBatch(ObjectIdList128 drives, uint8_t* out, uint32_t size) {
  return run<rules::getDriveStatusBatch>(firstListEntry(drives),
                                         [&](auto& family) { return family.getDriveStatusBatch(drives, out, size); });
}

int FamilyDispatch::createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                               ObjectId* unitId, int32_t drivesPerSubunit) {
  // Refused before dispatch because *drives is needed to find the deciding id.
  if (drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  return run<kCreateUnit>(firstDriveAsController(*drives), [&](auto& family) {
    // The older series' createUnit takes no drivesPerSubunit. The newer families get it, followed
    // by 0, a null size pointer and a count of 0.
    if constexpr (kIsOlder<decltype(family)>)
      return family.createUnit(drives, type, stripe, notify, unitId);
    else
      return family.createUnit(drives, type, stripe, notify, unitId, drivesPerSubunit, 0, nullptr, 0);
  });
}

int FamilyDispatch::createUnitWithVolume(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                                         ObjectId* unitId, int32_t drivesPerSubunit, uint32_t sizeLow,
                                         uint32_t sizeHigh) {
  if (drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // Joins the halves into one 64-bit size: sizeHigh 1 and sizeLow 16 give 4294967312. The older
  // branch discards it, and the newer families receive its address with a count of 1.
  const uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  return run<kCreateUnit>(firstDriveAsController(*drives), [&](auto& family) {
    if constexpr (kIsOlder<decltype(family)>)
      return family.createUnit(drives, type, stripe, notify, unitId);
    else
      return family.createUnit(drives, type, stripe, notify, unitId, drivesPerSubunit, 0, &size, 1);
  });
}

int FamilyDispatch::createUnitWithVolumes(const ObjectIdList128* drives, int32_t type, int32_t stripe,
                                          uint8_t notify, ObjectId* unitId, int32_t drivesPerSubunit,
                                          const uint64_t* sizes, int32_t count) {
  if (drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The lambda takes NessaFamily&, and sizes and count reach the family unchanged.
  return run<kCreateUnitWithVolumes>(firstDriveAsController(*drives), [&](NessaFamily& family) {
    return family.createUnit(drives, type, stripe, notify, unitId, drivesPerSubunit, 0, sizes, count);
  });
}

int FamilyDispatch::importUnit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* out) {
  // After the null check, the count is read as signed. Besides 0, a count of 0x80000000 or more
  // reads negative and is also refused with API code 36.
  if (drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // An empty list is refused before any family is asked.
  if (static_cast<int32_t>(drives->count) <= 0) return ApiError::failApi(kApiNoDrives);
  return run<kImportUnit>(firstDriveAsController(*drives),
                          [&](auto& family) { return family.importUnit(drives, notify, out); });
}

// Export the unit, then remove each of its drives; a failed removal does
// not stop the others but fails the whole.
int FamilyDispatch::removeUnit(ObjectId id, uint8_t notify) {
  // An id without a valid slot records kApiInvalidControllerId before the family is read.
  if (!hasValidSlot(id)) return ApiError::failApi(kApiInvalidControllerId);
  const ControllerFamily family = OsLayer::getFamily(id);
  // Any family code other than these four returns -1 without an API code recorded here.
  if (family != KV_FAMILY_TOLVA && family != KV_FAMILY_NESSA && family != KV_FAMILY_VANTOR &&
      family != KV_FAMILY_YELVA)
    return -1;
  ObjectIdList128 drives;
  // The drive list is read before the export, and the loop works from this copy instead of asking
  // the unit again. A failed read returns -1 with nothing exported.
  if (getUnitDriveList(id, &drives) != 0) return -1;
  if (exportUnit(id, notify) != 0) return -1;
  bool failed = false;
  for (uint32_t k = 0; k < drives.count && k < 128; ++k) {
    uint8_t controller = 0, port = 0;
    // Unlike a failed removal, a failed address lookup returns -1 at once. The drives before it
    // stay removed and the ones after it stay in place.
    if (kv_get_drive_address(drives.ids[k], &controller, &port) != 0) return -1;
    if (port == 0xFF) continue;
    // A failed removal only sets failed. With drives a, b, c where b fails, a and c are still
    // removed and -1 is returned.
    if (removeDrive(drives.ids[k]) != 0) failed = true;
  }
  return failed ? -1 : 0;
}

// The replacement drives are started one by one; a failure takes back the
// ones already started, except that a unit already rebuilding after the
// first drive counts as done.
int FamilyDispatch::rebuildUnit(ObjectId id, const ObjectIdList128* drives, uint8_t ignoreEcc) {
  if (drives == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // result starts at -1, so an empty list skips the loop and returns -1 with nothing started or
  // undone.
  int result = -1;
  // Records, in order, the drives whose rebuild returned 0. Its size, 128, matches the loop bound.
  ObjectId started[128];
  uint32_t startedCount = 0;
  bool undo = false;
  for (uint32_t k = 0; k < drives->count && k < 128; ++k) {
    ObjectIdList128 one;
    // Each drive is sent alone. clearList resets the other entries before slot 0 and a count of 1
    // are set.
    clearList(one);
    one.ids[0] = drives->ids[k];
    one.count = 1;
    result = run<kRebuildUnit>(id, [&](auto& family) {
      if constexpr (kIsOlder<decltype(family)>) {
        return family.rebuildUnit(id, &one, ignoreEcc);
      } else {
        // The newer families take ignoreEcc as a unit setting, written before each drive's
        // rebuild. If that write fails, the drive is not rebuilt and the step counts as failed.
        if (family.setUnitIgnoreEcc(id, ignoreEcc) != 0) return -1;
        return family.rebuildUnit(id, &one);
      }
    });
    if (result != 0) {
      ::ApiError last;
      // The last error decides between success and undo. With drives a, b, c: a starts and b fails
      // with code 50, so result becomes 0, no undo runs and c is never tried. If a itself fails
      // with 50, startedCount is 0, so undo is set with nothing to take back and -1 is returned.
      kv_get_last_error(&last);
      if ((last.flags & KV_ERR_API) && last.apiCode == kApiUnitRebuilding && startedCount > 0) {
        result = 0;
      } else {
        undo = true;
      }
      break;
    }
    started[startedCount++] = drives->ids[k];
  }
  if (undo) {
    // The record of the failure is kept for the caller.
    ::ApiError saved;
    // Whatever removeDrive and addDrive leave in ApiError::record() is overwritten by the copy
    // back below. The caller therefore reads the rebuild failure, and their own return values are
    // ignored.
    std::memcpy(&saved, &ApiError::record(), sizeof saved);
    for (uint32_t k = 0; k < startedCount; ++k) {
      ObjectId scratch;
      // Each started drive is taken back by removing it and adding it again. The id that addDrive
      // writes into scratch is discarded.
      removeDrive(started[k]);
      addDrive(started[k], &scratch);
    }
    std::memcpy(&ApiError::record(), &saved, sizeof saved);
  }
  // 0 when every drive started, or when the unit was already rebuilding after at least one drive
  // had started. Otherwise this is run's result for the failing drive.
  return result;
}

}  // namespace kv
