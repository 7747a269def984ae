// A unit of type UNKNOWN.
#pragma once

#include "logical_disk.h"

class LogicalDiskDead : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskDead(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskDead() override = default;
};
