// A unit of type RAID-10: its creation keywords, validation and migration
// rules.
#pragma once

#include "units/logical_disk.h"

class LogicalDiskRaid10 : public LogicalDisk {
public:
  // A new unit to be created or migrated to, with the type's defaults.
  explicit LogicalDiskRaid10(Controller* controller);
  // An existing unit found by discovery.
  LogicalDiskRaid10(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid10() override = default;

  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
};
