/*
 * Builds a discovered unit of type code 8, named RAID-50, marked redundant.
 */
#include "logical_disk_raid50.h"

LogicalDiskRaid50::LogicalDiskRaid50(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 8, "RAID-50", true) {}
