// A unit of type RAID-50: its creation keywords, validation and migration
// rules.
#pragma once

#include "units/logical_disk.h"

class LogicalDiskRaid50 : public LogicalDisk {
public:
  // A new unit to be created or migrated to, with the type's defaults.
  explicit LogicalDiskRaid50(Controller* controller);
  // An existing unit found by discovery.
  LogicalDiskRaid50(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskRaid50() override = default;

  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
  // The group size: from the parameters, or 3.
  int getDrivesPerSubunit(bool fromParameters) override;
  // "g<size>", 3 to 16; code 30 for anything else.
  int parseGroup(const std::string& word);

protected:
  int parseGroupWord(const std::string& word) override { return parseGroup(word); }

private:
  bool groupGiven = false;
};
