// A unit of type JBOD.
#pragma once

#include "logical_disk.h"

class LogicalDiskJBOD : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskJBOD(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskJBOD() override = default;
};
