// The background tasks a user starts on a unit: verify, rebuild onto new
// drives, the older series' rebuild pause and resume, and the old-syntax
// entry points of the maint command.
#include <cstring>
#include <iostream>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "frontend/shell.h"

namespace {

// Converts a non-zero library return into the last library error via throwLastError, so callers
// only ever see a status that was actually read.
uint8_t unitStatus(ObjectId unit) {
  uint8_t status = 0;
  if (kv_get_unit_status(unit, &status) != 0) throwLastError();
  return status;
}

}  // namespace

// The unit status is checked before anything is printed, so a refused verify prints no progress
// line.
int LogicalDisk::startVerify() {
  const uint8_t status = unitStatus(unitId);
  if (status == KV_STATUS_VERIFYING || status == KV_STATUS_INITIALIZING || status == KV_STATUS_INOPERABLE)
    throw KV_Exception(19);
  // A RAID-6 unit may be verified while it is degraded or rebuilding.
  if ((status == KV_STATUS_DEGRADED || status == KV_STATUS_REBUILDING) && typeCode != KV_UNIT_RAID6)
    throw KV_Exception(19);
  std::cout << "Sending start verify message to /" << controller->getName() << "/" << idText << " ... "
            << std::flush;
  // Starts at 1 so that on Tolva and lower families, where the init status is never queried, the
  // not-initialized note is never printed.
  uint8_t initialized = 1;
  if (controller->getFamily() > KV_FAMILY_TOLVA && kv_get_unit_init_status(unitId, &initialized) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  if (theActionLog->verifyUnit(unitId) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  // RAID-10 is grouped with the parity types for the initialize-before-verify note.
  const bool parity = typeCode == KV_UNIT_RAID5 || typeCode == KV_UNIT_RAID50 || typeCode == KV_UNIT_RAID6 ||
                      typeCode == KV_UNIT_RAID10;
  if (controller->getFamily() > KV_FAMILY_TOLVA && initialized == 0 && parity)
    std::cout << "Unit was not previously initialized.  Will be initialized first before verified." << std::endl;
  return 0;
}

int LogicalDisk::stopVerify() {
  // Only a unit that is verifying can be stopped; any other status throws 19.
  if (unitStatus(unitId) != KV_STATUS_VERIFYING) throw KV_Exception(19);
  if (kv_stop_verify_unit(unitId) != 0) throwLastError();
  std::cout << "Stopped verify on /" << controller->getName() << "/" << idText << std::endl;
  return 0;
}

int LogicalDisk::verifyCommand(std::istream& words) {
  std::string word;
  // A missing word and "start" both start a verify; any word other than "stop" throws 16.
  if (!(words >> word) || word == "start") return startVerify();
  if (word == "stop") return stopVerify();
  throw KV_Exception(16);
}

int LogicalDisk::startRebuild(bool ignoreEccErrors) {
  // At least one port is needed, where create of a single unit needs exactly one.
  if (portList.empty()) throw KV_Exception(10);
  checkDrives();
  ObjectIdList128 drives;
  std::string ports;
  // Fills both the drive ids sent to the action log and the port text used in the progress
  // message.
  buildDriveList(drives, &ports);
  std::cout << "Sending rebuild start request to /" << controller->getName() << "/" << idText << " on "
            << drives.count << " disk(s) [" << ports << "] ... " << std::flush;
  if (theActionLog->rebuildUnit(unitId, &drives, ignoreEccErrors ? 1 : 0) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << '\n' << std::endl;
  return 0;
}

int LogicalDisk::pauseRebuild() {
  // Pause and resume exist only on the Tolva family; any other family throws 24.
  if (controller->getFamily() != KV_FAMILY_TOLVA) throw KV_Exception(24);
  std::cout << "Sending rebuild pause request to /" << controller->getName() << "/" << idText << " ... "
            << std::flush;
  if (kv_pause_rebuild(unitId) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}

int LogicalDisk::resumeRebuild() {
  if (controller->getFamily() != KV_FAMILY_TOLVA) throw KV_Exception(24);
  std::cout << "Sending rebuild resume request to /" << controller->getName() << "/" << idText << " ... "
            << std::flush;
  if (kv_resume_rebuild(unitId) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
  return 0;
}

// The first word is either pause, resume or a port word starting with 'p'. For example, a port
// word followed by "ignoreecc" rebuilds ignoring ECC errors, and any other second word throws 16.
int LogicalDisk::rebuildCommand(std::istream& words) {
  std::string word;
  words >> word;
  if (word == "pause") return pauseRebuild();
  if (word == "resume") return resumeRebuild();
  // An empty word, as when the stream had no words, throws here.
  if (word.empty() || word[0] != 'p') throw KV_Exception(16);
  // The drives of this command only: an existing unit keeps no ports from
  // an earlier command.
  portList.clear();
  parsePortList(word);
  std::string next;
  if (words >> next) {
    if (next != "ignoreecc") throw KV_Exception(16);
    return startRebuild(true);
  }
  // Without the ignoreecc word, Tolva never ignores ECC errors. Other families use the unit's
  // current ignore-ECC setting.
  if (controller->getFamily() == KV_FAMILY_TOLVA) return startRebuild(false);
  return startRebuild(getIgnoreEcc(false));
}

// Sums the capacities of at most 128 drives and reports the unit capacity as a whole-number
// percent of that sum. For example, drives of 1000 and 1000 blocks under a 1500-block unit give
// 75.
int LogicalDisk::warnCapacityLimit(ObjectId unit, const ObjectIdList128& drives, uint32_t& percent) {
  const uint32_t count = drives.count < 128 ? drives.count : 128;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t blocks = 0;
    if (kv_get_drive_capacity(drives.ids[i], &blocks) != 0) throwLastError();
    sum += blocks;
  }
  uint64_t capacity = 0;
  if (kv_get_unit_capacity(unit, &capacity) != 0) throwLastError();
  // A zero sum is replaced by 1 to avoid dividing by zero, which makes the percent capacity times
  // 100.
  const uint64_t total = sum == 0 ? 1 : sum;
  percent = static_cast<uint32_t>(capacity * 100 / total);
  // The limit shrinks by 2048 blocks per drive: with 4 drives it is 4294967296 - 8192 =
  // 4294959104. Only Tolva warns, and the method returns 0 whenever no query throws.
  const uint64_t limit = (uint64_t{1} << 32) - uint64_t{2048} * count;
  if (controller->getFamily() == KV_FAMILY_TOLVA && sum > limit)
    std::cerr << "Warning: Total Unit Capacity is limited to 2 TB on Tolva/Ebrin controllers." << std::endl;
  return 0;
}
