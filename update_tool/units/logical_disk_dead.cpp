/*
 * Stands in for a unit whose configuration cannot be used. It is built only from discovery data
 * and keeps the display fields. Each creation, migration, rebuild and ignore-ECC call throws code
 * 25, so none of these operations reaches the controller.
 */
#include "units/logical_disk_dead.h"

#include "frontend/kv_exception.h"

// Passes type code 64, the name "UNKNOWN" and false to the base. These are the values the row
// shows for this unit.
LogicalDiskDead::LogicalDiskDead(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 64, "UNKNOWN", false) {}

int LogicalDiskDead::parseOldCreateParams(std::istream&) { throw KV_Exception(25); }
int LogicalDiskDead::parseCreateParams(std::istream&) { throw KV_Exception(25); }
int LogicalDiskDead::validateCreateParams() { throw KV_Exception(25); }
int LogicalDiskDead::parseMigrateParams(LogicalDisk*, std::istream&) { throw KV_Exception(25); }
int LogicalDiskDead::validateMigrate(LogicalDisk*) { throw KV_Exception(25); }
int LogicalDiskDead::rebuildCommand(std::istream&) { throw KV_Exception(25); }
int LogicalDiskDead::setIgnoreEcc(uint8_t) { throw KV_Exception(25); }
int LogicalDiskDead::startRebuild(bool) { throw KV_Exception(25); }
int LogicalDiskDead::resumeRebuild() { throw KV_Exception(25); }
int LogicalDiskDead::pauseRebuild() { throw KV_Exception(25); }
std::string LogicalDiskDead::getStripeText() { return "-"; }
std::string LogicalDiskDead::getIgnoreEccText() { return "-"; }
int LogicalDiskDead::getStripeCode(bool) { return 0; }
