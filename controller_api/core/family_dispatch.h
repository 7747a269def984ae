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
  return list.ids[0];
}
// Unit creation and import decide by the first drive's controller.
inline ObjectId firstDriveAsController(const ObjectIdList128& drives) {
  ObjectId id = drives.ids[0];
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

// The class behind each implementation column. A column whose class is not
// built has no specialisation, so a row that names it does not compile.
template <Impl K>
struct ImplClass {
  static constexpr bool built = false;
};
template <>
struct ImplClass<Impl::Tolva> {
  static constexpr bool built = true;
  using type = TolvaFamily;
};
template <>
struct ImplClass<Impl::Nessa> {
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
constexpr int32_t kApiInvalidControllerId = 8;

class FamilyDispatch {
public:
  static FamilyDispatch& instance();

  // Plain dispatch of one operation by its rule: kind check, controller
  // byte check, family look-up, then the column's implementation (the call
  // gets the family object), a refusal with API code 2, or -1 with the
  // last-error record untouched.
  template <const dispatch::Rule& R, typename Call>
  static int run(ObjectId decidingId, Call&& call);

  // ---- controller information ----
  int getControllerModel(ObjectId id, char* out64);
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
  int getSecondErrorLog(ObjectId id, uint8_t* out32768);
  int getDriverVersion(ObjectId id, uint8_t* out128);
  int getPortCount(ObjectId id, int32_t* out);
  int getDriveCount(ObjectId id, int32_t* out);
  int getUnitCount(ObjectId id, int32_t* out);
  int commitTransactions(ObjectId id);
  int getFirmwareLevel(ObjectId id, uint32_t* out);
  int getControllerFeatures(ObjectId id, uint8_t* out8);

  // ---- task rates and schedules ----
  int getRebuildRate(ObjectId id, int32_t* rate);
  int setRebuildRate(ObjectId id, const int32_t* rate);
  int getVerifyRate(ObjectId id, int32_t* rate);
  int setVerifyRate(ObjectId id, const int32_t* rate);
  int getSelftestFlags(ObjectId id, uint16_t* out);
  int setSelftestFlags(ObjectId id, const uint16_t* flags);
  int getScheduleParam8(ObjectId id, uint16_t* out);
  int getRebuildTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
  int setRebuildTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
  int getVerifyTask(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration);
  int setVerifyTask(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration);
  int getSelftestTask(ObjectId id, uint16_t slot, uint16_t* start);
  int setSelftestTask(ObjectId id, uint16_t slot, uint16_t start);
  int getScheduleTasks(ObjectId id, ScheduleSlot* slots7);
  int setScheduleTasks(ObjectId id, const ScheduleSlot* slots7);
  int getVerifyScheduleState(ObjectId id, uint8_t* out);
  int enableVerifySchedule(ObjectId id);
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
  int getFirmwareCompatibility(ObjectId id, const uint8_t* image, uint32_t length, int32_t unused,
                               FirmwareCompatibility* out);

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
  int enableAvMode(ObjectId id);

private:
  template <const dispatch::Rule& R, dispatch::Impl K, typename Call>
  static int invoke(Call& call);
};

template <const dispatch::Rule& R, dispatch::Impl K, typename Call>
int FamilyDispatch::invoke(Call& call) {
  if constexpr (!R.shape.uses(K)) {
    return -1;  // never reached: the family's column does not name K
  } else {
    static_assert(dispatch::ImplClass<K>::built, "a dispatch row names a family implementation that is not built");
    using Family = typename dispatch::ImplClass<K>::type;
    static_assert(std::is_invocable_r_v<int, Call&, Family&>,
                  "a dispatch row names a family class that lacks the operation");
    return call(Family::instance());
  }
}

template <const dispatch::Rule& R, typename Call>
int FamilyDispatch::run(ObjectId id, Call&& call) {
  using dispatch::Impl;
  if (!R.kind.accepts(kindOf(id))) return ApiError::failApi(R.kind.apiCode);
  // The controller byte indexes the family cache: outside the 16 slots it
  // names no controller at all.
  if (!hasValidSlot(id)) return ApiError::failApi(kApiInvalidControllerId);
  switch (R.shape.column(OsLayer::getFamily(id))) {
    case Impl::Untouched:
      return -1;
    case Impl::Refused:
      return ApiError::failApi(kApiFeatureNotSupported);
    case Impl::Tolva:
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
  return -1;
}

}  // namespace kv
