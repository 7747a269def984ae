/*
 * A RAID-10 unit: a redundant, striped type built from an even number of drives, four or more,
 * whose nested subunits the table printer shows in two levels. Creation and migration share
 * RAID-0's stripe rules, and spare and JBOD sources cannot be migrated.
 */
#include "units/logical_disk_raid10.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

LogicalDiskRaid10::LogicalDiskRaid10(Controller* controller) : LogicalDisk(controller) {
  typeCode = 6;
  typeName = "RAID-10";
  redundant = true;
  stripeCode = 7;
  drivesPerSubunit = 0;
}

LogicalDiskRaid10::LogicalDiskRaid10(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 6, "RAID-10", true) {
  // Any stripe code but 0 makes the stripe getter ask the controller, so a
  // migration from this unit keeps its stripe.
  stripeCode = 7;
}

int LogicalDiskRaid10::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kStripe | kDisk | kNoScan | kNoCache | kAutoVerify | kIgnoreEcc);
}

int LogicalDiskRaid10::parseCreateParams(std::istream& parameters) {
  return parseKeywords(parameters, kStripe | kDisk | kNoScan | kNoCache | kAutoVerify | kNoQPolicy | kIgnoreEcc |
                                       kName | kPellow | kV0);
}

// Examples: 4, 6 and 8 drives pass; 2, 5 and 7 fail with code 10. Stripe codes follow the same
// family split as RAID-0: 7 to 11 on Tolva, otherwise 5, 7 or 9, else code 27.
int LogicalDiskRaid10::validateCreateParams() {
  const int n = driveCount();
  if (n < 4 || n % 2 != 0) throw KV_Exception(10);
  checkDrives();
  checkNameLength(name);
  if (controller->getFamily() == KV_FAMILY_TOLVA) {
    if (stripeCode < 7 || stripeCode > 11) throw KV_Exception(27);
    refuseOlderSeriesOptions(true);
  } else if (stripeCode != 5 && stripeCode != 7 && stripeCode != 9) {
    throw KV_Exception(27);
  }
  return 1;
}

int LogicalDiskRaid10::parseMigrateParams(LogicalDisk* source, std::istream& parameters) {
  return parseMigrateWords(source, parameters, kDisk | kStripe | kNoScan | kNoCache | kAutoVerify, true);
}

// A source of any type but spare or JBOD is accepted; then its drives and the full creation rules
// are checked.
int LogicalDiskRaid10::validateMigrate(LogicalDisk* source) {
  const int type = source->getUnitType();
  if (type == KV_UNIT_SPARE || type == KV_UNIT_JBOD) throw KV_Exception(45);
  checkMigrationDrives(source);
  return validateCreateParams();
}
