// A unit of type SINGLE: its creation keywords, validation and migration
// rules.
#pragma once

#include "units/logical_disk.h"

class LogicalDiskSingle : public LogicalDisk {
public:
  // A new unit to be created or migrated to, with the type's defaults.
  explicit LogicalDiskSingle(Controller* controller);
  // An existing unit found by discovery.
  LogicalDiskSingle(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskSingle() override = default;

  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
  // No stripe: code 0.
  int getStripeCode(bool cachedOnly) override;
  // No redundancy to rebuild or to keep over ECC errors: code 25.
  int rebuildCommand(std::istream& words) override;
  int startRebuild(bool ignoreEccErrors) override;
  int resumeRebuild() override;
  int pauseRebuild() override;
  int setIgnoreEcc(uint8_t on) override;
  std::string getIgnoreEccText() override;
};
