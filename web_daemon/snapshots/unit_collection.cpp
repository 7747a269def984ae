// Collection of unit snapshots: one library getter per field (a getter that
// fails leaves its field at the initial value), then the state flags derived
// from the status, or for RAID 6 from the statuses of its parity members.
#include <cstring>
#include <memory>

#include "dispatch/page_controller.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Unit type values with their own handling: a kRaid6 unit takes its state from its parity members,
// and a kMigratingUnit unit has its subunits collected whatever the subunits argument is.
constexpr int32_t kRaid6 = 7;
constexpr int32_t kMigratingUnit = 32;

// Status values as the status getter reports them; setStatusFlag maps each of them except
// kStatusOk to a flag, while kStatusOk sets allOk in the callers instead.
constexpr uint8_t kStatusOk = 255;
constexpr uint8_t kStatusVerifying = 251;
constexpr uint8_t kStatusInitializing = 247;
constexpr uint8_t kStatusDegraded = 239;
constexpr uint8_t kStatusRebuilding = 223;
constexpr uint8_t kStatusRecovering = 191;
constexpr uint8_t kStatusMigrating = 175;
constexpr uint8_t kStatusNotRead = 17;
constexpr uint8_t kStatusInoperable = 0;

// The unit types whose drive port collectUnit reads from the first entry of the drive list.
bool isSingleDriveType(int32_t type) { return type == 11 || type == 12 || type == 13 || type == 14 || type == 15; }

// A count above the 128-entry capacity is treated as an empty list rather than clamped, so no loop
// indexes past ids; e.g. a count of 200 gives 0, and 5 gives 5.
uint32_t boundedCount(const ObjectIdList128& list) { return list.count <= 128 ? list.count : 0; }

// The flag of a status shared by every unit type; false for the others.
void setStatusFlag(UnitSnapshot& u, uint8_t status) {
  // Flags are only ever set, never cleared, so for RAID 6 they build up as the union of the
  // members' statuses: a degraded member and a rebuilding member set both flags.
  switch (status) {
    case kStatusInoperable: u.hasInoperable = 1; break;
    case kStatusRecovering: u.hasRecovering = 1; break;
    case kStatusDegraded: u.hasDegraded = 1; break;
    case kStatusRebuilding: u.hasRebuilding = 1; break;
    case kStatusVerifying: u.hasVerifying = 1; break;
    case kStatusInitializing: u.hasInitializing = 1; break;
    case kStatusMigrating: u.hasMigrating = 1; break;
    case kStatusNotRead: u.statusUnknown = 1; break;
    default: break;
  }
}

// These statuses feed taskPercent and taskRunning, while kStatusRebuilding feeds the separate
// rebuild fields.
bool isTaskStatus(uint8_t status) {
  return status == kStatusVerifying || status == kStatusInitializing || status == kStatusMigrating;
}

// A RAID 6 unit's state is that of its parity members.
void collectRaid6State(UnitSnapshot& u) {
  ObjectIdList128 parity = emptyObjectIdList128();
  // A failed parity-list read returns before any flag or allOk is written, so they keep their
  // initial values.
  if (kv_get_unit_parity_list(u.id, &parity) != 0) return;
  const uint32_t count = boundedCount(parity);
  uint32_t ok = 0;
  int32_t rebuilding = 0;
  int32_t rebuildSum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t status = 0;
    // A member whose status cannot be read is skipped: it sets no flag and does not count as ok.
    if (kv_get_unit_status(parity.ids[i], &status) != 0) continue;
    setStatusFlag(u, status);
    if (status == kStatusOk) ++ok;
    // Rebuild percentages are summed here and averaged after the loop; rebuildActive is queried
    // only while it is still 0, so the first member that reports a nonzero value decides it.
    if (status == kStatusRebuilding) {
      ++rebuilding;
      int32_t percent = 0;
      if (kv_get_unit_percent_complete(parity.ids[i], &percent) == 0) rebuildSum += percent;
      uint8_t active = 0;
      if (u.rebuildActive == 0 && kv_get_unit_task_active(parity.ids[i], &active) == 0) u.rebuildActive = active;
    }
    // For a task status, each such member overwrites taskPercent and taskRunning, so with several
    // busy members the last one in the list is reported.
    if (isTaskStatus(status)) {
      int32_t percent = 0;
      if (kv_get_unit_percent_complete(parity.ids[i], &percent) == 0) u.taskPercent = percent;
      uint8_t active = 0;
      if (kv_get_unit_task_active(parity.ids[i], &active) == 0) u.taskRunning = active;
    }
  }
  u.allOk = ok == parity.count ? 1 : 0;
  // The integer mean over rebuilding members, e.g. 40 and 65 give 105 / 2 = 52; rebuilding > 0
  // guards the division.
  if (u.hasRebuilding != 0 && rebuilding > 0) u.rebuildPercent = rebuildSum / rebuilding;
}

// A non-RAID 6 unit takes its flags from its own status, and its rebuild and task fields copy
// percentComplete and taskActive, so taskActive must already be read before this runs.
void collectOwnState(UnitSnapshot& u) {
  kv_get_unit_status(u.id, &u.status);
  kv_get_unit_percent_complete(u.id, &u.percentComplete);
  setStatusFlag(u, u.status);
  if (u.status == kStatusOk) u.allOk = 1;
  if (u.status == kStatusRebuilding) {
    u.rebuildPercent = u.percentComplete;
    u.rebuildActive = u.taskActive;
  }
  if (isTaskStatus(u.status)) {
    u.taskPercent = u.percentComplete;
    u.taskRunning = u.taskActive;
  }
}

}  // namespace

// Fills units[i] for each id in list order, so units needs room for boundedCount(list) entries;
// the result is 0 even when units is null or getters fail.
int PageController::collectUnits(const ObjectIdList128& list, UnitSnapshot* units,
                                 const ControllerSnapshot& controller, int32_t subunits) {
  if (units == nullptr) return 0;
  const uint32_t count = boundedCount(list);
  for (uint32_t i = 0; i < count; ++i) collectUnit(list.ids[i], units[i], subunits, controller);
  return 0;
}

// Order matters: type, taskActive and parityCount are read before the state step, and the state is
// set before unitHasRedundancy reads status and parityCount. A failure of any single getter is
// ignored.
int PageController::collectUnit(ObjectId id, UnitSnapshot& u, int32_t subunits, const ControllerSnapshot& controller) {
  u.id = id;
  uint8_t controllerNumber = 0xFF, subunit3 = 0xFF, unit = 0xFF, subunit1 = 0xFF, subunit2 = 0xFF;
  kv_get_unit_address(id, &controllerNumber, &subunit3, &unit, &subunit1, &subunit2);
  // The number at the unit's own depth: the deepest path byte that is set.
  u.number = 255;
  // E.g. bytes 4 to 7 of 3, 1, 0xFF, 0xFF give 1, and all four at 0xFF leave 255.
  for (int b = 7; b >= 4; --b) {
    if (id.bytes[b] != 0xFF) {
      u.number = id.bytes[b];
      break;
    }
  }

  kv_get_unit_name(id, u.name);
  // Setting the last byte to NUL keeps a name that the getter filled to the end usable as a C
  // string.
  u.name[sizeof u.name - 1] = '\0';
  kv_get_unit_serial(id, u.serial);
  u.serial[sizeof u.serial - 1] = '\0';
  kv_get_unit_type(id, &u.type);
  kv_get_unit_mode(id, &u.mode);
  kv_get_unit_capacity(id, &u.capacity);
  kv_get_subunit_list(id, &u.subunitList);
  kv_get_unit_volume_count(id, &u.volumeCount);
  kv_get_unit_init_status(id, &u.initialized);
  kv_get_unit_task_active(id, &u.taskActive);
  kv_get_unit_ignore_ecc(id, &u.ignoreEcc);
  kv_get_unit_auto_verify(id, &u.autoVerify);
  // fennixPolicy is read only when the controller reports newFirmwareFeatures as 1; otherwise it
  // keeps its initial value.
  if (controller.newFirmwareFeatures == 1) kv_get_unit_fennix_policy(id, &u.fennixPolicy);
  kv_get_unit_queue_policy(id, &u.queuePolicy);
  kv_get_unit_pellow_mode(id, &u.pellowMode);
  kv_get_unit_lun_list(id, &u.lunList);
  kv_get_unit_identify(id, &u.identify);
  kv_get_unit_parity_count(id, &u.parityCount);

  if (u.type == kRaid6)
    collectRaid6State(u);
  else
    collectOwnState(u);
  u.redundant = unitHasRedundancy(u);

  kv_get_unit_stripe_size(id, &u.stripeSize);
  ObjectIdList128 drives = emptyObjectIdList128();
  // haveDrives also rejects an empty list or one over 128 entries, so drives.ids[0] is read only
  // when it exists.
  const bool haveDrives = kv_get_unit_drive_list(id, &drives) == 0 && drives.count > 0 && drives.count <= 128;
  // The value stays 255 when the type is not a single-drive type, the drive list is unusable, or
  // the drive address cannot be read.
  u.drivePort = 255;
  if (isSingleDriveType(u.type) && haveDrives) {
    uint8_t driveController = 0xFF, port = 0xFF;
    if (kv_get_drive_address(drives.ids[0], &driveController, &port) == 0) u.drivePort = port;
  }

  const uint32_t subunitCount = boundedCount(u.subunitList);
  // Recursion passes the same subunits flag down; each level allocates its own array, sized by the
  // bounded count of its subunit list.
  if (subunitCount > 0 && (subunits == 1 || u.type == kMigratingUnit)) {
    u.subunits = std::make_unique<UnitSnapshot[]>(subunitCount);
    for (uint32_t i = 0; i < subunitCount; ++i) collectUnit(u.subunitList.ids[i], u.subunits[i], subunits, controller);
  }
  return 0;
}

// A RAID 6 unit is redundant while parityCount exceeds its degraded or rebuilding parity members,
// e.g. parityCount 2 with one failing member gives 1, and with two gives 0; a failed or empty
// parity list gives 0. Any other unit is redundant unless its own status is degraded or
// rebuilding.
int PageController::unitHasRedundancy(const UnitSnapshot& u) {
  if (u.type == kRaid6) {
    ObjectIdList128 parity = emptyObjectIdList128();
    if (kv_get_unit_parity_list(u.id, &parity) != 0 || parity.count == 0) return 0;
    const uint32_t count = boundedCount(parity);
    int32_t failing = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t status = 0;
      if (kv_get_unit_status(parity.ids[i], &status) == 0 &&
          (status == kStatusDegraded || status == kStatusRebuilding))
        ++failing;
    }
    return u.parityCount > failing ? 1 : 0;
  }
  return u.status == kStatusDegraded || u.status == kStatusRebuilding ? 0 : 1;
}
