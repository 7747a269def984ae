// The newer family's command core: the command packet, parameter read and
// write, and the driver lock; the family classes carry the operations.
#pragma once

#include <cstdint>
#include <cstring>

#include "kvapi/kvapi.h"

namespace kv {

class LinuxOsLayer;
struct UnitConfiguration;
struct UnitDescriptor;
struct LunConfiguration;
struct VolumeDescriptor;
struct Raid6ParityStates;

// The 1024-byte firmware command packet; bytes 0-127 are the reply area.
struct NessaCommandPacket {
  uint8_t raw[1024];

  NessaCommandPacket() { std::memset(raw, 0, sizeof raw); }
  uint8_t& opcode() { return raw[128]; }
  uint8_t& sizeWords() { return raw[129]; }
  uint8_t& unit() { return raw[131]; }
  uint8_t status() const { return raw[132]; }
  void setCount(uint16_t count) {
    raw[134] = static_cast<uint8_t>(count & 0xFF);
    raw[135] = static_cast<uint8_t>(count >> 8);
  }
  uint16_t errorCode() const { return static_cast<uint16_t>(raw[22] | (raw[23] << 8)); }
};
static_assert(sizeof(NessaCommandPacket) == 1024, "NessaCommandPacket is 1024 bytes");

// Header of the parameter block; the value follows at offset 8.
struct NessaParamHeader {
  uint16_t table;  // with bit 15 set
  uint16_t parameter;
  uint16_t size;
  uint16_t reserved;
};
static_assert(sizeof(NessaParamHeader) == 8, "parameter block header is 8 bytes");

enum NessaOpcode : uint8_t {
  kOpParamRead = 0x52,
  kOpParamWrite = 0x53,
  kOpFirmwareChunk = 0x56,
};

// The lock time-out of read-modify-write sequences.
constexpr uint32_t kLockTimeout = 5000;

class NessaFamily {
public:
  // Works over the given driver layer, or over the process-wide one when null.
  explicit NessaFamily(LinuxOsLayer* layer = nullptr) : layer_(layer) {}

  static NessaFamily& instance();

  int getParam(ObjectId id, void* out, uint32_t outSize, uint16_t table, uint16_t parameter, uint16_t size);
  // Writes size bytes of the data; a size larger than the data given is refused.
  int setParam(ObjectId id, const void* data, uint32_t dataLength, uint16_t table, uint16_t parameter,
               uint16_t size);
  int sglEntryWords();
  int lockController(ObjectId id, uint32_t timeout);
  int unlockController(ObjectId id);

  // ---- Firmware image check, compatibility and download (nessa_family_firmware.cpp) ----
  // Prints the diagnostic findings on standard output; 0 whatever they are.
  int checkFirmwareImage(ObjectId id, const uint8_t* image, uint32_t length);
  // Checks the image's length, magic and architecture, then sends it in
  // chunks under the driver lock; one full retry after a checksum error.
  int downloadFirmware(ObjectId id, const uint8_t* image, uint32_t length);
  int getFirmwareCompatibilityFromFile(ObjectId id, const char* path, int32_t unused, FirmwareCompatibility* out);
  int getFirmwareCompatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t unused,
                               FirmwareCompatibility* out);
  int readDriverCompatibility(ObjectId id, uint8_t* out128);
  int checkImageArchitecture(ObjectId id, uint32_t imageArchitecture);
  int downloadFirmwareOnce(ObjectId id, const uint8_t* image, uint32_t length);

  // Architecture id (controller table 0x402, parameter 14) to family code.
  static ControllerFamily familyOfArchitecture(uint32_t architecture);

  // ---- Controller information, settings and schedules ----
  // Texts are trimmed and come back zero-filled to the output's size (32 or 64).
  int getControllerMonitorVersion(ObjectId id, char* out32);
  int getControllerFirmwareVersion(ObjectId id, char* out32);
  int getControllerBiosVersion(ObjectId id, char* out32);
  int getControllerPcbVersion(ObjectId id, char* out32);
  int getControllerAchipVersion(ObjectId id, char* out32);
  int getControllerPchipVersion(ObjectId id, char* out32);
  int getControllerModel(ObjectId id, char* out64);
  int getControllerSerial(ObjectId id, char* out32);
  int setControllerSerial(ObjectId id, const char* serial32);
  int getControllerMemorySize(ObjectId id, int32_t* out);
  int getFirmwareLevel(ObjectId id, uint32_t* out);
  int getControllerFeatures(ObjectId id, uint8_t* out8);

  int getPortCount(ObjectId id, int32_t* out);
  int getDriveCount(ObjectId id, int32_t* out);
  int getUnitCount(ObjectId id, int32_t* out);
  int getSpinupsAllowed(ObjectId id, int32_t* out);
  int setSpinupsAllowed(ObjectId id, int32_t value);
  int getStaggerTime(ObjectId id, int32_t* out);
  int setStaggerTime(ObjectId id, int32_t value);
  int getExtendedStaggerTime(ObjectId id, int32_t* out);
  int setExtendedStaggerTime(ObjectId id, int32_t value);
  int getAvMode(ObjectId id, uint8_t* out);
  int setAvMode(ObjectId id, const uint8_t* value);
  int getLbaReordering(ObjectId id, uint8_t* out);
  int setLbaReordering(ObjectId id, uint8_t value);
  int getExportJbodPolicy(ObjectId id, uint8_t* out);
  int setExportJbodPolicy(ObjectId id, uint8_t value);
  int getDisableCacheOnDegrade(ObjectId id, uint8_t* out);
  int setDisableCacheOnDegrade(ObjectId id, uint8_t value);
  int getIgnoreFuaPolicy(ObjectId id, uint8_t* out);
  int setIgnoreFuaPolicy(ObjectId id, uint8_t value);
  int getForceDriveCacheOn(ObjectId id, uint8_t* out);
  int setForceDriveCacheOn(ObjectId id, uint8_t value);
  int getMultiLunPolicy(ObjectId id, uint8_t* out);
  int setMultiLunPolicy(ObjectId id, uint8_t value);
  int getAutoRebuildPolicy(ObjectId id, uint8_t* out);
  int setAutoRebuildPolicy(ObjectId id, uint8_t value);
  int getControllerSetting35(ObjectId id, uint8_t* out);
  int setControllerSetting35(ObjectId id, uint8_t value);
  // The carve size as two u32, low word first.
  int getLunSize(ObjectId id, uint32_t* out2);
  int setLunSize(ObjectId id, uint32_t low, uint32_t high);
  // Both logs fill a 32768-byte buffer; the size the controller reports is
  // bounded by that buffer.
  int getErrorLog(ObjectId id, uint8_t* out32768);
  int getSecondErrorLog(ObjectId id, uint8_t* out32768);
  int getDriverVersion(ObjectId id, uint8_t* out128);
  int commitTransactions(ObjectId id);

  // Background task rates 1 (slowest) to 5 (fastest).
  int getRebuildRate(ObjectId id, int32_t* rate);
  int setRebuildRate(ObjectId id, const int32_t* rate);
  int getVerifyRate(ObjectId id, int32_t* rate);
  int setVerifyRate(ObjectId id, const int32_t* rate);
  int getRebuildScheduleState(ObjectId id, uint8_t* out);
  int enableRebuildSchedule(ObjectId id);
  int disableRebuildSchedule(ObjectId id, uint8_t value);
  int getVerifyScheduleState(ObjectId id, uint8_t* out);
  int enableVerifySchedule(ObjectId id);
  int disableVerifySchedule(ObjectId id, uint8_t value);
  int getScheduleParam8(ObjectId id, uint16_t* out);
  int getSelftestFlags(ObjectId id, uint16_t* out);
  int setSelftestFlags(ObjectId id, const uint16_t* flags);
  int getBasicVerifySchedule(ObjectId id, uint16_t* start);
  int setBasicVerifySchedule(ObjectId id, int32_t start);
  // Slot operations: slot 0 to 6; any other slot is refused before a request.
  int getSelftestTask(ObjectId id, uint16_t slot, uint16_t* start);
  int setSelftestTask(ObjectId id, uint16_t slot, uint16_t start);
  int getRebuildTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
  int setRebuildTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
  int getVerifyTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
  int setVerifyTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
  int getScheduleTasks(ObjectId id, ScheduleSlot* slots7);
  // Writes all seven slots under the driver lock.
  int setScheduleTasks(ObjectId id, const ScheduleSlot* slots7);

  // Single values of the drive table (port in id byte 2) and the phy table.
  int getDriveReallocatedSectors(ObjectId id, int32_t* out);
  int getDrivePowerOnHours(ObjectId id, int32_t* out);
  int getDriveTemperature(ObjectId id, int32_t* out);
  int getDriveInterface(ObjectId id, uint8_t* out);
  int getDrivePortCount(ObjectId id, int32_t* out);
  int getDriveConnections(ObjectId id, int32_t* out);
  int getDriveParam30(ObjectId id, int32_t* out);
  int getDriveParam31(ObjectId id, int32_t* out);
  int getDriveSpindleSpeed(ObjectId id, int32_t* out);
  int getPhyDeviceType(ObjectId id, uint8_t* out);

  // ---- Units, drives and ports (nessa_family_units.cpp, nessa_family_unit_create.cpp,
  // nessa_family_drives.cpp) ----
  // Unit presence byte of the unit number; 0 when absent, 32 or above, or unreadable.
  int isUnitPresent(ObjectId id, uint8_t unitNumber);
  int readUnitConfiguration(ObjectId id, UnitConfiguration* out);
  int findUnitDescriptor(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out);
  int findUnitDescriptorPair(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out,
                             const UnitDescriptor** next);
  int findDriveMemberId(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out, ObjectId* memberId);
  int findParityDescriptor(ObjectId id, UnitConfiguration* block, const UnitDescriptor** out);
  int findParityEntry(ObjectId id, const UnitDescriptor* start, const UnitDescriptor* end,
                      const UnitDescriptor** out);
  int checkUnitExists(ObjectId id);
  int subunitExists(ObjectId id, uint8_t index);
  int parityEntryExists(ObjectId id, uint8_t number);
  int locateDescriptor(ObjectId id, uint8_t index, UnitConfiguration* block, const UnitDescriptor** out);
  int getUnitType(ObjectId id, int32_t* out);
  int getUnitStatus(ObjectId id, uint8_t* out);
  int getUnitPercentComplete(ObjectId id, int32_t* out);
  int getRaid6ParityStates(ObjectId id, Raid6ParityStates* out);
  int buildSingleDriveConfig(ObjectId id, const ObjectIdList128* drives, int32_t type, ObjectId* unitId);
  int buildUnitConfig(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe, ObjectId* unitId,
                      uint8_t migrate, const uint64_t* sizes, int32_t volumeCount);
  int buildNestedUnitConfig(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe,
                            ObjectId* unitId, int32_t drivesPerSubunit, uint8_t migrate, const uint64_t* sizes,
                            int32_t volumeCount);

  int getUnitList(ObjectId id, ObjectIdList128* out);
  int getUnitCache(ObjectId id, uint8_t* out);
  int getUnitWriteCache(ObjectId id, uint8_t* out);
  int getUnitMode(ObjectId id, uint8_t* out);
  int getUnitCapacity(ObjectId id, uint64_t* out);
  int getUnitVolumeCount(ObjectId id, int32_t* out);
  int getUnitLunCount(ObjectId id, uint8_t* out);
  int getUnitQueuePolicy(ObjectId id, uint8_t* out);
  int setUnitQueuePolicy(ObjectId id, uint8_t value);
  int getUnitAutoVerify(ObjectId id, uint8_t* out);
  int setUnitAutoVerify(ObjectId id, uint8_t value);
  int getUnitIgnoreEcc(ObjectId id, uint8_t* out);
  int setUnitIgnoreEcc(ObjectId id, uint8_t value);
  int getUnitName(ObjectId id, char* out21);
  int setUnitName(ObjectId id, const char* name21);
  int getUnitSerial(ObjectId id, char* out21);
  int getSubunitList(ObjectId id, ObjectIdList128* out);
  int getSubunitCount(ObjectId id, int32_t* out);
  int getUnitParityList(ObjectId id, ObjectIdList128* out);
  int getUnitParityCount(ObjectId id, int32_t* out);
  int getRaid6MemberList(ObjectId id, ObjectIdList128* out);
  int makeParityId(ObjectId id, uint8_t number, ObjectId* out);
  int getMemberDrive(ObjectId id, ObjectId* out);
  int readLunConfiguration(ObjectId id, LunConfiguration* out);
  int findLunEntry(ObjectId id, LunConfiguration* block, const VolumeDescriptor** out);
  int getUnitLunList(ObjectId id, ObjectIdList128* out);
  int getLunCapacity(ObjectId id, uint64_t* out);
  int getLunAttribute(ObjectId id, uint8_t* out);
  int makeLunId(ObjectId id, uint8_t number, ObjectId* out);
  int getUnitStripeSize(ObjectId id, int32_t* out);
  int getUnitDriveList(ObjectId id, ObjectIdList128* out);
  int getUnitInitStatus(ObjectId id, uint8_t* out);
  int getUnitTaskActive(ObjectId id, uint8_t* out);
  int getActiveDriveCount(ObjectId id, int32_t* out);
  int getTotalConnectionCount(ObjectId id, int32_t* out);

  int createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify, ObjectId* unitId,
                 int32_t drivesPerSubunit, uint8_t migrate, const uint64_t* sizes, int32_t volumeCount);
  int importUnit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* out);
  int deleteUnit(ObjectId id, uint8_t notify, uint8_t mode);
  int migrateUnit(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                  int32_t drivesPerSubunit);
  int mirrorSingleUnit(ObjectId id, const ObjectIdList128* drives);
  int splitMirror(ObjectId id, uint8_t notify, ObjectIdList128* out);
  int verifyUnit(ObjectId id, uint8_t stop);
  int rebuildUnit(ObjectId id, const ObjectIdList128* drives);
  int flushUnitCache(ObjectId id);
  int enableUnitCache(ObjectId id);
  int disableUnitCache(ObjectId id);
  int enableUnitWriteCache(ObjectId id);
  int disableUnitWriteCache(ObjectId id);
  int addDrive(ObjectId id, ObjectId* out);
  int removeDrive(ObjectId id);
  int setAutoDetect(ObjectId id, const ObjectIdList128* drives, uint8_t on);
  int scanPortList(const ObjectIdList128* ports);
  int rescanController(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives);
  int rescanPorts(ObjectId id);
  int sendCreateUnit(ObjectId id, const void* config, uint16_t length, ObjectId* unitId);
  int sendMigrateUnit(ObjectId id, const void* config, uint16_t length);
  int sendMirrorSingle(ObjectId id, uint8_t singleUnit, uint8_t otherUnit);
  int sendSplitMirror(ObjectId id);
  int sendRemovePort(ObjectId id, uint8_t port);
  int sendPortScan(ObjectId id, const uint8_t* mask32);
  int sendAutoDetect(ObjectId id, const uint8_t* mask32, uint8_t on);
  int sendImport(ObjectId id, const uint8_t* mask32);

  int getDriveList(ObjectId id, ObjectIdList128* out);
  int getPortList(ObjectId id, ObjectIdList128* out);
  int getDriveStatus(ObjectId id, uint8_t* out);
  int getDriveStatusBatch(ObjectIdList128 drives, uint8_t* out, uint32_t size);
  int isDrivePresent(ObjectId id, uint8_t port);
  int isDriveSlotUsed(ObjectId id, uint8_t port);
  int isPortValid(ObjectId id, uint8_t port);
  int getDriveCapacity(ObjectId id, uint64_t* out);
  int getDriveModel(ObjectId id, char* out64);
  int getDriveSerial(ObjectId id, char* out32);
  int getDriveFirmwareVersion(ObjectId id, char* out32);
  int getDriveFlags(ObjectId id, uint8_t* out);
  int getDriveUnit(ObjectId id, ObjectId* out);
  int ataPassThrough(ObjectId id, uint8_t protocol, uint16_t request, uint16_t* features, uint16_t* sectorCount,
                     uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command,
                     void* data, int32_t timeoutSeconds);
  int getDriveSmartData(ObjectId id, uint8_t* out512);
  int getDriveIdentifyData(ObjectId id, uint8_t* out512);
  int sendFirmwareCommand(ObjectId id, uint8_t unused, uint8_t* packet1024, void* data, uint32_t length);

protected:
  LinuxOsLayer& os();
  // Sends one pass-through command with the data on an open node of the id's controller.
  int passThrough(ObjectId id, NessaCommandPacket& packet, void* data, uint32_t dataLength);

private:
  int readText(ObjectId id, char* out, uint32_t outSize, uint16_t table, uint16_t parameter, uint16_t size);
  int readNarrow(ObjectId id, int32_t* out, uint16_t table, uint16_t parameter, uint16_t size);
  int writeByte(ObjectId id, uint16_t table, uint16_t parameter, uint8_t value);
  int readRate(ObjectId id, uint16_t parameter, int32_t* rate);
  int writeRate(ObjectId id, uint16_t parameter, const int32_t* rate);
  int readTask(ObjectId id, uint16_t slot, uint16_t parameter, uint16_t* start, uint16_t* duration);
  int writeTask(ObjectId id, uint16_t slot, uint16_t parameter, uint16_t start, uint16_t duration);
  int readErrorLog(ObjectId id, uint16_t parameter, uint8_t* out);
  int readDriveValue(ObjectId id, uint16_t parameter, uint16_t size, int32_t* out);

  int paramRequest(int* fd, uint8_t opcode, uint16_t table, uint16_t parameter, uint16_t size, uint8_t* block);

  LinuxOsLayer* layer_;
};

class NessaFamilyVantor : public NessaFamily {
public:
  using NessaFamily::NessaFamily;
  static NessaFamilyVantor& instance();
};

class NessaFamilyYelva : public NessaFamilyVantor {
public:
  using NessaFamilyVantor::NessaFamilyVantor;
  static NessaFamilyYelva& instance();
};

class NessaFamilyLatest : public NessaFamily {
public:
  using NessaFamily::NessaFamily;
  static NessaFamilyLatest& instance();
};

}  // namespace kv
