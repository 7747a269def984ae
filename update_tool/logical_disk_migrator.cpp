#include "logical_disk_migrator.h"

#include <cstring>

#include "kv_exception.h"
#include "library_error.h"

LogicalDiskMigrator::LogicalDiskMigrator(Controller* controller, const std::string& idText, int unitNumber,
                                         ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 32, "Migrator", false) {
  ObjectIdList128 subunits;
  std::memset(&subunits, 0xFF, sizeof subunits);
  subunits.count = 0;
  if (kv_get_subunit_list(unitId, &subunits) != 0) throwLastError();
  if (subunits.count != 2) throw KV_Exception("I can not have more than 2 subunits for a migrator");
  for (uint32_t i = 0; i < 2; ++i) {
    const ObjectId sub = subunits.ids[i];
    int32_t type = -1;
    if (kv_get_unit_type(sub, &type) != 0) throwLastError();
    if (type == -1 || type == 12) continue;
    uint8_t c = 0, s3 = 0, number = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(sub, &c, &s3, &number, &s1, &s2) != 0) throwLastError();
    const std::string partId = (i == 0 ? "su" : "du") + std::to_string(number);
    // Only the nine unit types can be the parts of a migration.
    if (type == 32 || type == 64) throw KV_Exception(18);
    std::unique_ptr<LogicalDisk> part = LogicalDisk::makeExisting(type, controller, partId, number, sub);
    if (!part) throw KV_Exception(18);
    (i == 0 ? source : target) = std::move(part);
  }
  // A part the controller reports as no unit stays empty; the unit then
  // takes the redundancy of what is there.
  if (target) redundant = target->isRedundant();
}
