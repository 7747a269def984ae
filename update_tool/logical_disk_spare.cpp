/*
 * Builds a discovered unit of type code 13, named SPARE, without redundancy; its write-cache flush
 * always throws code 25 instead of flushing.
 */
#include "logical_disk_spare.h"

#include "kv_exception.h"

LogicalDiskSpare::LogicalDiskSpare(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 13, "SPARE", false) {
  noQueuing = false;
}

int LogicalDiskSpare::flushWriteCache() { throw KV_Exception(25); }
