/*
 * Handles a JBOD unit, which must be built from exactly one port. Both parameter styles accept the
 * disk, no-scan, no-cache and auto-verify options, and the keyword style also takes the queue
 * policy and a name. Migration throws code 45, and rebuild and ignore-ECC throw code 25. Verify
 * throws code 29 on the Tolva family and is otherwise left to the base class.
 */
#include "units/logical_disk_jbod.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

// Used for a unit that is being created. Stripe code and drives-per-subunit are both zero because
// a JBOD has neither.
LogicalDiskJBOD::LogicalDiskJBOD(Controller* controller) : LogicalDisk(controller) {
  typeCode = 15;
  typeName = "JBOD";
  redundant = false;
  stripeCode = 0;
  drivesPerSubunit = 0;
}

// Used for a unit found by discovery, with queuing left enabled.
LogicalDiskJBOD::LogicalDiskJBOD(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 15, "JBOD", false) {
  noQueuing = false;
}

int LogicalDiskJBOD::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kDisk | kNoScan | kNoCache | kAutoVerify);
}

int LogicalDiskJBOD::parseCreateParams(std::istream& parameters) {
  return parseKeywords(parameters, kDisk | kNoScan | kNoCache | kAutoVerify | kNoQPolicy | kName);
}

// Throws code 10 unless exactly one port was given. The drives and name are checked next. Only on
// Tolva are older-series options refused.
int LogicalDiskJBOD::validateCreateParams() {
  if (portList.size() != 1) throw KV_Exception(10);
  checkDrives();
  checkNameLength(name);
  if (controller->getFamily() == KV_FAMILY_TOLVA) refuseOlderSeriesOptions(false);
  return 1;
}

int LogicalDiskJBOD::parseMigrateParams(LogicalDisk*, std::istream&) { throw KV_Exception(45); }
int LogicalDiskJBOD::validateMigrate(LogicalDisk*) { throw KV_Exception(45); }

int LogicalDiskJBOD::getStripeCode(bool) { return 0; }

// The family check comes first, so on Tolva the words are never parsed.
int LogicalDiskJBOD::verifyCommand(std::istream& words) {
  if (controller->getFamily() == KV_FAMILY_TOLVA) throw KV_Exception(29);
  return LogicalDisk::verifyCommand(words);
}

int LogicalDiskJBOD::rebuildCommand(std::istream&) { throw KV_Exception(25); }
int LogicalDiskJBOD::startRebuild(bool) { throw KV_Exception(25); }
int LogicalDiskJBOD::resumeRebuild() { throw KV_Exception(25); }
int LogicalDiskJBOD::pauseRebuild() { throw KV_Exception(25); }
int LogicalDiskJBOD::setIgnoreEcc(uint8_t) { throw KV_Exception(25); }
std::string LogicalDiskJBOD::getIgnoreEccText() { return "-"; }
