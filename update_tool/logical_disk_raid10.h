// A unit of type RAID-10.
#pragma once

#include "logical_disk.h"

class LogicalDiskRaid10 : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskRaid10(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid10() override = default;
};
