/*
 * Builds and serves the objects of existing units. makeExisting turns a discovered type code into
 * an object of that code's unit class. The two constructors either fill in the identity of an
 * existing unit or leave a new one blank for creation. flushWriteCache runs one unit operation
 * through the action log and prints its progress line.
 */
#include "units/logical_disk.h"

#include <iostream>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/library_error.h"
#include "frontend/kv_exception.h"
#include "units/logical_disk_dead.h"
#include "units/logical_disk_jbod.h"
#include "units/logical_disk_migrator.h"
#include "units/logical_disk_raid0.h"
#include "units/logical_disk_raid1.h"
#include "units/logical_disk_raid10.h"
#include "units/logical_disk_raid5.h"
#include "units/logical_disk_raid50.h"
#include "units/logical_disk_raid6.h"
#include "units/logical_disk_single.h"
#include "units/logical_disk_spare.h"
#include "frontend/shell.h"

// The caller gets sole ownership of the object. A null result marks a code with no unit class: for
// example, 5 gives a LogicalDiskRaid5 and 3 gives null.
std::unique_ptr<LogicalDisk> LogicalDisk::makeExisting(int typeCode, Controller* controller, const std::string& idText,
                                                       int unitNumber, ObjectId unitId) {
  switch (typeCode) {
    case 0: return std::make_unique<LogicalDiskRaid0>(controller, idText, unitNumber, unitId);
    case 2: return std::make_unique<LogicalDiskRaid1>(controller, idText, unitNumber, unitId);
    case 5: return std::make_unique<LogicalDiskRaid5>(controller, idText, unitNumber, unitId);
    case 6: return std::make_unique<LogicalDiskRaid10>(controller, idText, unitNumber, unitId);
    case 7: return std::make_unique<LogicalDiskRaid6>(controller, idText, unitNumber, unitId);
    case 8: return std::make_unique<LogicalDiskRaid50>(controller, idText, unitNumber, unitId);
    case 11: return std::make_unique<LogicalDiskSingle>(controller, idText, unitNumber, unitId);
    case 13: return std::make_unique<LogicalDiskSpare>(controller, idText, unitNumber, unitId);
    case 15: return std::make_unique<LogicalDiskJBOD>(controller, idText, unitNumber, unitId);
    case 32: return std::make_unique<LogicalDiskMigrator>(controller, idText, unitNumber, unitId);
    case 64: return std::make_unique<LogicalDiskDead>(controller, idText, unitNumber, unitId);
    default: return nullptr;
  }
}

// The base leaves unit number -1, the default id text and the default unit id. createUnit fills
// these in once the controller reports the new unit.
LogicalDisk::LogicalDisk(Controller* controller) : controller(controller) {}

LogicalDisk::LogicalDisk(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId,
                         int typeCode, const std::string& typeName, bool redundant)
    : redundant(redundant),
      controller(controller),
      typeCode(typeCode),
      typeName(typeName),
      idText(idText),
      unitNumber(unitNumber),
      unitId(unitId) {}

int LogicalDisk::flushWriteCache() {
  std::cout << "Flushing write-cache on unit /" << controller->getName() << "/" << idText << " ..." << std::flush;
  // The progress text is flushed first so that "Failed." or "Done." ends the same line.
  // throwLastError raises the library's last error, so a return of 1 always means the flush
  // succeeded.
  if (theActionLog->flushWriteCache(unitId) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 1;
}
