// Collection of drive snapshots and the unit drive totals. A getter that
// fails leaves its field at the initial value.
#include <cstring>

#include "dispatch/page_controller.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr int32_t kSpareType = 13;

// A count above the list's 128 entries is treated as 0, so no id past the array is read.
uint32_t boundedCount(const ObjectIdList128& list) { return list.count <= 128 ? list.count : 0; }

}  // namespace

int PageController::collectDrives(const ObjectIdList128& list, DriveSnapshot* drives,
                                  const ControllerSnapshot& controller, int32_t slots) {
  // Record i belongs to list entry i; a null array reads nothing.
  if (drives == nullptr) return 0;
  const uint32_t count = boundedCount(list);
  for (uint32_t i = 0; i < count; ++i) collectDrive(list.ids[i], drives[i], controller, slots);
  return 0;
}

// A getter that fails leaves its field at the default. Slot and identify reads need slots to be 1.
// Families above 5 add port, connection, sector, hour, temperature and speed reads, and families
// above 6 add the WWN and phy id.
int PageController::collectDrive(ObjectId id, DriveSnapshot& d, const ControllerSnapshot& controller, int32_t slots) {
  uint8_t controllerNumber = 0xFF;
  kv_get_port_address(id, &controllerNumber, &d.port);
  kv_get_drive_status(id, &d.status);
  kv_get_drive_capacity(id, &d.capacity);
  kv_get_drive_model(id, d.model);
  // Each text is cut at its last byte.
  d.model[sizeof d.model - 1] = '\0';
  kv_get_drive_firmware_version(id, d.firmwareVersion);
  d.firmwareVersion[sizeof d.firmwareVersion - 1] = '\0';
  kv_get_drive_serial(id, d.serial);
  d.serial[sizeof d.serial - 1] = '\0';
  kv_get_drive_unit(id, &d.unitId);
  if (slots == 1) {
    // The slot is looked up only when status bit 7 says a drive is present.
    if ((d.status & 0x80) != 0) kv_get_drive_slot(id, &d.slotId);
    kv_get_port_identify(id, &d.identify);
  }
  kv_get_drive_queuing_supported(id, &d.queuingSupported);
  kv_get_drive_queuing_enabled(id, &d.queuingEnabled);
  // The pair is seeded with the defaults and copied back only on success, so a failed read keeps 1
  // and 1.
  uint8_t speeds[2] = {d.linkSpeedSupported, d.linkSpeed};
  if (kv_get_drive_link_speeds(id, speeds) == 0) {
    d.linkSpeedSupported = speeds[0];
    d.linkSpeed = speeds[1];
  }
  if (controller.family > 5) {
    kv_get_drive_port_count(id, &d.drivePortCount);
    kv_get_drive_connections(id, &d.connections);
    kv_get_drive_interface(id, &d.interface);
    kv_get_drive_reallocated_sectors(id, &d.reallocatedSectors);
    kv_get_drive_power_on_hours(id, &d.powerOnHours);
    kv_get_drive_temperature(id, &d.temperatureC);
    // Example: 40 C gives 40*9/5+32 = 104 F, and with integer division 41 C gives 105.
    d.temperatureF = d.temperatureC * 9 / 5 + 32;
    kv_get_drive_spindle_speed(id, &d.spindleSpeed);
  }
  if (controller.family > 6) {
    kv_get_drive_wwn(id, d.wwn);
    kv_get_drive_phy(id, &d.phyId);
  }
  return 0;
}

int PageController::collectUnitRecords(const ObjectIdList128& list, ObjectIdList128* driveLists) {
  if (driveLists == nullptr) return 0;
  const uint32_t count = boundedCount(list);
  for (uint32_t i = 0; i < count; ++i) kv_get_unit_drive_list(list.ids[i], &driveLists[i]);
  return 0;
}

// Sums the drive-list counts of every unit whose type is not 13 (spare) and overwrites
// activeDriveCount. For example, units of types 0, 13 and 5 with 2, 1 and 4 drives give 6. Both
// arrays must be attached, or nothing changes.
int PageController::countUnitDrives(ControllerSnapshot& c) {
  if (c.units == nullptr || c.unitDriveLists == nullptr) return 0;
  const uint32_t count = boundedCount(c.unitList);
  int32_t total = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (c.units[i].type != kSpareType) total += static_cast<int32_t>(boundedCount(c.unitDriveLists[i]));
  c.activeDriveCount = total;
  return 0;
}

// Counts the units whose type is not spare; activeUnits is left as it was when no unit records are
// attached.
int PageController::countActiveUnits(ControllerSnapshot& c) {
  if (c.units == nullptr) return 0;
  const uint32_t count = boundedCount(c.unitList);
  int32_t active = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (c.units[i].type != kSpareType) ++active;
  c.activeUnits = active;
  return 0;
}
