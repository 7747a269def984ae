// A unit of type SPARE.
#pragma once

#include "logical_disk.h"

class LogicalDiskSpare : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskSpare(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskSpare() override = default;

  // A spare has no write cache: code 25.
  int flushWriteCache() override;
};
