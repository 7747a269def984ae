// A unit whose configuration the controller cannot read (type UNKNOWN): it
// shows its row and refuses every creation, migration and rebuild operation.
#pragma once

#include "units/logical_disk.h"

class LogicalDiskDead : public LogicalDisk {
public:
  // An existing unit found by discovery.
  LogicalDiskDead(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskDead() override = default;

  // Code 25.
  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
  int rebuildCommand(std::istream& words) override;
  int setIgnoreEcc(uint8_t on) override;
  int startRebuild(bool ignoreEccErrors) override;
  int resumeRebuild() override;
  int pauseRebuild() override;
  // "-" and stripe code 0.
  std::string getStripeText() override;
  std::string getIgnoreEccText() override;
  int getStripeCode(bool cachedOnly) override;
};
