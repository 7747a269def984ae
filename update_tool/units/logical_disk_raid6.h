// A unit of type RAID-6: its creation keywords, validation and migration
// rules.
#pragma once

#include "units/logical_disk.h"

class LogicalDiskRaid6 : public LogicalDisk {
public:
  // A new unit to be created or migrated to, with the type's defaults.
  explicit LogicalDiskRaid6(Controller* controller);
  // An existing unit found by discovery.
  LogicalDiskRaid6(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid6() override = default;

  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
  // The unit's parity count, read from the controller and kept.
  int getParityCount() override;

private:
  int32_t parityCount = 2;
};
