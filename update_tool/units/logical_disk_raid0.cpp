/*
 * A RAID-0 unit: a non-redundant, striped type with its own creation and migration keywords,
 * drive-count and stripe-code checks, and a refusal (code 25) of every rebuild step and of the
 * ignore-ECC setting. Migration tests the source's type and drives, then reuses the creation
 * checks.
 */
#include "units/logical_disk_raid0.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

LogicalDiskRaid0::LogicalDiskRaid0(Controller* controller) : LogicalDisk(controller) {
  typeCode = 0;
  typeName = "RAID-0";
  redundant = false;
  stripeCode = 7;
  drivesPerSubunit = 0;
}

LogicalDiskRaid0::LogicalDiskRaid0(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 0, "RAID-0", false) {
  // Any stripe code but 0 makes the stripe getter ask the controller, so a
  // migration from this unit keeps its stripe.
  stripeCode = 7;
}

int LogicalDiskRaid0::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kStripe | kDisk | kNoScan | kNoCache | kAutoVerify);
}

int LogicalDiskRaid0::parseCreateParams(std::istream& parameters) {
  return parseKeywords(parameters, kStripe | kDisk | kNoScan | kNoCache | kAutoVerify | kNoQPolicy | kIgnoreEcc |
                                       kName | kPellow | kV0);
}

// Checks run in order, so a short drive list fails with code 10 before the drives or the name are
// looked at. Tolva accepts stripe codes 7 to 11 and refuses older-series options; other families
// take only 5, 7 or 9, so code 8 passes on Tolva and fails elsewhere with 27.
int LogicalDiskRaid0::validateCreateParams() {
  if (driveCount() < 2) throw KV_Exception(10);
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

int LogicalDiskRaid0::parseMigrateParams(LogicalDisk* source, std::istream& parameters) {
  return parseMigrateWords(source, parameters, kDisk | kStripe | kNoScan | kNoCache | kAutoVerify, false);
}

// Spare and JBOD sources are refused with code 45; for any other source, the target must also pass
// every creation check.
int LogicalDiskRaid0::validateMigrate(LogicalDisk* source) {
  const int type = source->getUnitType();
  if (type == KV_UNIT_SPARE || type == KV_UNIT_JBOD) throw KV_Exception(45);
  checkMigrationDrives(source);
  return validateCreateParams();
}

// Tolva refuses verify for this type with code 29.
int LogicalDiskRaid0::verifyCommand(std::istream& words) {
  if (controller->getFamily() == KV_FAMILY_TOLVA) throw KV_Exception(29);
  return LogicalDisk::verifyCommand(words);
}

int LogicalDiskRaid0::rebuildCommand(std::istream&) { throw KV_Exception(25); }
int LogicalDiskRaid0::startRebuild(bool) { throw KV_Exception(25); }
int LogicalDiskRaid0::resumeRebuild() { throw KV_Exception(25); }
int LogicalDiskRaid0::pauseRebuild() { throw KV_Exception(25); }
int LogicalDiskRaid0::setIgnoreEcc(uint8_t) { throw KV_Exception(25); }
std::string LogicalDiskRaid0::getIgnoreEccText() { return "-"; }
