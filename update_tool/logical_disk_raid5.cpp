/*
 * Builds a discovered unit of type code 5, named RAID-5, redundant.
 */
#include "logical_disk_raid5.h"

LogicalDiskRaid5::LogicalDiskRaid5(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 5, "RAID-5", true) {}
