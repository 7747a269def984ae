/*
 * Builds the discovered unit of type code 64, named UNKNOWN, never redundant.
 */
#include "logical_disk_dead.h"

LogicalDiskDead::LogicalDiskDead(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 64, "UNKNOWN", false) {}
