/*
 * Pairs a source unit with a target unit for a migration. When a migration is being requested, the
 * source is borrowed and the target is owned. When a unit found in the migrating state is rebuilt,
 * both parts are made from its two subunits and owned here. startMigration checks the source's
 * status and the target's parameters. It then either splits a mirror or sends one migration
 * request built from both parts' ports. The creation and migration parameter methods accept
 * anything and return 1.
 */
#include "units/logical_disk_migrator.h"

#include <cstring>
#include <iostream>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

// The source is not owned here and must outlive this object. unitId is copied from the source, so
// unit-level commands such as the write-cache and auto-verify settings address the source unit.
// Redundancy follows the target.
LogicalDiskMigrator::LogicalDiskMigrator(Controller* controller, LogicalDisk* source,
                                         std::unique_ptr<LogicalDisk> target)
    : LogicalDisk(controller), source(source), target(std::move(target)), sourceBorrowed(true) {
  typeCode = KV_UNIT_MIGRATING;
  typeName = "Migrator";
  unitId = source->getObjectId();
  redundant = this->target->isRedundant();
}

// Requires exactly two subunits, where index 0 is the source and index 1 is the target. Their ids
// are built from the unit number reported for each one; for example, number 3 at index 1 becomes
// "du3". A subunit reported as type -1 or as a drive is skipped, and that part stays empty.
LogicalDiskMigrator::LogicalDiskMigrator(Controller* controller, const std::string& idText, int unitNumber,
                                         ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, KV_UNIT_MIGRATING, "Migrator", false) {
  ObjectIdList128 subunits;
  std::memset(&subunits, 0xFF, sizeof subunits);
  subunits.count = 0;
  if (kv_get_subunit_list(unitId, &subunits) != 0) throwLastError();
  if (subunits.count != 2) throw KV_Exception("I can not have more than 2 subunits for a migrator");
  for (uint32_t i = 0; i < 2; ++i) {
    const ObjectId sub = subunits.ids[i];
    int32_t type = -1;
    if (kv_get_unit_type(sub, &type) != 0) throwLastError();
    if (type == -1 || type == KV_UNIT_DRIVE) continue;
    uint8_t c = 0, s3 = 0, number = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(sub, &c, &s3, &number, &s1, &s2) != 0) throwLastError();
    const std::string partId = (i == 0 ? "su" : "du") + std::to_string(number);
    // Only the nine unit types can be the parts of a migration.
    if (type == KV_UNIT_MIGRATING || type == 64) throw KV_Exception(18);
    // A null result from the factory means the type has no unit class, and it is refused with the
    // same code 18.
    std::unique_ptr<LogicalDisk> part = LogicalDisk::makeExisting(type, controller, partId, number, sub);
    if (!part) throw KV_Exception(18);
    if (i == 0)
      ownedSource = std::move(part);
    else
      target = std::move(part);
  }
  // Stays null if the first subunit was skipped.
  source = ownedSource.get();
  // A part the controller reports as no unit stays empty; the unit then
  // takes the redundancy of what is there.
  if (target) redundant = target->isRedundant();
}

int LogicalDiskMigrator::parseOldCreateParams(std::istream&) { return 1; }
int LogicalDiskMigrator::parseCreateParams(std::istream&) { return 1; }
int LogicalDiskMigrator::validateCreateParams() { return 1; }
int LogicalDiskMigrator::parseMigrateParams(LogicalDisk*, std::istream&) { return 1; }
int LogicalDiskMigrator::validateMigrate(LogicalDisk*) { return 1; }
std::string LogicalDiskMigrator::getStripeText() { return "-"; }

// Throws code 19 unless the source is OK, verifying or verify-paused. The target then parses and
// validates its parameters against the source before anything is sent. A target of type single
// means a mirror split, which takes a separate request.
int LogicalDiskMigrator::startMigration(std::istream& parameters) {
  const std::string status = source->getStatusText();
  if (status != "OK" && status != "VERIFYING" && status != "VERIFY-PAUSED") throw KV_Exception(19);
  target->parseMigrateParams(source, parameters);
  target->validateMigrate(source);
  if (target->getUnitType() == KV_UNIT_SINGLE) return splitMirror();
  const std::list<int32_t> ports = getMigrationPorts();
  // The drive list holds 128 drives.
  if (ports.size() > 128) throw KV_Exception(10);
  ObjectIdList128 drives;
  std::memset(&drives, 0xFF, sizeof drives);
  drives.count = 0;
  const uint8_t number = static_cast<uint8_t>(controller->getNumber());
  // Each port is turned into a drive id for this controller and appended. The count rises only
  // after a successful call, so the list always holds exactly the ids made so far.
  for (int32_t port : ports) {
    if (kv_make_drive_id(number, static_cast<uint8_t>(port), &drives.ids[drives.count]) != 0) throwLastError();
    ++drives.count;
  }
  std::cout << "Sending migration message to /" << controller->getName() << "/" << source->getId() << " ... "
            << std::flush;
  // The request carries the target's type, cached stripe code, scan flag and cached
  // drives-per-subunit. On failure, "Failed." is printed before the library error is thrown.
  if (theActionLog->startMigrateUnit(source->getObjectId(), &drives, target->getUnitType(),
                                     target->getStripeCode(true), static_cast<uint8_t>(target->getScan()),
                                     target->getDrivesPerSubunit(true)) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}

// The source's ports are pushed to the front one at a time, so they come before the target's ports
// in reverse order. For example, target [5, 6] and source [1, 2] give [2, 1, 5, 6].
std::list<int32_t> LogicalDiskMigrator::getMigrationPorts() {
  std::list<int32_t> ports = target->getPorts(true);
  for (int32_t port : source->getPorts(false)) ports.push_front(port);
  return ports;
}

// The controller returns the units the split produced. Their numbers are printed after the
// source's id, with the count capped at 128 to match the list size.
int LogicalDiskMigrator::splitMirror() {
  std::cout << "Sending migration message to /" << controller->getName() << "/" << source->getId() << " ... "
            << std::flush;
  ObjectIdList128 units;
  std::memset(&units, 0xFF, sizeof units);
  units.count = 0;
  if (theActionLog->splitMirror(source->getObjectId(), static_cast<uint8_t>(target->getScan()), &units) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  std::cout << "Split or migrate " << source->getId() << " to [" << source->getId();
  const uint32_t count = units.count < 128 ? units.count : 128;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t c = 0, s3 = 0, number = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(units.ids[i], &c, &s3, &number, &s1, &s2) != 0) throwLastError();
    std::cout << ", u" << static_cast<int>(number);
  }
  std::cout << "]." << std::endl;
  // The settings the target carries apply to the unit (this object has the
  // source's id).
  setWriteCache(target->getWriteCache(true) ? 1 : 0, "quiet_no_message");
  setAutoVerify(target->getAutoVerify(true) ? 1 : 0);
  return 0;
}

// Prints the migrator's own row, with dashes where it has no value. The source's row and then the
// target's row follow, each after a blank line and without a header.
void LogicalDiskMigrator::printTableRow(bool withHeader) {
  if (withHeader) printTableHeader();
  std::string rebuild, other;
  getPercentPair(rebuild, other);
  std::cout << padText(idText, 9) << padText("Migrator", 10) << padText(getStatusText(), 15) << padText(rebuild, 8)
            << padText(other, 8) << padText("-", 6) << padText(getStripeText(), 8) << padText("-", 10) << '\n';
  // A part the controller did not report as a unit has no rows.
  std::cout << '\n';
  if (source) source->printTableRow(false);
  std::cout << '\n';
  if (target) target->printTableRow(false);
}
