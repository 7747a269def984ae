// FamilyDispatch: routes each library operation to the implementation of
// the controller's family, or refuses it, as the dispatch table says.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/api_error.h"
#include "core/dispatch_rule.h"
#include "core/object_id.h"
#include "families/nessa_family.h"
#include "families/tolva_family.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace dispatch {

// One named constant per row of the table.
namespace rules {
// Each table row becomes an inline constexpr Rule named after its operation, with the operation's
// spelling as a string. With static storage, the object can be the reference template argument in
// run<rules::op>, so each row is fixed at compile time.
#define KV_DISPATCH_ROW(op, shape, kind, decider) inline constexpr Rule op{#op, shape, kind, decider};
#include "core/family_dispatch_table.h"
#undef KV_DISPATCH_ROW
}  // namespace rules

// Every row, for code that walks the table.
inline constexpr Rule kDispatchTable[] = {
#define KV_DISPATCH_ROW(op, shape, kind, decider) rules::op,
#include "core/family_dispatch_table.h"
#undef KV_DISPATCH_ROW
};

// The deciding ids of the rows whose deciding id is not the id argument.
// A batch operation's list decides by its first entry, whatever its count.
template <typename List>
ObjectId firstListEntry(const List& list) {
  // Works for any list type that has an ids array; the entry is returned by value.
  return list.ids[0];
}
// Unit creation and import decide by the first drive's controller.
inline ObjectId firstDriveAsController(const ObjectIdList128& drives) {
  // The copy keeps every byte of the first drive's id except the kind byte, which becomes
  // KV_KIND_CONTROLLER; the list's count is not consulted.
  ObjectId id = drives.ids[0];
  id.bytes[0] = KV_KIND_CONTROLLER;
  // Returned by value; the caller's list is left as it was.
  return id;
}

// The class behind each implementation column. A column whose class is not
// built has no specialisation, so a row that names it does not compile.
template <Impl K>
struct ImplClass {
  // The primary template covers every other Impl value, including Untouched and Refused, which run
  // never passes to invoke; it has no type member, so invoke asserts built before naming type.
  static constexpr bool built = false;
};
template <>
struct ImplClass<Impl::Tolva> {
  // Each column maps to one family class, and invoke calls that class's static instance(), so
  // every class named here must offer one.
  static constexpr bool built = true;
  using type = TolvaFamily;
};
template <>
struct ImplClass<Impl::Nessa> {
  // Tolva, Nessa, Vantor, Yelva and Latest are distinct Impl values even where the class names
  // share a prefix, so a row picks one class per controller family through shape.column.
  static constexpr bool built = true;
  using type = NessaFamily;
};
template <>
struct ImplClass<Impl::Vantor> {
  static constexpr bool built = true;
  using type = NessaFamilyVantor;
};
template <>
struct ImplClass<Impl::Yelva> {
  static constexpr bool built = true;
  using type = NessaFamilyYelva;
};
template <>
struct ImplClass<Impl::Latest> {
  static constexpr bool built = true;
  using type = NessaFamilyLatest;
};

}  // namespace dispatch

// API codes of the dispatcher's own refusals.
constexpr int32_t kApiFeatureNotSupported = 2;
// Reported by run when the id's controller byte fails hasValidSlot, before the family is looked
// up.
constexpr int32_t kApiInvalidControllerId = 8;

// Every operation is a non-static member reached through instance(), while the routing itself
// lives in the static run; the class holds no data.
class FamilyDispatch {
public:
  // Returns the function-local static object that all entry points use.
  static FamilyDispatch& instance();

  // Plain dispatch of one operation by its rule: kind check, controller
  // byte check, family look-up, then the column's implementation (the call
  // gets the family object), a refusal with API code 2, or -1 with the
  // last-error record untouched.
  template <const dispatch::Rule& R, typename Call>
  static int run(ObjectId decidingId, Call&& call);

  // ---- controller information ----
  int getControllerModel(ObjectId id, char* out64);
  // Get and set of the serial are separate rows of the table, so a family can be served for one
  // and refused for the other.
  int getControllerSerial(ObjectId id, char* out32);
  int setControllerSerial(ObjectId id, const char* serial32);
  int getControllerPcbVersion(ObjectId id, char* out32);
  int getControllerPchipVersion(ObjectId id, char* out32);
  int getControllerFirmwareVersion(ObjectId id, char* out32);
  int getControllerMonitorVersion(ObjectId id, char* out32);
  int getControllerAchipVersion(ObjectId id, char* out32);
  int getControllerBiosVersion(ObjectId id, char* out32);
  int getControllerMemorySize(ObjectId id, int32_t* out);
  int getErrorLog(ObjectId id, uint8_t* out32768);
  // The two error-log readers are separate rows, so their families are chosen independently.
  int getSecondErrorLog(ObjectId id, uint8_t* out32768);
  int getDriverVersion(ObjectId id, uint8_t* out128);
  int getPortCount(ObjectId id, int32_t* out);
  int getDriveCount(ObjectId id, int32_t* out);
  int getUnitCount(ObjectId id, int32_t* out);
  // Takes no output; like the other plain forwards, its result is the family method's int or the
  // dispatcher's own refusal.
  int commitTransactions(ObjectId id);
  int getFirmwareLevel(ObjectId id, uint32_t* out);
  int getControllerFeatures(ObjectId id, uint8_t* out8);

  // ---- task rates and schedules ----
  int getRebuildRate(ObjectId id, int32_t* rate);
  int setRebuildRate(ObjectId id, const int32_t* rate);
  int getVerifyRate(ObjectId id, int32_t* rate);
  int setVerifyRate(ObjectId id, const int32_t* rate);
  // Selftest flags are read and written through one uint16_t pointer each; no value is checked
  // here.
  int getSelftestFlags(ObjectId id, uint16_t* out);
  int setSelftestFlags(ObjectId id, const uint16_t* flags);
  int getScheduleParam8(ObjectId id, uint16_t* out);
  // slot, start and duration are handed to the family unchanged; the dispatcher checks only the
  // id.
  int getRebuildTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
  int setRebuildTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
  int getVerifyTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
  int setVerifyTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
  int getSelftestTask(ObjectId id, uint16_t slot, uint16_t* start);
  int setSelftestTask(ObjectId id, uint16_t slot, uint16_t start);
  // The array is passed as a bare pointer; the dispatcher neither counts nor copies its entries.
  int getScheduleTasks(ObjectId id, ScheduleSlot* slots7);
  int setScheduleTasks(ObjectId id, const ScheduleSlot* slots7);
  int getVerifyScheduleState(ObjectId id, uint8_t* out);
  int enableVerifySchedule(ObjectId id);
  // Written apart from KV_FORWARD: the family receives the state 2 as a second argument, while
  // enableVerifySchedule passes the id alone.
  int disableVerifySchedule(ObjectId id);
  int getRebuildScheduleState(ObjectId id, uint8_t* out);
  int enableRebuildSchedule(ObjectId id);
  int disableRebuildSchedule(ObjectId id);
  int getBasicVerifySchedule(ObjectId id, uint16_t* start);
  int setBasicVerifySchedule(ObjectId id, uint16_t start);

  // ---- controller settings and policies ----
  int getSpinupsAllowed(ObjectId id, int32_t* out);
  int setSpinupsAllowed(ObjectId id, int32_t value);
  int getStaggerTime(ObjectId id, int32_t* out);
  int setStaggerTime(ObjectId id, int32_t value);
  int getExtendedStaggerTime(ObjectId id, int32_t* out);
  int setExtendedStaggerTime(ObjectId id, int32_t value);
  int getAutoRebuildPolicy(ObjectId id, uint8_t* out);
  int setAutoRebuildPolicy(ObjectId id, uint8_t value);
  int getAvMode(ObjectId id, uint8_t* out);
  // Sets AV mode through the family's setAvMode with the value 1; enableAvMode, declared among the
  // operations with logic of their own, is a different operation.
  int enableAvModeOnly(ObjectId id);
  int disableAvMode(ObjectId id);
  int getLbaReordering(ObjectId id, uint8_t* out);
  int setLbaReordering(ObjectId id, uint8_t value);
  int getExportJbodPolicy(ObjectId id, uint8_t* out);
  int setExportJbodPolicy(ObjectId id, uint8_t value);
  int getForceDriveCacheOn(ObjectId id, uint8_t* out);
  int setForceDriveCacheOn(ObjectId id, uint8_t value);
  int getMultiLunPolicy(ObjectId id, uint8_t* out);
  int setMultiLunPolicy(ObjectId id, uint8_t value);
  int getLunSize(ObjectId id, uint32_t* out2);
  // The LUN size is set as two 32-bit halves, low then high, and read through a uint32_t pointer.
  int setLunSize(ObjectId id, uint32_t low, uint32_t high);
  int getDisableCacheOnDegrade(ObjectId id, uint8_t* out);
  int setDisableCacheOnDegrade(ObjectId id, uint8_t value);
  int getControllerSetting35(ObjectId id, uint8_t* out);
  int setControllerSetting35(ObjectId id, uint8_t value);
  int getIgnoreFuaPolicy(ObjectId id, uint8_t* out);
  int setIgnoreFuaPolicy(ObjectId id, uint8_t value);

  // ---- single values of the drive and phy tables ----
  int getDriveInterface(ObjectId id, uint8_t* out);
  int getDrivePortCount(ObjectId id, int32_t* out);
  int getDriveConnections(ObjectId id, int32_t* out);
  int getDriveReallocatedSectors(ObjectId id, int32_t* out);
  int getDrivePowerOnHours(ObjectId id, int32_t* out);
  int getDriveTemperature(ObjectId id, int32_t* out);
  int getDriveSpindleSpeed(ObjectId id, int32_t* out);
  int getPhyDeviceType(ObjectId id, uint8_t* out);

  // ---- firmware image check, compatibility report and download ----
  int checkFirmwareImage(ObjectId id, const uint8_t* image, uint32_t length);
  int downloadFirmware(ObjectId id, const uint8_t* image, uint32_t length);
  int getFirmwareCompatibilityFromFile(ObjectId id, const char* path, int32_t unused, FirmwareCompatibility* out);
  // The image check, the download and both compatibility reports are plain forwards; image and
  // length reach the family unchanged.
  int getFirmwareCompatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t unused,
                               FirmwareCompatibility* out);

  // ---- events and posted events ----
  int getFirstEvent(ObjectId id, EventRecord* out);
  int getNextEvent(ObjectId id, uint32_t sequence, EventRecord* out);
  int getLastEvent(ObjectId id, EventRecord* out);
  int getPreviousEvent(ObjectId id, uint32_t sequence, EventRecord* out);
  int postEvent(ObjectId id, const PostedEventRecord* event);

  // ---- battery backup unit ----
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
  int sendBbuTestRequest(ObjectId id);
  int startBbuTest(ObjectId id);
  int enableBbu(ObjectId id);
  int disableBbu(ObjectId id);
  int sendBbuCommand(ObjectId id);

  // ---- performance monitor, port statistics and event capture ----
  int getPerfMonitorState(ObjectId id, uint8_t* out);
  // The performance-monitor entry points call this with 1 to enable and 0 to disable.
  int setPerfMonitorState(ObjectId id, uint8_t value);
  int getPerfMonitorInfo(ObjectId id, PerfMonitorInfo* out);
  int getPerfMonitorSettings(ObjectId id, uint8_t* out20);
  int setPerfMonitorSettings(ObjectId id, const uint8_t* settings20);
  int getPortRunningAverage(ObjectId id, PortPerfStats* out);
  // The OnDisk readers are chosen by kv_get_port_running_average and its siblings when the source
  // argument is 1; source 0 picks the plain readers.
  int getPortRunningAverageOnDisk(ObjectId id, PortPerfStats* out);
  int getPortHistogram(ObjectId id, uint32_t* out38);
  int getPortHistogramOnDisk(ObjectId id, uint32_t* out38);
  int getPortLongCommands(ObjectId id, PortLongCommand* out);
  int getPortLongCommandsOnDisk(ObjectId id, PortLongCommand* out);
  int getPortInstantStats(ObjectId id, PortPerfStats* out);
  int clearPortStats(ObjectId id, int32_t type, int32_t location);
  int getPortStatCounters(ObjectId id, uint32_t* out7);
  // The public entry point converts its int32_t size to this uint32_t before the call.
  int setEventCaptureSize(ObjectId id, uint32_t size);
  int clearEventCaptureSize(ObjectId id);
  int getEventCaptureSize(ObjectId id, int32_t* enabled, int32_t* size);
  int getEventCaptureCounts(ObjectId id, int32_t* count3, int32_t* count4);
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

  // ---- later generations ----
  int getDriveLinkSpeedSupported(ObjectId id, uint8_t* out);
  int getDriveLinkSpeed(ObjectId id, uint8_t* out);
  int getDriveQueuingSupported(ObjectId id, uint8_t* out);
  int getDriveQueuingEnabled(ObjectId id, uint8_t* out);
  int getUnitPellowSetting1(ObjectId id, uint8_t* out);
  int setUnitPellowSetting1(ObjectId id, uint8_t value);
  int getUnitPellowSetting2(ObjectId id, uint8_t* out);
  int setUnitPellowSetting2(ObjectId id, uint8_t value);
  int getUnitPellowSetting3(ObjectId id, uint8_t* out);
  int setUnitPellowSetting3(ObjectId id, uint8_t value);
  int getControllerIoCount(ObjectId id, uint16_t* out);
  int getPortIoCounts(ObjectId id, uint16_t* out256);
  int getIoCounts(ObjectId id, uint8_t* out514);
  int getControllerBusInfo(ObjectId id, uint8_t* out4);
  // kv_send_drive_scsi_command_ex checks the lengths, the direction and the CDB allow-list before
  // calling this.
  int sendDriveScsiCommand(ObjectId id, uint8_t flags, uint8_t direction, const uint8_t* cdb, int32_t cdbLength,
                           uint8_t* status, uint8_t* sense, int32_t senseSize, uint8_t* data, int32_t dataLength,
                           int32_t timeoutSeconds);
  int getPhyList(ObjectId id, ObjectIdList128* out);
  int getDrivePhy(ObjectId id, ObjectId* out);
  int getPhyInfo(ObjectId id, ObjectId* out);
  int getSataEnclLinkLimit(ObjectId id, uint8_t* out);
  int setSataEnclLinkLimit(ObjectId id, uint8_t value);
  int getSasEnclLinkLimit(ObjectId id, uint8_t* out);
  int setSasEnclLinkLimit(ObjectId id, uint8_t value);
  int getDriveKindSettingA(ObjectId id, uint8_t kind, uint32_t* out);
  int setDriveKindSettingA(ObjectId id, uint8_t kind, uint32_t value);
  int getDriveKindSettingB(ObjectId id, uint8_t kind, uint32_t* out);
  int setDriveKindSettingB(ObjectId id, uint8_t kind, uint32_t value);
  int getControllerPhyCount(ObjectId id, int32_t* out);
  int getDriveWwn(ObjectId id, uint8_t* out8);
  int getPhySasAddress(ObjectId id, uint8_t* out8);
  int getPhyLinkSpeedSupported(ObjectId id, uint8_t* out);
  int getPhyLinkSpeed(ObjectId id, uint8_t* out);
  int getPhyLinkLimit(ObjectId id, uint8_t* out);
  int setPhyLinkLimit(ObjectId id, uint8_t value);
  int sendItemCommand(ObjectId id, uint32_t value);
  // 1 when every drive of the unit supports command queuing (also for a
  // unit without drives), else 0.
  int getUnitQueuingSupport(ObjectId id, int32_t* out);
  // Served by the Vantor generation from firmware level 36 on.
  int getUnitFennixPolicy(ObjectId id, uint8_t* out);
  int setUnitFennixPolicy(ObjectId id, uint8_t value);
  int getUnitFennixOption(ObjectId id, uint8_t* out);
  int setUnitFennixOption(ObjectId id, uint8_t value);

  // ---- operations only the older series has ----
  int pauseRebuild(ObjectId id);
  int resumeRebuild(ObjectId id);
  int startMediaScan(ObjectId id);
  int stopMediaScan(ObjectId id);

  // ---- operations with logic of their own ----
  int getControllerFamily(ObjectId id, int32_t* out);
  int supportsNewFirmwareFeatures(ObjectId id, int32_t* out);
  int getMaxUnitCount(ObjectId id, int32_t* out);
  int getMaxActiveUnitCount(ObjectId id, int32_t* out);
  int getMaxDrivesPerUnit(ObjectId id, int32_t* out);
  int getAutoDetect(ObjectId id, uint32_t unused1, uint32_t unused2, uint8_t* out);
  // Distinct from enableAvModeOnly, which calls the family's setAvMode with 1 and nothing else.
  int enableAvMode(ObjectId id);

  // ---- units, drives and ports (family_dispatch_units.cpp) ----
  int getUnitList(ObjectId id, ObjectIdList128* out);
  int getUnitWriteCache(ObjectId id, uint8_t* out);
  int getUnitMode(ObjectId id, uint8_t* out);
  int getUnitStatus(ObjectId id, uint8_t* out);
  int getUnitPercentComplete(ObjectId id, int32_t* out);
  int getUnitType(ObjectId id, int32_t* out);
  int getUnitCapacity(ObjectId id, uint64_t* out);
  int getSubunitList(ObjectId id, ObjectIdList128* out);
  int getSubunitCount(ObjectId id, int32_t* out);
  int getDriveList(ObjectId id, ObjectIdList128* out);
  int getDriveStatus(ObjectId id, uint8_t* out);
  int getDriveCapacity(ObjectId id, uint64_t* out);
  int getDriveModel(ObjectId id, char* out64);
  int getDriveSerial(ObjectId id, char* out32);
  int getDriveFirmwareVersion(ObjectId id, char* out32);
  // kv_send_ata_command_ex passes its flags as the second argument and the protocol from its
  // tables as the third; the forms without a timeout pass 0 as timeoutSeconds.
  int ataPassThrough(ObjectId id, uint8_t protocol, uint16_t request, uint16_t* features, uint16_t* sectorCount,
                     uint16_t* lbaLow, uint16_t* lbaMid, uint16_t* lbaHigh, uint8_t* device, uint8_t* command,
                     void* data, int32_t timeoutSeconds);
  int getDriveSmartData(ObjectId id, uint8_t* out512);
  int getDriveIdentifyData(ObjectId id, uint8_t* out512);
  int getPortList(ObjectId id, ObjectIdList128* out);
  int deleteUnit(ObjectId id, uint8_t notify);
  int exportUnit(ObjectId id, uint8_t notify);
  // stop is 0 to start a verify and 1 to stop it, as the two verify entry points pass.
  int verifyUnit(ObjectId id, uint8_t stop);
  int flushUnitCache(ObjectId id);
  int enableUnitWriteCache(ObjectId id);
  int disableUnitWriteCache(ObjectId id);
  int addDrive(ObjectId id, ObjectId* out);
  int removeDrive(ObjectId id);
  int getUnitStripeSize(ObjectId id, int32_t* out);
  int getDriveUnit(ObjectId id, ObjectId* out);
  int getUnitDriveList(ObjectId id, ObjectIdList128* out);
  int rescanController(ObjectId id, uint8_t notify, ObjectIdList128* units, ObjectIdList128* drives);
  int getUnitCache(ObjectId id, uint8_t* out);
  int getUnitVolumeCount(ObjectId id, int32_t* out);
  int getUnitQueuePolicy(ObjectId id, uint8_t* out);
  // The queuing entry points pass 1 to enable and 0 to disable.
  int setUnitQueuePolicy(ObjectId id, uint8_t value);
  int migrateUnit(ObjectId id, const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                  int32_t drivesPerSubunit);
  int splitMirror(ObjectId id, uint8_t notify, ObjectIdList128* out);
  int getUnitInitStatus(ObjectId id, uint8_t* out);
  int getUnitTaskActive(ObjectId id, uint8_t* out);
  int getUnitIgnoreEcc(ObjectId id, uint8_t* out);
  int setUnitIgnoreEcc(ObjectId id, uint8_t value);
  int getUnitAutoVerify(ObjectId id, uint8_t* out);
  int setUnitAutoVerify(ObjectId id, uint8_t value);
  int getUnitName(ObjectId id, char* out21);
  int setUnitName(ObjectId id, const char* name21);
  int getUnitSerial(ObjectId id, char* out21);
  int checkUnitExists(ObjectId id);
  int getActiveDriveCount(ObjectId id, int32_t* out);
  int getTotalConnectionCount(ObjectId id, int32_t* out);
  // on is 1 or 0 from the enable and disable auto-detect entry points.
  int setAutoDetect(ObjectId id, const ObjectIdList128* drives, uint8_t on);
  // The list arrives by value; kv_get_drive_status_batch has already checked that size covers its
  // count and that out is not null.
  int getDriveStatusBatch(ObjectIdList128 drives, uint8_t* out, uint32_t size);
  int getUnitParityList(ObjectId id, ObjectIdList128* out);
  int getUnitParityCount(ObjectId id, int32_t* out);
  int getDriveFlags(ObjectId id, uint8_t* out);
  int sendFirmwareCommand(ObjectId id, uint8_t unused, uint8_t* packet1024, void* data, uint32_t length);
  int enableUnitCache(ObjectId id);
  int disableUnitCache(ObjectId id);
  int getRaid6MemberList(ObjectId id, ObjectIdList128* out);
  int getMemberDrive(ObjectId id, ObjectId* out);
  int getUnitLunList(ObjectId id, ObjectIdList128* out);
  int getLunCapacity(ObjectId id, uint64_t* out);
  int getLunAttribute(ObjectId id, uint8_t* out);
  int getUnitLunCount(ObjectId id, uint8_t* out);
  // Composite unit operations.
  int createUnit(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify, ObjectId* unitId,
                 int32_t drivesPerSubunit);
  // Same as createUnit plus one volume whose size comes as two 32-bit halves; drivesPerSubunit is
  // 0 from the plain entry point.
  int createUnitWithVolume(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                           ObjectId* unitId, int32_t drivesPerSubunit, uint32_t sizeLow, uint32_t sizeHigh);
  // sizes holds count uint64_t volume sizes, passed on as given.
  int createUnitWithVolumes(const ObjectIdList128* drives, int32_t type, int32_t stripe, uint8_t notify,
                            ObjectId* unitId, int32_t drivesPerSubunit, const uint64_t* sizes, int32_t count);
  int importUnit(const ObjectIdList128* drives, uint8_t notify, ObjectIdList128* out);
  int removeUnit(ObjectId id, uint8_t notify);
  // drives and ignoreEcc come from kv_rebuild_unit unchanged.
  int rebuildUnit(ObjectId id, const ObjectIdList128* drives, uint8_t ignoreEcc);

  // ---- enclosure services (family_dispatch_enclosures.cpp) ----
  int getEnclosureProtocol(ObjectId id, uint8_t* protocol);
  int setEnclosureProtocol(ObjectId id, const uint8_t* protocol);
  int getEnclosureConfigBlock(ObjectId id, uint8_t* block1024);
  int setEnclosureConfigBlock(ObjectId id, const uint8_t* block1024);
  int getEnclosureList(ObjectId id, ObjectIdList16* out);
  int getEnclosureCount(ObjectId id, int32_t* out);
  int getAllEnclosureList(ObjectIdList16* out);
  int getAllEnclosureCount(int32_t* out);
  int resolveElementId(ObjectId* id);
  int sendScsiCommand(ObjectId id, uint8_t* cdb16, void* data, uint32_t dataLength, uint8_t lun);
  int sendEnclosureScsiCommand(ObjectId id, const uint8_t* cdb, int32_t cdbLength, uint8_t* status, uint8_t* sense,
                               int32_t senseSize, void* data, int32_t dataLength, uint32_t reserved, uint8_t lun);
  int getEnclosureLogicalId(ObjectId id, uint8_t* out8);
  int getEnclosureSerial(ObjectId id, char* out128);
  int getEnclosureVendor(ObjectId id, char* out9);
  int getEnclosureProduct(ObjectId id, char* out17);
  int getEnclosureRevision(ObjectId id, char* out5);
  int getEnclosureHelpText(ObjectId id, char* buffer, int32_t* size);
  // Identify of a port through its drive slot, and of a unit through its drives' ports.
  int getPortIdentify(ObjectId id, uint8_t* out);
  int setPortIdentify(ObjectId id, uint8_t value);
  int getUnitIdentify(ObjectId id, uint8_t* out);
  int setUnitIdentify(ObjectId id, uint8_t value);
  int getDriveSlot(ObjectId id, ObjectId* out);
  int getSlotDrive(ObjectId id, ObjectId* out);
  // Like getDriveStatusBatch, the batch readers take their list by value together with the size of
  // each output buffer.
  int getFanStatusBatch(ObjectIdList16 list, uint8_t* out, uint32_t size);
  int getFanSpeedBatch(ObjectIdList16 list, uint8_t* codes, uint32_t codesSize, int32_t* rpm, uint32_t rpmSize);
  int getFanIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size);
  int getSlotStatusBatch(ObjectIdList128 list, uint32_t* out, uint32_t size);
  int getSlotIdentifyBatch(ObjectIdList128 list, uint8_t* out, uint32_t size);
  int getTempSensorStatusBatch(ObjectIdList32 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize);
  int getTemperatureBatch(ObjectIdList32 list, int32_t* out, uint32_t size);
  int getTempSensorIdentifyBatch(ObjectIdList32 list, uint8_t* out, uint32_t size);
  int getPowerSupplyStatusBatch(ObjectIdList16 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize);
  int getPowerSupplyIdentifyBatch(ObjectIdList16 list, uint8_t* out, uint32_t size);
  int setEnclosureIdentify(ObjectId id, uint8_t value);
  int setFanIdentify(ObjectId id, uint8_t value);
  int setPowerSupplyIdentify(ObjectId id, uint8_t value);
  int setTempSensorIdentify(ObjectId id, uint8_t value);
  int setSlotIdentify(ObjectId id, uint8_t value);
  int setFanSpeed(ObjectId id, uint8_t value);
  int setFanPower(ObjectId id, uint8_t value);
  int setPowerSupplyPower(ObjectId id, uint8_t value);
  int setAlarmState(ObjectId id, uint8_t value);
  int setDoorLock(ObjectId id, uint8_t value);
  int getElementIdentifySupport(ObjectId id, uint32_t* out);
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

private:
  // Does no checks of its own; run has done the kind and slot checks before calling it.
  template <const dispatch::Rule& R, dispatch::Impl K, typename Call>
  static int invoke(Call& call);
};

// Defined in the header so that every file calling run can instantiate it for its own rules.
template <const dispatch::Rule& R, dispatch::Impl K, typename Call>
int FamilyDispatch::invoke(Call& call) {
  // A compile-time branch in a template: when R.shape.uses(K) is false, the else branch with its
  // static_asserts and instance() call is discarded, so a family class needs the method only for
  // rows whose shape uses its column.
  if constexpr (!R.shape.uses(K)) {
    return -1;  // never reached: the family's column does not name K
  } else {
    static_assert(dispatch::ImplClass<K>::built, "a dispatch row names a family implementation that is not built");
    using Family = typename dispatch::ImplClass<K>::type;
    // The caller's generic lambda is instantiated with Family& here; if the family method is
    // missing or its result does not convert to int, this assertion gives a readable message.
    static_assert(std::is_invocable_r_v<int, Call&, Family&>,
                  "a dispatch row names a family class that lacks the operation");
    // Family::instance() supplies the family object; the lambda's int result goes back to run and
    // from there to the entry point unchanged.
    return call(Family::instance());
  }
}

// call is taken by forwarding reference but used as an lvalue, so a lambda passed as a temporary
// is not moved; it lives until run returns.
template <const dispatch::Rule& R, typename Call>
int FamilyDispatch::run(ObjectId id, Call&& call) {
  using dispatch::Impl;
  // The kind check comes first and reports the row's own code: an id of a kind the row does not
  // accept fails with R.kind.apiCode even when its controller byte is also out of range.
  if (!R.kind.accepts(kindOf(id))) return ApiError::failApi(R.kind.apiCode);
  // The controller byte indexes the family cache: outside the 16 slots it
  // names no controller at all.
  if (!hasValidSlot(id)) return ApiError::failApi(kApiInvalidControllerId);
  // getFamily gives the controller's family and the row's shape maps it to one Impl value; the
  // switch turns that runtime value into a compile-time K for invoke.
  switch (R.shape.column(OsLayer::getFamily(id))) {
    case Impl::Untouched:
      // Unlike Refused, no failApi call is made here, so code that reads the last error after this
      // -1 sees the record of an earlier call.
      return -1;
    case Impl::Refused:
      // Refused reports code 2, the same code the statistics entry points use for an unsupported
      // source.
      return ApiError::failApi(kApiFeatureNotSupported);
    case Impl::Tolva:
      // Each case names its K as a constant, so per rule invoke is instantiated for the five
      // implementation values and no others.
      return invoke<R, Impl::Tolva>(call);
    case Impl::Nessa:
      return invoke<R, Impl::Nessa>(call);
    case Impl::Vantor:
      return invoke<R, Impl::Vantor>(call);
    case Impl::Yelva:
      return invoke<R, Impl::Yelva>(call);
    case Impl::Latest:
      return invoke<R, Impl::Latest>(call);
  }
  // Reached only if column returns an Impl value that no case names; it also gives every path of
  // the function a return value.
  return -1;
}

}  // namespace kv
