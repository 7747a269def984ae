// A unit of type RAID-1: its creation keywords, validation and migration
// rules.
#pragma once

#include "units/logical_disk.h"

class LogicalDiskRaid1 : public LogicalDisk {
public:
  // A new unit to be created or migrated to, with the type's defaults.
  explicit LogicalDiskRaid1(Controller* controller);
  // An existing unit found by discovery.
  LogicalDiskRaid1(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid1() override = default;

  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
  // No stripe: code 0.
  int getStripeCode(bool cachedOnly) override;
};
