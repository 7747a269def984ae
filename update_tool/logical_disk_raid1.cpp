/*
 * Builds a discovered unit of type code 2, named RAID-1, redundant.
 */
#include "logical_disk_raid1.h"

LogicalDiskRaid1::LogicalDiskRaid1(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 2, "RAID-1", true) {}
