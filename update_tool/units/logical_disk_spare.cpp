/*
 * Implements the SPARE unit type, with type code 13. A spare is created on exactly one drive, with
 * fewer keywords than other types. It can never be the target of a migration. Write-cache, stripe,
 * pellow-policy and rebuild calls throw KV_Exception(25), while their text getters return "-". On
 * the Tolva family, both auto-verify at creation and the verify command are refused. Other
 * families use the base verify.
 */
#include "units/logical_disk_spare.h"

#include <iostream>

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

LogicalDiskSpare::LogicalDiskSpare(Controller* controller) : LogicalDisk(controller) {
  typeCode = 13;
  typeName = "SPARE";
  redundant = false;
  stripeCode = 0;
  drivesPerSubunit = 0;
}

LogicalDiskSpare::LogicalDiskSpare(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 13, "SPARE", false) {
  noQueuing = false;
}

int LogicalDiskSpare::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kDisk | kNoScan | kAutoVerify);
}

int LogicalDiskSpare::parseCreateParams(std::istream& parameters) {
  // Unlike SINGLE, a spare takes no no-cache, queue-policy or pellow keyword.
  return parseKeywords(parameters, kDisk | kNoScan | kAutoVerify | kName);
}

int LogicalDiskSpare::validateCreateParams() {
  if (portList.size() != 1) throw KV_Exception(10);
  checkDrives();
  checkNameLength(name);
  // This family check runs after the drive and name checks, so their errors are reported first.
  if (controller->getFamily() == KV_FAMILY_TOLVA && autoVerify) throw KV_Exception(29);
  return 1;
}

// Both migration steps throw 45, whatever the source unit.
int LogicalDiskSpare::parseMigrateParams(LogicalDisk*, std::istream&) { throw KV_Exception(45); }
int LogicalDiskSpare::validateMigrate(LogicalDisk*) { throw KV_Exception(45); }

// Never succeeds: the progress line is printed ending in "Failed." and then KV_Exception(25) is
// thrown.
int LogicalDiskSpare::flushWriteCache() {
  std::cout << "Flushing write-cache on unit /" << controller->getName() << "/" << idText << " ...Failed."
            << std::endl;
  throw KV_Exception(25);
}

// Unlike SINGLE, which returns 0, asking a spare for its stripe code throws.
int LogicalDiskSpare::getStripeCode(bool) { throw KV_Exception(25); }
bool LogicalDiskSpare::getWriteCache(bool) { throw KV_Exception(25); }
std::string LogicalDiskSpare::getWriteCacheText() { return "-"; }
void LogicalDiskSpare::showPellowPolicy() { throw KV_Exception(25); }
int LogicalDiskSpare::setPellowPolicy(const std::string&) { throw KV_Exception(25); }

int LogicalDiskSpare::verifyCommand(std::istream& words) {
  // On Tolva both start and stop are refused before any word is read; other families go through
  // the base command.
  if (controller->getFamily() == KV_FAMILY_TOLVA) throw KV_Exception(29);
  return LogicalDisk::verifyCommand(words);
}

int LogicalDiskSpare::rebuildCommand(std::istream&) { throw KV_Exception(25); }
int LogicalDiskSpare::startRebuild(bool) { throw KV_Exception(25); }
int LogicalDiskSpare::resumeRebuild() { throw KV_Exception(25); }
int LogicalDiskSpare::pauseRebuild() { throw KV_Exception(25); }
int LogicalDiskSpare::setIgnoreEcc(uint8_t) { throw KV_Exception(25); }
std::string LogicalDiskSpare::getIgnoreEccText() { return "-"; }
