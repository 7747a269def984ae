// A unit of type RAID-0.
#pragma once

#include "logical_disk.h"

class LogicalDiskRaid0 : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskRaid0(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid0() override = default;
};
