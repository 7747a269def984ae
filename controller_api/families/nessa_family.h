// The newer family's command core: the command packet, parameter read and
// write, and the driver lock; the family classes carry the operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "kvapi/kvapi.h"

namespace kv {

class LinuxOsLayer;
struct UnitConfiguration;
struct UnitDescriptor;
struct LunConfiguration;
struct VolumeDescriptor;
struct Raid6ParityStates;
struct SubEnclosureInfo;
struct EnclosureRecord;
struct EnclosureRecordTable;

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
  // The LUN configuration of the unit a LUN id names, and that LUN's entry in it.
  int readLunEntry(ObjectId id, LunConfiguration* block, const VolumeDescriptor** out);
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

  // ---- Events and posted events (nessa_family_events.cpp) ----
  int getFirstEvent(ObjectId id, EventRecord* out);
  int getLastEvent(ObjectId id, EventRecord* out);
  int getNextEvent(ObjectId id, uint32_t sequence, EventRecord* out);
  int getPreviousEvent(ObjectId id, uint32_t sequence, EventRecord* out);
  int postEvent(ObjectId id, const PostedEventRecord* event);

  // ---- Battery backup unit (nessa_family_battery.cpp) ----
  int getBbuStatusWord(ObjectId id, uint32_t* out);
  int isBbuPresent(ObjectId id, int32_t* out);
  int isBatteryPresent(ObjectId id, int32_t* out);
  int isBbuReady(ObjectId id, int32_t* out);
  int getBbuVoltageState(ObjectId id, int32_t* out);
  int getBbuTemperatureState(ObjectId id, int32_t* out);
  int getBbuStatusBit11(ObjectId id, int32_t* out);
  int getBbuStatusBit14(ObjectId id, int32_t* out);
  int getBbuSerial(ObjectId id, char* out32);
  int getBbuFirmwareVersion(ObjectId id, char* out32);
  int getBbuBootLoaderVersion(ObjectId id, char* out32);
  int getBbuPcbRevision(ObjectId id, int32_t* out);
  int getBbuParam7Text(ObjectId id, char* out64);
  int getBatteryInstallDate(ObjectId id, char* out16);
  int getLastCapacityTestDate(ObjectId id, char* out16);
  int getBackupCapacityHours(ObjectId id, int32_t* out);
  int getBbuParam11(ObjectId id, int32_t* out);
  int getBbuParam16(ObjectId id, int32_t* out);
  int getBbuStatus(ObjectId id, int32_t* out);
  int getBbuOnlineState(ObjectId id, int32_t* out);
  int enableBbu(ObjectId id);
  int disableBbu(ObjectId id);
  int startBbuTest(ObjectId id);
  int sendBbuTestRequest(ObjectId id);
  int sendBbuCommand(ObjectId id);

  // ---- Performance monitor, port statistics, event capture (nessa_family_stats.cpp) ----
  int getPerfMonitorState(ObjectId id, uint8_t* out);
  int setPerfMonitorState(ObjectId id, uint8_t value);
  int getPerfMonitorInfo(ObjectId id, PerfMonitorInfo* out);
  int getPerfMonitorSettings(ObjectId id, uint8_t* out20);
  int setPerfMonitorSettings(ObjectId id, const uint8_t* settings20);
  int getPortRunningAverage(ObjectId id, PortPerfStats* out);
  int getPortRunningAverageOnDisk(ObjectId id, PortPerfStats* out);
  int getPortHistogram(ObjectId id, uint32_t* out38);
  int getPortHistogramOnDisk(ObjectId id, uint32_t* out38);
  // At most 1000 entries are written, whatever the monitor keeps.
  int getPortLongCommands(ObjectId id, PortLongCommand* out);
  int getPortLongCommandsOnDisk(ObjectId id, PortLongCommand* out);
  int getPortStatCounters(ObjectId id, uint32_t* out7);
  int getPortInstantStats(ObjectId id, PortPerfStats* out);
  int clearPortStats(ObjectId id, int32_t type, int32_t location);
  int clearPortRunningAverage(ObjectId id);
  int clearPortRunningAverageOnDisk(ObjectId id);
  int clearPortLongCommands(ObjectId id);
  int clearPortLongCommandsOnDisk(ObjectId id);
  int clearPortStatCounters(ObjectId id);
  // The statistics of n command samples (24 bytes each) with the given tick length.
  static void computeInstantStats(const uint8_t* samples, uint32_t n, uint32_t tickNs, PortPerfStats* out);

  int setEventCaptureSize(ObjectId id, uint32_t size);
  int clearEventCaptureSize(ObjectId id);
  int getEventCaptureSize(ObjectId id, int32_t* enabled, int32_t* size);
  int getEventCaptureCounts(ObjectId id, int32_t* count3, int32_t* count4);
  // Fills at most size bytes of the buffer.
  int readEventCapture(ObjectId id, uint32_t offset, uint8_t* buffer, uint32_t size);
  int getEventCaptureSetting8(ObjectId id, int32_t* out);
  int setEventCaptureSetting8(ObjectId id, uint32_t value);
  int getEventCaptureSetting9(ObjectId id, int32_t* out);
  int enableEventCaptureSetting9(ObjectId id);
  int disableEventCaptureSetting9(ObjectId id);
  int getEventCaptureSetting10(ObjectId id, int32_t* out);
  int setEventCaptureSetting10(ObjectId id, uint32_t value);
  int getEventCaptureSetting11(ObjectId id, int32_t* out);
  int setEventCaptureSetting11(ObjectId id, uint32_t value);
  int getEventCaptureSetting12(ObjectId id, int32_t* out);
  int setEventCaptureSetting12(ObjectId id, uint32_t value);

  // ---- Enclosure services (enclosure_transport.cpp, enclosure_discovery.cpp) ----
  // SCSI pass-through to a unit or enclosure; the 16-byte CDB is rewritten.
  int sendScsiCommand(ObjectId id, uint8_t* cdb16, void* data, uint32_t dataLength, uint8_t lun);
  int sendEnclosureScsiCommand(ObjectId id, const uint8_t* cdb, int32_t cdbLength, uint8_t* status, uint8_t* sense,
                               int32_t senseSize, void* data, int32_t dataLength, uint32_t reserved, uint8_t lun);
  int scsiInquiry(ObjectId id, uint8_t* data, uint32_t length, uint8_t lun);
  int inquiryVpd(ObjectId id, uint8_t page, uint16_t allocation, uint8_t* out512);
  // Both take a 2048-byte buffer and clear all of it first.
  int readBuffer(ObjectId id, uint8_t bufferId, uint8_t* data2048, uint16_t length);
  int writeBuffer(ObjectId id, uint8_t* data, uint16_t length);
  int receiveDiagnostic(ObjectId id, uint8_t page, uint8_t* data2048, uint16_t length);
  int sendDiagnostic(ObjectId id, uint8_t* data, uint16_t length);

  int getEnclosureProtocol(ObjectId id, uint8_t* protocol);
  int setEnclosureProtocol(ObjectId id, const uint8_t* protocol);
  int getEnclosureConfigBlock(ObjectId id, uint8_t* block1024);
  int setEnclosureConfigBlock(ObjectId id, const uint8_t* block1024);
  int getEnclosurePositionModes(ObjectId id, uint8_t* modes32);

  int probeEnclosure(ObjectId controllerId, uint8_t position, uint8_t protocol, uint8_t accessMode,
                     int32_t* lunCount);
  int readSesConfiguration(ObjectId id, SubEnclosureInfo* info);
  int loadEnclosureRecord(ObjectId* enclosureId, int32_t lunCount);
  int getEnclosureList(ObjectId id, ObjectIdList16* out);
  int getEnclosureCount(ObjectId id, int32_t* out);
  int resolveElementId(ObjectId* id);
  int locateSesElements(ObjectId id, uint8_t type, int32_t* firstOffset, int32_t* count);
  int countSesElements(ObjectId id, uint8_t type, int32_t* sum);
  int getSesElementStatus(ObjectId id, uint8_t type, uint8_t* element4);
  int getSesTypeDescriptors(ObjectId id, uint8_t* headers, int32_t* count);
  int getEnclosureLogicalId(ObjectId id, uint8_t* out8);
  int getEnclosureSerial(ObjectId id, char* out128);
  int getEnclosureVendor(ObjectId id, char* out9);
  int getEnclosureProduct(ObjectId id, char* out17);
  int getEnclosureRevision(ObjectId id, char* out5);
  int getEnclosureHelpText(ObjectId id, char* buffer, int32_t* size);
  // ---- Enclosure element reads (enclosure_elements.cpp) ----
  int getEnclosureStatus(ObjectId id, uint32_t* out);
  int getEnclosureIdentify(ObjectId id, uint8_t* out);
  int getFanCount(ObjectId id, int32_t* out);
  int getFanList(ObjectId id, ObjectIdList16* out);
  int getFanStatus(ObjectId id, uint8_t* out);
  int getFanSpeed(ObjectId id, uint8_t* out);
  int getFanRpm(ObjectId id, int32_t* out);
  int getFanIdentify(ObjectId id, uint8_t* out);
  int getPowerSupplyCount(ObjectId id, int32_t* out);
  int getPowerSupplyList(ObjectId id, ObjectIdList16* out);
  int getPowerSupplyStatus(ObjectId id, uint8_t* out);
  int getPowerSupplyFaultFlags(ObjectId id, uint8_t* out);
  int getPowerSupplyIdentify(ObjectId id, uint8_t* out);
  int getTempSensorCount(ObjectId id, int32_t* out);
  int getTempSensorList(ObjectId id, ObjectIdList32* out);
  int getTempSensorStatus(ObjectId id, uint8_t* out);
  int getTempSensorAlarmFlags(ObjectId id, uint8_t* out);
  int getTemperature(ObjectId id, int32_t* out);
  int getTempSensorIdentify(ObjectId id, uint8_t* out);
  int getDoorCount(ObjectId id, int32_t* out);
  int getDoorList(ObjectId id, ObjectIdList16* out);
  int getDoorStatus(ObjectId id, int32_t* out);
  int getAlarmCount(ObjectId id, int32_t* out);
  int getAlarmList(ObjectId id, ObjectIdList16* out);
  int getAlarmStatus(ObjectId id, int32_t* out);
  int getSlotCount(ObjectId id, int32_t* out);
  int getSlotList(ObjectId id, ObjectIdList128* out);
  int getSlotStatus(ObjectId id, uint32_t* out);
  int getSlotIdentify(ObjectId id, uint8_t* out);
  // The status element of an SES slot, found by the slot offset of the
  // sub-enclosure that byte 5 names.
  int readSesSlotElement(ObjectId id, uint8_t* element4);
  int getSesElementIdentify(ObjectId id, uint8_t type, uint8_t* out);

  // ---- Enclosure element settings (enclosure_controls.cpp) ----
  int setEnclosureIdentify(ObjectId id, uint8_t on);
  int setFanIdentify(ObjectId id, uint8_t on);
  int setPowerSupplyIdentify(ObjectId id, uint8_t on);
  int setTempSensorIdentify(ObjectId id, uint8_t on);
  int setDoorIdentify(ObjectId id, uint8_t on);
  int setSlotIdentify(ObjectId id, uint8_t on);
  int setFanSpeed(ObjectId id, uint8_t speed);
  int setFanPower(ObjectId id, uint8_t on);
  int setPowerSupplyPower(ObjectId id, uint8_t on);
  int setAlarmState(ObjectId id, uint8_t value);
  int setDoorLock(ObjectId id, uint8_t lock);
  int getElementIdentifySupport(ObjectId id, uint32_t* out);
  int setSesElementIdentify(ObjectId id, uint8_t type, uint8_t on);
  // Read-modify-write of one element through the control page, checked by
  // reading the page again; flags select the request bits (1, 2, 4, 8).
  int setSesElementControl(ObjectId id, uint8_t type, uint8_t flags, const uint8_t* request4);
  int setSesSlotControl(ObjectId id, const uint8_t* request4);
  int setFanSpeedSafte(ObjectId id, uint8_t speed);
  int setGlobalFlagSafte(ObjectId id, bool door, uint8_t value);
  int setSlotIdentifySafte(ObjectId id, uint8_t on);

  // ---- Batch element reads (enclosure_batch.cpp): one status page read per
  // sub-enclosure met in the list; each output gets min(size, capacity) bytes.
  int getFanStatusBatch(ObjectIdList16 list, uint8_t* out, uint32_t size);
  int getFanSpeedBatch(ObjectIdList16 list, uint8_t* codes, uint32_t codesSize, int32_t* rpm, uint32_t rpmSize);
  int getFanIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size);
  int getSlotStatusBatch(ObjectIdList128 list, uint32_t* out, uint32_t size);
  int getSlotIdentifyBatch(ObjectIdList128 list, uint8_t* out, uint32_t size);
  int getTempSensorStatusBatch(ObjectIdList32 list, uint8_t* status, uint32_t statusSize, uint8_t* flags,
                               uint32_t flagsSize);
  int getTemperatureBatch(ObjectIdList32 list, int32_t* out, uint32_t size);
  int getTempSensorIdentifyBatch(ObjectIdList32 list, uint8_t* out, uint32_t size);
  int getPowerSupplyStatusBatch(ObjectIdList16 list, uint8_t* status, uint32_t statusSize, uint8_t* flags,
                                uint32_t flagsSize);
  int getPowerSupplyIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size);

  // ---- Drive ports and enclosure slots (enclosure_slots.cpp) ----
  int getDriveSlot(ObjectId portId, ObjectId* slotId);
  int getSlotDrive(ObjectId slotId, ObjectId* portId);

  // The cached record of an enclosure or element id; null when the id's
  // controller byte or enclosure byte lies outside the table.
  EnclosureRecord* enclosureRecord(ObjectId id);

protected:
  LinuxOsLayer& os();
  // Sends one pass-through command with the data on an open node of the id's controller.
  int passThrough(ObjectId id, NessaCommandPacket& packet, void* data, uint32_t dataLength);

private:
  // The enclosure record table, made on first use and shared by copies.
  std::shared_ptr<EnclosureRecordTable> enclosures_;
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

// Operations of the Vantor generation, shared by the Yelva generation
// (nessa_family_generations.cpp).
class NessaFamilyVantor : public NessaFamily {
public:
  using NessaFamily::NessaFamily;
  static NessaFamilyVantor& instance();

  // Drive table (port in id byte 2). The link speed reads report 0 even
  // when the read fails (the caller's byte is then left as it was).
  int getDriveQueuingSupported(ObjectId id, uint8_t* out);
  int getDriveQueuingEnabled(ObjectId id, uint8_t* out);
  int getDriveLinkSpeedSupported(ObjectId id, uint8_t* out);
  int getDriveLinkSpeed(ObjectId id, uint8_t* out);
  // Unit table (unit in id byte 4).
  int getUnitParam20(ObjectId id, uint8_t* out);
  int setUnitParam20(ObjectId id, uint8_t value);
  int getUnitPellowSetting1(ObjectId id, uint8_t* out);
  int setUnitPellowSetting1(ObjectId id, uint8_t value);
  // Settings 2 and 3: 0, 1, or 2 for a stored value of 256 or more.
  int getUnitPellowSetting2(ObjectId id, uint8_t* out);
  int setUnitPellowSetting2(ObjectId id, uint8_t value);
  int getUnitPellowSetting3(ObjectId id, uint8_t* out);
  int setUnitPellowSetting3(ObjectId id, uint8_t value);
  int getUnitFennixOption(ObjectId id, uint8_t* out);
  int setUnitFennixOption(ObjectId id, uint8_t value);
  int getUnitFennixPolicy(ObjectId id, uint8_t* out);
  int setUnitFennixPolicy(ObjectId id, uint8_t value);
  // I/O counts: the controller's (u16), the 256 ports' (512 bytes), both (514 bytes).
  int getControllerIoCount(ObjectId id, uint16_t* out);
  int getPortIoCounts(ObjectId id, uint16_t* out256);
  int getIoCounts(ObjectId id, uint8_t* out514);
  int getControllerBusInfo(ObjectId id, uint8_t* out4);

private:
  int readUnitWord(ObjectId id, uint16_t parameter, uint8_t* out);
  int writeUnitWord(ObjectId id, uint16_t parameter, uint8_t value);
};

// Operations of the Yelva generation: SAS phys, enclosure link limits, the
// maxima, drive-kind settings and SCSI commands to drives.
class NessaFamilyYelva : public NessaFamilyVantor {
public:
  using NessaFamilyVantor::NessaFamilyVantor;
  static NessaFamilyYelva& instance();

  int getControllerPhyCount(ObjectId id, int32_t* out);
  int getSataEnclLinkLimit(ObjectId id, uint8_t* out);
  int setSataEnclLinkLimit(ObjectId id, uint8_t value);
  int getSasEnclLinkLimit(ObjectId id, uint8_t* out);
  int setSasEnclLinkLimit(ObjectId id, uint8_t value);
  int getMaxUnitCount(ObjectId id, int32_t* out);
  int getMaxDrivesPerUnit(ObjectId id, int32_t* out);
  int getMaxActiveUnitCount(ObjectId id, int32_t* out);
  // Kind 1 selects the first setting; A refuses kinds other than 1 and 2
  // (-1 with the record untouched), the others take any other kind as 2.
  int getDriveKindSettingA(ObjectId id, uint8_t kind, uint32_t* out);
  int setDriveKindSettingA(ObjectId id, uint8_t kind, uint32_t value);
  int getDriveKindSettingB(ObjectId id, uint8_t kind, uint32_t* out);
  int setDriveKindSettingB(ObjectId id, uint8_t kind, uint32_t value);
  // Phy table (phy in id byte 2).
  int getPhyLinkSpeedSupported(ObjectId id, uint8_t* out);
  int getPhyLinkSpeed(ObjectId id, uint8_t* out);
  int getPhyLinkLimit(ObjectId id, uint8_t* out);
  int setPhyLinkLimit(ObjectId id, uint8_t value);
  int getPhySasAddress(ObjectId id, uint8_t* out8);
  int getDriveWwn(ObjectId id, uint8_t* out8);
  int getPhyList(ObjectId id, ObjectIdList128* out);
  int getDrivePhy(ObjectId id, ObjectId* out);
  int getPhyInfo(ObjectId id, ObjectId* out);
  // 1 when the phy number is below the controller's phy count (phy 0 also
  // with a count of 0), else 0; a failed count read gives 0.
  int isPhyNumberValid(ObjectId id, uint32_t phy);
  int sendDriveScsiCommand(ObjectId id, uint8_t unused, uint8_t direction, const uint8_t* cdb, int32_t cdbLength,
                           uint8_t* status, uint8_t* sense, int32_t senseSize, uint8_t* data, int32_t dataLength,
                           int32_t timeoutSeconds);

private:
  int readPhyByte(ObjectId id, uint16_t parameter, uint8_t* out);
  int portStatusBytes(ObjectId id, uint8_t* out128);
};

// The one operation of the newest generation.
class NessaFamilyLatest : public NessaFamily {
public:
  using NessaFamily::NessaFamily;
  static NessaFamilyLatest& instance();

  // The item-47 command with the low 16 bits of the value.
  int sendItemCommand(ObjectId id, uint32_t value);
};

}  // namespace kv
