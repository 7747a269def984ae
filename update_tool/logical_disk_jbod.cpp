/*
 * Builds a discovered unit of type code 15, named JBOD, without redundancy.
 */
#include "logical_disk_jbod.h"

LogicalDiskJBOD::LogicalDiskJBOD(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 15, "JBOD", false) {
  noQueuing = false;
}
