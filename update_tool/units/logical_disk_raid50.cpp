/*
 * A RAID-50 unit: a redundant, striped type whose drives form equal groups. The group size is set
 * by a group keyword or, when none is given, chosen from the port count. Group parsing records
 * that a size was given, and validation fills in a default only when it was not. Stripe codes are
 * limited to 5, 7 or 9 on every family.
 */
#include "units/logical_disk_raid50.h"

#include "controllers/controller.h"
#include "frontend/kv_exception.h"

LogicalDiskRaid50::LogicalDiskRaid50(Controller* controller) : LogicalDisk(controller) {
  typeCode = 8;
  typeName = "RAID-50";
  redundant = true;
  stripeCode = 7;
  drivesPerSubunit = 3;
}

LogicalDiskRaid50::LogicalDiskRaid50(Controller* controller, const std::string& idText, int unitNumber, ObjectId unitId)
    : LogicalDisk(controller, idText, unitNumber, unitId, 8, "RAID-50", true) {
  // Any stripe code but 0 makes the stripe getter ask the controller, so a
  // migration from this unit keeps its stripe.
  stripeCode = 7;
}

namespace {

// The group size a count of named drives takes when no group is given.
int defaultGroupSize(int ports, int current) {
  // Port counts not listed keep the current size, so nine ports with the starting size 3 stay at
  // 3, while twelve ports become 4.
  switch (ports) {
    case 8: return 4;
    case 10: return 5;
    case 12: return 4;
    case 14: return 7;
    case 15: return 5;
    case 16: return 8;
    case 18: return 9;
    case 20: return 10;
    case 21: return 7;
    case 22: return 11;
    case 24: return 12;
    case 26: return 13;
    case 27: return 9;
    case 28: return 7;
    case 30: return 15;
    case 32: return 16;
    case 33: return 11;
    default: return current;
  }
}

}  // namespace

// The word's first character is skipped and the rest must equal a listed size exactly: "g4" sets
// 4, while "g04", "g2" or "g17" throw code 30, as does an empty word.
int LogicalDiskRaid50::parseGroup(const std::string& word) {
  static const char* const kSizes[] = {"3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
  const std::string size = word.empty() ? std::string() : word.substr(1);
  for (const char* allowed : kSizes) {
    if (size == allowed) {
      drivesPerSubunit = std::stoi(size);
      groupGiven = true;
      return 1;
    }
  }
  throw KV_Exception(30);
}

int LogicalDiskRaid50::getDrivesPerSubunit(bool fromParameters) { return fromParameters ? drivesPerSubunit : 3; }

int LogicalDiskRaid50::parseOldCreateParams(std::istream& parameters) {
  return parseOldWords(parameters, kStripe | kDisk | kNoScan | kGroup | kNoCache | kAutoVerify | kIgnoreEcc);
}

int LogicalDiskRaid50::parseCreateParams(std::istream& parameters) {
  return parseKeywords(parameters, kStripe | kDisk | kGroup | kNoScan | kNoCache | kAutoVerify | kIgnoreEcc |
                                       kNoQPolicy | kName | kPellow | kV0);
}

// Worked case with seven ports and a drive count of seven: 7 is odd but a multiple of 7, so the
// count test passes. No group was given and 7 is not listed, so the size stays 3, and since 7 % 3
// is not 0 the result is code 10. Twelve ports and drives pass with groups of 4, because 12 % 4 ==
// 0 and 12 >= 8.
int LogicalDiskRaid50::validateCreateParams() {
  const int n = driveCount();
  const int p = static_cast<int>(portList.size());
  if (n <= 5) throw KV_Exception(10);
  if (n % 2 != 0) {
    bool multiple = false;
    for (int odd = 3; odd <= 17; odd += 2) multiple = multiple || n % odd == 0;
    if (!multiple) throw KV_Exception(10);
  }
  if (!groupGiven) drivesPerSubunit = defaultGroupSize(p, drivesPerSubunit);
  const int group = drivesPerSubunit;
  if (group >= 3 && group <= 16 && (p % group != 0 || p < 2 * group)) throw KV_Exception(10);
  checkDrives();
  checkNameLength(name);
  if (stripeCode != 5 && stripeCode != 7 && stripeCode != 9) throw KV_Exception(27);
  return 1;
}

int LogicalDiskRaid50::parseMigrateParams(LogicalDisk* source, std::istream& parameters) {
  return parseMigrateWords(source, parameters, kDisk | kStripe | kGroup | kNoScan | kNoCache | kAutoVerify, true);
}

int LogicalDiskRaid50::validateMigrate(LogicalDisk* source) {
  const int type = source->getUnitType();
  if (type == KV_UNIT_SPARE || type == KV_UNIT_JBOD) throw KV_Exception(45);
  checkMigrationDrives(source);
  return validateCreateParams();
}
