/*
 * A RAID-1 unit: a redundant, unstriped type whose creation and migration take no stripe keyword.
 * It is built from exactly two drives or migrated from a single drive, and its stripe code is
 * fixed at 0.
 */
#include "units/logical_disk_raid1.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

LogicalDiskRaid1::LogicalDiskRaid1(Controller* controller) : LogicalDisk(controller) {
  typeCode = 2;
  typeName = "RAID-1";
  redundant = true;
  stripeCode = 0;
  drivesPerSubunit = 0;
}

LogicalDiskRaid1::LogicalDiskRaid1(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 2, "RAID-1", true) {
}

int LogicalDiskRaid1::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kDisk | kNoScan | kNoCache | kAutoVerify | kIgnoreEcc);
}

int LogicalDiskRaid1::parseCreateParams(std::istream& parameters) {
  return parseKeywords(parameters,
                       kDisk | kNoScan | kNoCache | kAutoVerify | kNoQPolicy | kIgnoreEcc | kName | kPellow | kV0);
}

// Exactly two drives, or code 10. Unlike the striped types, no drive check and no stripe check run
// here, and only Tolva refuses older-series options.
int LogicalDiskRaid1::validateCreateParams() {
  if (driveCount() != 2) throw KV_Exception(10);
  if (controller->getFamily() == KV_FAMILY_TOLVA) refuseOlderSeriesOptions(true);
  checkNameLength(name);
  return 1;
}

int LogicalDiskRaid1::parseMigrateParams(LogicalDisk* source, std::istream& parameters) {
  return parseMigrateWords(source, parameters, kDisk | kNoScan | kNoCache | kAutoVerify, true);
}

int LogicalDiskRaid1::validateMigrate(LogicalDisk* source) {
  // A mirror is made from a single drive only.
  if (source->getUnitType() != KV_UNIT_SINGLE) throw KV_Exception(45);
  // The source's drives are checked before the two-drive rule, so a fault in them is reported
  // first.
  checkMigrationDrives(source);
  return validateCreateParams();
}

int LogicalDiskRaid1::getStripeCode(bool) { return 0; }
