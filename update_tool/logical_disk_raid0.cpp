/*
 * Builds a discovered unit of type code 0, named RAID-0, without redundancy.
 */
#include "logical_disk_raid0.h"

LogicalDiskRaid0::LogicalDiskRaid0(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 0, "RAID-0", false) {}
