/*
 * Implements the SINGLE unit type on top of LogicalDisk, with type code 11 and no redundancy. The
 * create parsers hand the base parsers the set of keywords this type accepts. Validation then
 * checks the drives and name those parsers stored. Migration is allowed only from a RAID-1 unit.
 * Every rebuild and ignore-ECC entry point throws instead of reaching the base behaviour.
 */
#include "units/logical_disk_single.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

// A unit not yet on the controller: the base default constructor runs first, then the type fields
// are set here, with a stripe code and drives-per-subunit of 0.
LogicalDiskSingle::LogicalDiskSingle(Controller* controller) : LogicalDisk(controller) {
  typeCode = 11;
  typeName = "SINGLE";
  redundant = false;
  stripeCode = 0;
  drivesPerSubunit = 0;
}

LogicalDiskSingle::LogicalDiskSingle(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 11, "SINGLE", false) {
  noQueuing = false;
}

int LogicalDiskSingle::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kDisk | kNoScan | kNoCache | kAutoVerify);
}

int LogicalDiskSingle::parseCreateParams(std::istream& parameters) {
  // The new syntax also accepts the queue-policy, name, pellow and v0 keywords, which the old
  // positional syntax does not.
  return parseKeywords(parameters, kDisk | kNoScan | kNoCache | kAutoVerify | kNoQPolicy | kName | kPellow | kV0);
}

int LogicalDiskSingle::validateCreateParams() {
  // A SINGLE unit takes exactly one port, so zero or several ports throw before the drives are
  // checked.
  if (portList.size() != 1) throw KV_Exception(10);
  checkDrives();
  checkNameLength(name);
  // Reached only when every check passed, since each failure throws.
  return 1;
}

int LogicalDiskSingle::parseMigrateParams(LogicalDisk* source, std::istream& parameters) {
  // A mirror splits into single drives; no drive can be named.
  return parseMigrateWords(source, parameters, kNoScan | kNoCache | kAutoVerify, true);
}

int LogicalDiskSingle::validateMigrate(LogicalDisk* source) {
  const int type = source->getUnitType();
  // Both RAID-1 type codes, the real one and the reported one, are accepted as sources; any other
  // type throws 45.
  if (type != KV_UNIT_RAID1 && type != KV_UNIT_RAID1_REPORTED) throw KV_Exception(45);
  return checkDrives();
}

int LogicalDiskSingle::getStripeCode(bool) { return 0; }

int LogicalDiskSingle::rebuildCommand(std::istream&) { throw KV_Exception(25); }
int LogicalDiskSingle::startRebuild(bool) { throw KV_Exception(25); }
int LogicalDiskSingle::resumeRebuild() { throw KV_Exception(25); }
int LogicalDiskSingle::pauseRebuild() { throw KV_Exception(25); }
int LogicalDiskSingle::setIgnoreEcc(uint8_t) { throw KV_Exception(25); }
// Unlike the setters above, this returns "-" rather than throwing, so a caller reading the text
// always gets a value.
std::string LogicalDiskSingle::getIgnoreEccText() { return "-"; }
