// A unit under migration: the unit being migrated (the source) and the form
// it is to take (the target). A new migration borrows its source from the
// controller's unit map for the length of the migrate command; a migrating
// unit found by discovery owns both of its parts.
#pragma once

#include <list>
#include <memory>

#include "units/logical_disk.h"

class LogicalDiskMigrator : public LogicalDisk {
public:
  // A new migration of a unit of the controller into the target, which this
  // object owns from now on.
  LogicalDiskMigrator(Controller* controller, LogicalDisk* source, std::unique_ptr<LogicalDisk> target);
  // A migrating unit found by discovery: its two subunits become the source
  // ("su" + number) and the target ("du" + number), both owned.
  LogicalDiskMigrator(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId);
  ~LogicalDiskMigrator() override = default;

  // Checks the source's state and the parameters against it, then sends the
  // migration (or, to a SINGLE target, splits the mirror); 0.
  int startMigration(std::istream& parameters);
  int splitMirror();
  // The source's drives (last first), then the drives the target adds.
  std::list<int32_t> getMigrationPorts();

  // Nothing to parse or validate: 1.
  int parseOldCreateParams(std::istream& parameters) override;
  int parseCreateParams(std::istream& parameters) override;
  int validateCreateParams() override;
  int parseMigrateParams(LogicalDisk* source, std::istream& parameters) override;
  int validateMigrate(LogicalDisk* source) override;
  std::string getStripeText() override;
  // The unit's own row, then the rows of the source and of the target.
  void printTableRow(bool withHeader) override;

  LogicalDisk* getSource() const { return source; }
  LogicalDisk* getTarget() const { return target.get(); }

private:
  LogicalDisk* source = nullptr;
  std::unique_ptr<LogicalDisk> ownedSource;
  std::unique_ptr<LogicalDisk> target;
  bool sourceBorrowed = false;
};
