// A unit under migration: its source and target layouts as two parts.
#pragma once

#include <memory>

#include "logical_disk.h"

class LogicalDiskMigrator : public LogicalDisk {
public:
  // A migrating unit found by discovery: its two subunits become the source
  // ("su" + number) and the target ("du" + number), both owned.
  LogicalDiskMigrator(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskMigrator() override = default;

  LogicalDisk* getSource() const { return source.get(); }
  LogicalDisk* getTarget() const { return target.get(); }

private:
  std::unique_ptr<LogicalDisk> source;
  std::unique_ptr<LogicalDisk> target;
  bool sourceBorrowed = false;
};
