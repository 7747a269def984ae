// A unit of type RAID-1.
#pragma once

#include "logical_disk.h"

class LogicalDiskRaid1 : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskRaid1(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid1() override = default;
};
