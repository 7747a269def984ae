// A unit of type SINGLE.
#pragma once

#include "logical_disk.h"

class LogicalDiskSingle : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskSingle(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskSingle() override = default;
};
