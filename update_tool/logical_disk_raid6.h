// A unit of type RAID-6.
#pragma once

#include "logical_disk.h"

class LogicalDiskRaid6 : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskRaid6(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid6() override = default;

private:
  int32_t parityCount = 0;
};
