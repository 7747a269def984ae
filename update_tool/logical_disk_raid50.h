// A unit of type RAID-50.
#pragma once

#include "logical_disk.h"

class LogicalDiskRaid50 : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskRaid50(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid50() override = default;

private:
  bool groupGiven = false;
};
