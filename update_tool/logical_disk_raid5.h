// A unit of type RAID-5.
#pragma once

#include "logical_disk.h"

class LogicalDiskRaid5 : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskRaid5(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid5() override = default;
};
