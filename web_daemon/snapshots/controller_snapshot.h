// The per-request copy of what the library reports for one controller.
// Fields that a getter did not fill keep their initial values, which the
// pages read as "not read".
#pragma once

#include <cstdint>
#include <cstring>

#include "kvapi/kvapi.h"

inline ObjectIdList128 emptyObjectIdList128() {
  ObjectIdList128 list;
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  return list;
}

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

  ControllerSnapshot() { std::memset(scheduleTasks, 0xFF, sizeof scheduleTasks); }
};
static_assert(sizeof(ScheduleSlot) * 7 == 70, "the seven schedule slots are 70 bytes");
