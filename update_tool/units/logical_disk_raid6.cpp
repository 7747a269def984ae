/*
 * A RAID-6 unit: a redundant type with a fixed stripe code of 7 and a parity count read from the
 * controller. Its creation check requires a controller family above Nessa, five or more drives and
 * a parity count of at least two. Migration accepts any source but a spare or JBOD and then
 * applies the creation checks.
 */
#include "units/logical_disk_raid6.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"

LogicalDiskRaid6::LogicalDiskRaid6(Controller* controller) : LogicalDisk(controller) {
  typeCode = 7;
  typeName = "RAID-6";
  redundant = true;
  stripeCode = 7;
  drivesPerSubunit = 0;
}

LogicalDiskRaid6::LogicalDiskRaid6(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 7, "RAID-6", true) {
  // Any stripe code but 0 makes the stripe getter ask the controller, so a
  // migration from this unit keeps its stripe.
  stripeCode = 7;
}

// Stores the controller's answer in parityCount, so a later validation sees the read value. A
// failed read throws the library's last error and leaves the stored count as it was.
int LogicalDiskRaid6::getParityCount() {
  int32_t count = 0;
  if (kv_get_unit_parity_count(unitId, &count) != 0) throwLastError();
  parityCount = count;
  return parityCount;
}

int LogicalDiskRaid6::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kStripe | kDisk | kNoScan | kNoCache | kAutoVerify | kIgnoreEcc);
}

int LogicalDiskRaid6::parseCreateParams(std::istream& parameters) {
  return parseKeywords(parameters, kStripe | kDisk | kNoScan | kNoCache | kAutoVerify | kNoQPolicy | kIgnoreEcc |
                                       kName | kPellow | kV0);
}

int LogicalDiskRaid6::validateCreateParams() {
  // Only the Vantor and Yelva generations keep RAID-6 units.
  if (controller->getFamily() <= KV_FAMILY_NESSA) throw KV_Exception(29);
  // After the family test come, in order: five drives or more (code 10), the drive and name
  // checks, stripe code exactly 7 (code 27), then a parity count of two or more (code 135).
  // parityCount starts at 2, so a new unit passes that last test.
  if (driveCount() < 5) throw KV_Exception(10);
  checkDrives();
  checkNameLength(name);
  if (stripeCode != 7) throw KV_Exception(27);
  if (parityCount < 2) throw KV_Exception(135);
  return 1;
}

int LogicalDiskRaid6::parseMigrateParams(LogicalDisk* source, std::istream& parameters) {
  return parseMigrateWords(source, parameters, kDisk | kStripe | kNoScan | kNoCache | kAutoVerify, true);
}

int LogicalDiskRaid6::validateMigrate(LogicalDisk* source) {
  const int type = source->getUnitType();
  if (type == KV_UNIT_SPARE || type == KV_UNIT_JBOD) throw KV_Exception(45);
  checkMigrationDrives(source);
  return validateCreateParams();
}
