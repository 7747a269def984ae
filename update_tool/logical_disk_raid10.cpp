/*
 * Builds a discovered unit of type code 6, named RAID-10, marked redundant.
 */
#include "logical_disk_raid10.h"

LogicalDiskRaid10::LogicalDiskRaid10(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 6, "RAID-10", true) {}
