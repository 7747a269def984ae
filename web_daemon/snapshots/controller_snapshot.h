// The per-request copy of what the library reports for one controller.
// Fields that a getter did not fill keep their initial values, which the
// pages read as "not read".
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "kvapi/kvapi.h"

inline ObjectIdList128 emptyObjectIdList128() {
  ObjectIdList128 list;
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  return list;
}

// A unit list that the handler found unusable (no units or more than 32)
// carries this count and no unit records.
inline constexpr uint32_t kUnusableUnitCount = static_cast<uint32_t>(-888);

inline ObjectId noObjectId() {
  ObjectId id;
  std::memset(id.bytes, 0xFF, sizeof id.bytes);
  return id;
}

// One unit or subunit; a unit owns the records of its subunits.
struct UnitSnapshot {
  ObjectId id = noObjectId();
  uint8_t number = 255;
  char name[21] = {};
  char serial[21] = {};
  // 17 marks a status that was not read (and stays for RAID 6 units).
  uint8_t status = 17;
  uint8_t mode = 127;
  int32_t percentComplete = 0;
  uint64_t capacity = 0;
  int32_t type = -1;
  uint8_t initialized = 0;
  uint8_t taskActive = 0;
  uint8_t ignoreEcc = 0;
  uint8_t autoVerify = 0;
  uint8_t queuePolicy = 0;
  uint8_t pellowMode = 0;
  // 3 marks a recovery policy that was not read.
  uint8_t fennixPolicy = 3;
  int32_t stripeSize = 0;
  uint8_t drivePort = 255;
  ObjectIdList128 subunitList = emptyObjectIdList128();
  int32_t volumeCount = 0;
  ObjectIdList128 lunList = emptyObjectIdList128();
  // One record per entry of subunitList when the subunits were collected.
  std::unique_ptr<UnitSnapshot[]> subunits;
  // 128: no identify state available.
  uint8_t identify = 128;
  int32_t hasInoperable = 0;
  int32_t hasRecovering = 0;
  int32_t hasDegraded = 0;
  int32_t hasRebuilding = 0;
  int32_t hasVerifying = 0;
  int32_t hasInitializing = 0;
  int32_t hasMigrating = 0;
  int32_t allOk = 0;
  int32_t statusUnknown = 0;
  int32_t rebuildPercent = 0;
  int32_t rebuildActive = 0;
  int32_t taskPercent = 0;
  int32_t taskRunning = 0;
  int32_t parityCount = 0;
  int32_t redundant = 0;
};

// One drive port.
struct DriveSnapshot {
  uint8_t port = 255;
  // Bit 7 set: a drive is present; 255 is OK.
  uint8_t status = 0;
  uint64_t capacity = 0;
  char model[64] = {};
  char firmwareVersion[32] = {};
  char serial[32] = {};
  ObjectId unitId = noObjectId();
  ObjectId slotId = noObjectId();
  uint8_t identify = 0;
  uint8_t queuingSupported = 0;
  uint8_t queuingEnabled = 0;
  uint8_t linkSpeedSupported = 1;
  uint8_t linkSpeed = 1;
  int32_t drivePortCount = 0;
  int32_t connections = 0;
  uint8_t interface = 0;
  uint8_t wwn[8] = {};
  int32_t reallocatedSectors = 0;
  int32_t powerOnHours = 65535;
  int32_t temperatureC = 0;
  int32_t temperatureF = 0;
  int32_t spindleSpeed = 0;
  ObjectId phyId = noObjectId();
};

// One SAS phy.
struct PhySnapshot {
  uint8_t number = 255;
  // 1 SATA drive, 2 SAS drive, 3 and 4 enclosure, other values nothing.
  uint8_t deviceType = 0;
  // The port of the attached drive; 255 when there is none.
  uint8_t attachedPort = 255;
  ObjectId attachedId = noObjectId();
  uint8_t sasAddress[8] = {};
  uint8_t linkSpeedSupported = 2;
  // 0 no link, 1 1.5 Gbps, 2 3.0 Gbps.
  uint8_t linkSpeed = 0;
  // 0 automatic, 1 1.5 Gbps, 2 3.0 Gbps.
  uint8_t linkLimit = 0;
};

// The battery backup unit of one controller; onlineState other than 1 means
// that nothing further was read.
struct BbuSnapshot {
  int32_t onlineState = -1;
  int32_t present = 0;
  int32_t batteryPresent = 0;
  char firmwareVersion[32] = "0.00.000.000";
  char serial[32] = "00000000000000000000";
  // 8 when the module is ready.
  int32_t ready = 0;
  int32_t status = 1;
  char installDate[16] = "01-Jan-1970";
  int32_t voltageState = -1;
  int32_t temperatureState = -1;
  int32_t capacityHours = 0;
  char lastTestDate[16] = "01-Jan-1970";
};

// The cache settings of one unit.
struct UnitCacheState {
  uint8_t readCache = 0;
  uint8_t writeCache = 0;
};

struct ControllerSnapshot {
  char errorText[256] = {};
  int32_t listIndex = 255;
  uint8_t number = 255;
  uint8_t raid6Supported = 0;
  char model[64] = {};
  int32_t family = -1;
  char firmwareVersion[32] = {};
  char biosVersion[32] = {};
  char monitorVersion[32] = {};
  char driverVersion[128] = {};
  char serial[32] = {};
  char pcbVersion[32] = {};
  char pchipVersion[32] = {};
  char achipVersion[32] = {};
  uint32_t memorySize = 0;
  ObjectIdList128 unitList = emptyObjectIdList128();
  ObjectIdList128 portList = emptyObjectIdList128();
  ObjectIdList128 phyList = emptyObjectIdList128();
  int32_t rebuildRate = 3;
  int32_t verifyRate = 3;
  uint8_t multiLunPolicy = 0;
  int32_t spinupsAllowed = 128;
  int32_t staggerTime = 0;
  uint8_t exportJbodPolicy = 0;
  uint8_t disableCacheOnDegrade = 0;
  uint8_t autoRebuildPolicy = 0;
  uint8_t rebuildScheduleState = 0;
  uint8_t verifyScheduleState = 0;
  int32_t newFeaturesSupported = 0;
  uint16_t basicVerifyStart = 0;
  int32_t newFirmwareFeatures = 0;
  ScheduleSlot scheduleTasks[7];
  uint16_t selftestFlags = 0;
  uint32_t busInfo = 0;
  uint64_t carveSize = 0;
  int32_t activeDriveCount = 0;
  int32_t maxUnitCount = 32;
  int32_t portCount = 0;
  int32_t drivePortCount = 32;
  int32_t maxUnits = 32;
  int32_t maxActiveUnits = 0;
  int32_t maxDrivesPerUnit = 32;
  int32_t activeUnits = 0;
  int32_t connectionCount = 0;
  // The compatibility check of an uploaded firmware image; filled only by
  // the firmware check handler.
  FirmwareCompatibility compatibility{};

  // One record per entry of unitList, attached by the handlers that show units.
  std::unique_ptr<UnitSnapshot[]> units;
  // One record per entry of portList.
  std::unique_ptr<DriveSnapshot[]> drives;
  // One record per entry of phyList.
  std::unique_ptr<PhySnapshot[]> phys;
  // One drive list per entry of unitList.
  std::unique_ptr<ObjectIdList128[]> unitDriveLists;
  // One cache state per entry of unitList.
  std::unique_ptr<UnitCacheState[]> cacheStates;
  // The controller's battery backup unit.
  std::unique_ptr<BbuSnapshot> bbu;

  ControllerSnapshot() { std::memset(scheduleTasks, 0xFF, sizeof scheduleTasks); }
};
static_assert(sizeof(ScheduleSlot) * 7 == 70, "the seven schedule slots are 70 bytes");
