/*
 * Builds a discovered unit of type code 7, named RAID-6, redundant.
 */
#include "logical_disk_raid6.h"

LogicalDiskRaid6::LogicalDiskRaid6(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 7, "RAID-6", true) {}
