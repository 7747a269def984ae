// The older series (family 3, driver "vx-xxxx"): its 512-byte command packet,
// the parameter block, the packet builders and every operation the series
// has. Each operation opens the controller's node, sends its packets through
// the driver layer's older-series request and closes the node again.
#pragma once

#include <cstdint>
#include <cstring>

#include "kvapi/kvapi.h"

struct EventRecord;

namespace kv {

class LinuxOsLayer;

// The 512-byte firmware command packet; the driver writes it back in place.
struct TolvaCommandPacket {
  uint8_t raw[512];

  TolvaCommandPacket() { std::memset(raw, 0, sizeof raw); }
  // Byte 0: scatter-gather word offset in bits 5-7, command code in bits 0-4.
  uint8_t& opcode() { return raw[0]; }
  uint8_t& sizeWords() { return raw[1]; }
  uint8_t& unit() { return raw[3]; }
  uint8_t status() const { return raw[4]; }
  void setWord16(std::size_t at, uint16_t value) {
    raw[at] = static_cast<uint8_t>(value & 0xFF);
    raw[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  uint16_t word16(std::size_t at) const { return static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8)); }
  void setWord32(std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) raw[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
};
static_assert(sizeof(TolvaCommandPacket) == 512, "TolvaCommandPacket is 512 bytes");

// Header of the older parameter block; the value follows at offset 4.
struct TolvaParamHeader {
  uint16_t table;
  uint8_t parameter;
  uint8_t size;
};
static_assert(sizeof(TolvaParamHeader) == 4, "older parameter block header is 4 bytes");

// The unit descriptor: a 12-byte header, then 12-byte member entries (types
// 0, 1, 2, 5) or, for RAID 10, ten subunit state bytes at 14 and 36-byte
// subunit records from byte 24. At most 512 bytes.
struct TolvaUnitDescriptorHeader {
  uint8_t count;        // member drives, or mirror subunits for RAID 10
  uint8_t type;         // UnitType code
  uint8_t stripe;       // StripeCode, or the drive's port for single-drive kinds
  uint8_t degraded[2];  // little-endian mask of degraded members
  uint8_t reserved[3];
  uint8_t capacity[4];  // blocks of 512 bytes, little-endian
};
static_assert(sizeof(TolvaUnitDescriptorHeader) == 12, "descriptor header is 12 bytes");

struct TolvaUnitDescriptor {
  uint8_t raw[512];
};
static_assert(sizeof(TolvaUnitDescriptor) == 512, "TolvaUnitDescriptor is at most 512 bytes");

// Older-series opcodes (the whole first packet byte).
enum TolvaOpcode : uint8_t {
  kTolvaVerify = 0x05,
  kTolvaPortScan = 0x06,
  kTolvaImport = 0x07,
  kTolvaReplaceMember = 0x09,
  kTolvaRemovePort = 0x0A,
  kTolvaFlush = 0x0E,
  kTolvaAtaNoData = 0x11,
  kTolvaUnitDelete = 0x15,
  kTolvaUnitTask = 0x17,
  kTolvaMediaScan = 0x18,
  kTolvaParamRead = 0x52,
  kTolvaParamWrite = 0x53,
  kTolvaUnitCreate = 0x54,
  kTolvaDownload = 0x56,
  kTolvaErrorLog = 0x59,
  kTolvaEventFetch = 0x5C,
  kTolvaAtaData = 0xB1,
};

// Command classes (the ioctl request number).
constexpr uint8_t kTolvaClassCommand = 0x1F;
constexpr uint8_t kTolvaClassEvent = 0x1C;

// The unit status codes of the series.
enum TolvaUnitStatus : uint8_t {
  kUnitOk = 255,
  kUnitVerifying = 251,
  kUnitInitializing = 247,
  kUnitDegraded = 239,
  kUnitRebuilding = 223,
  kUnitOther = 17,
  kUnitInoperable = 0,
};

class TolvaFamily {
public:
  // Works over the given driver layer, or over the process-wide one when null.
  explicit TolvaFamily(LinuxOsLayer* layer = nullptr) : layer_(layer) {}

  static TolvaFamily& instance();

  // ---- command core (tolva_family.cpp) ----
  int getParam(const ObjectId* id, uint16_t table, uint8_t parameter, uint8_t size, void* out, uint8_t unitByte);
  int setParam(const ObjectId* id, uint16_t table, uint8_t parameter, uint8_t size, const void* data,
               uint8_t unitByte);
  int sendDriveRemove(ObjectId id, uint8_t byte3, uint8_t byte6, uint8_t byte7);
  int sendDriveReplace(ObjectId id, uint8_t unit, uint8_t byte6, uint8_t byte7);
  int sendUnitTask(ObjectId id, uint8_t unit, uint8_t mode, uint8_t task, uint8_t argument);
  int sendPortScan(ObjectId id);
  int sendUnitDelete(ObjectId id, uint8_t mode);
  int sendUnitCreate(ObjectId id, uint32_t dataLength, const uint8_t* descriptor, uint16_t value, ObjectId* out);
  int sendUnitImport(ObjectId id, uint32_t portMask);
  int sendErrorLogRead(ObjectId id, uint8_t* out32768);
  // The unit's descriptor, or the record of it that the id's subunit path names.
  int getUnitDescriptor(ObjectId id, uint8_t* out512);

  // ---- controller information, rates, driver, events, firmware (tolva_family_info.cpp) ----
  int getControllerModel(ObjectId id, char* out64);
  int getControllerSerial(ObjectId id, char* out32);
  int setControllerSerial(ObjectId id, const char* serial);
  int getControllerPcbVersion(ObjectId id, char* out32);
  int getControllerAchipVersion(ObjectId id, char* out32);
  int getControllerPchipVersion(ObjectId id, char* out32);
  int getControllerFirmwareVersion(ObjectId id, char* out32);
  int getControllerBiosVersion(ObjectId id, char* out32);
  int getControllerMonitorVersion(ObjectId id, char* out32);
  int getControllerMemorySize(ObjectId id, int32_t* out);
  int getPortCount(ObjectId id, int32_t* out);
  int getDriveCount(ObjectId id, int32_t* out);
  int getUnitCount(ObjectId id, int32_t* out);
  // One rate 1-5 for rebuild and verify; -1 (result 0) for a pair it does not know.
  int getTaskRate(ObjectId id, int32_t* rate);
  int setTaskRate(ObjectId id, const int32_t* rate);
  int getDriverVersion(ObjectId id, uint8_t* out128);
  int getErrorLog(ObjectId id, uint8_t* out32768);
  int commitTransactions(ObjectId id);
  int checkFirmwareImage(ObjectId id, const uint8_t* image, uint32_t length);
  int downloadFirmware(ObjectId id, const uint8_t* image, uint32_t length);
  int getNextEvent(ObjectId id, EventRecord* out);
  // The dispatcher's event readers: the first and the next event are both
  // the next queued one; this series does not use the sequence number.
  int getFirstEvent(ObjectId id, EventRecord* out) { return getNextEvent(id, out); }
  int getNextEvent(ObjectId id, uint32_t, EventRecord* out) { return getNextEvent(id, out); }
  int ataPassThrough(ObjectId id, uint8_t flags, uint16_t protocol, uint16_t* features, uint16_t* sectorCount,
                     uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command,
                     void* data);
  int getDriveSmartData(ObjectId id, uint8_t* out512);
  int getDriveIdentifyData(ObjectId id, uint8_t* out512);

  // ---- unit, drive and port queries (tolva_family_units.cpp) ----
  bool unitExists(ObjectId controller, uint8_t unit);
  int getUnitList(ObjectId id, ObjectIdList128* out);
  int getUnitStateByte(ObjectId id, uint8_t* out);
  int getUnitStatus(ObjectId id, uint8_t* out);
  int getUnitMode(ObjectId id, uint8_t* out);
  int getUnitType(ObjectId id, int32_t* out);
  int getUnitCapacity(ObjectId id, uint64_t* out);
  int getUnitStripeSize(ObjectId id, int32_t* out);
  int getSubunitCount(ObjectId id, int32_t* out);
  int getSubunitList(ObjectId id, ObjectIdList128* out);
  int getUnitPercentComplete(ObjectId id, int32_t* out);
  int getUnitWriteCache(ObjectId id, uint8_t* out);
  int getUnitDriveList(ObjectId id, ObjectIdList128* out);
  int getDriveStatus(ObjectId id, uint8_t* out);
  // 1 present, 0 not, -1 when the drive summary cannot be read.
  int isDrivePresent(ObjectId controller, uint8_t port);
  int getDriveList(ObjectId id, ObjectIdList128* out);
  int getPortList(ObjectId id, ObjectIdList128* out);
  int getDriveCapacity(ObjectId id, uint64_t* out);
  int getDriveModel(ObjectId id, char* out64);
  int getDriveSerial(ObjectId id, char* out32);
  int getDriveFirmwareVersion(ObjectId id, char* out32);
  int getDriveUnit(ObjectId id, ObjectId* out);

  // ---- unit configuration and maintenance (tolva_family_config.cpp) ----
  int checkCreateType(int32_t type);
  int checkCreateDriveCount(int32_t type, uint32_t count);
  int checkCreateStripe(int32_t type, int32_t stripe);
  int createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify, ObjectId* out);
  int createRaid0Unit(const ObjectIdList128& drives, int32_t stripe, ObjectId* out);
  int createRaid1Unit(const ObjectIdList128& drives, ObjectId* out);
  int createRaid5Unit(const ObjectIdList128& drives, int32_t stripe, ObjectId* out);
  int createRaid10Unit(const ObjectIdList128& drives, int32_t stripe, ObjectId* out);
  int createSingleDriveUnit(ObjectId drive, int32_t type, ObjectId* out);
  int importUnit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* out);
  int deleteUnit(ObjectId id, uint8_t notify, uint8_t mode);
  int enableUnitWriteCache(ObjectId id);
  int disableUnitWriteCache(ObjectId id);
  int flushUnitCache(ObjectId id);
  int rebuildUnit(ObjectId id, const ObjectIdList128* drives, uint8_t ignoreEcc);
  int pauseRebuild(ObjectId id);
  int resumeRebuild(ObjectId id);
  int verifyUnit(ObjectId id, uint8_t stop);
  int startMediaScan(ObjectId id);
  int stopMediaScan(ObjectId id);
  int addDrive(ObjectId id, ObjectId* out);
  int removeDrive(ObjectId id);
  int rescanController(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives);

private:
  LinuxOsLayer& os();
  // Opens the id's controller node, sends one packet with its data under the
  // command class and closes the node (also after a failed send).
  int send(const ObjectId& id, TolvaCommandPacket& packet, void* data, uint32_t dataLength,
           uint8_t commandClass = kTolvaClassCommand);
  int readText(ObjectId id, char* out, uint32_t clear, uint16_t table, uint8_t parameter, uint8_t size);
  int readCount(ObjectId id, int32_t* out, uint16_t table, uint8_t parameter, uint8_t size);
  int readDescriptor(ObjectId unit, uint8_t* out512);
  int setWriteCache(ObjectId id, uint8_t value);
  int unitTaskControl(ObjectId id, uint8_t action);
  int mediaScan(ObjectId id, uint8_t start);
  int sendCreate(ObjectId controller, uint8_t* buffer, uint32_t bufferSize, uint16_t length, ObjectId* out);
  int notifyUnitChange(ObjectId controller, ObjectId unit, int action);

  LinuxOsLayer* layer_;
};

}  // namespace kv
