/*
 * Builds a discovered unit of type code 11, named SINGLE, without redundancy.
 */
#include "logical_disk_single.h"

LogicalDiskSingle::LogicalDiskSingle(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 11, "SINGLE", false) {
  noQueuing = false;
}
