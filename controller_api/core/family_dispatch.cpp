// The plain operations of FamilyDispatch: each one runs its row of the
// dispatch table and, for a served family, calls the family method of the
// same name with the same arguments.
#include "core/family_dispatch.h"

#include <type_traits>

namespace kv {

using namespace dispatch;

// The process-wide dispatcher that every entry point calls through. The class declares no data
// members and run is static, so the object carries no state; it gives the non-static operations a
// receiver.
FamilyDispatch& FamilyDispatch::instance() {
  // A function-local static: built on the first call, with initialisation the language makes
  // thread-safe, and destroyed at program exit; every later call returns the same object.
  static FamilyDispatch dispatcher;
  return dispatcher;
}

// An operation whose served families get the method of the same name.
#define KV_FORWARD(op, params, args)                                          \
  int FamilyDispatch::op params {                                             \
    return run<rules::op>(id, [&](auto& family) { return family.op args; }); \
  }

// Controller information.
KV_FORWARD(getControllerModel, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerSerial, (ObjectId id, char* out), (id, out))
KV_FORWARD(setControllerSerial, (ObjectId id, const char* serial), (id, serial))
KV_FORWARD(getControllerPcbVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerPchipVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerFirmwareVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerMonitorVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerAchipVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerBiosVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getControllerMemorySize, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getErrorLog, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getSecondErrorLog, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDriverVersion, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPortCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getUnitCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(commitTransactions, (ObjectId id), (id))
KV_FORWARD(getFirmwareLevel, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(getControllerFeatures, (ObjectId id, uint8_t* out), (id, out))

// Task rates and schedules.
// The older series keeps one task rate for both rebuild and verify.
#define KV_RATE(op, param, older)                                             \
  int FamilyDispatch::op(ObjectId id, param rate) {                           \
    return run<rules::op>(id, [&](auto& family) {                             \
      if constexpr (std::is_same_v<std::decay_t<decltype(family)>, TolvaFamily>) \
        return family.older(id, rate);                                        \
      else                                                                    \
        return family.op(id, rate);                                           \
    });                                                                       \
  }
KV_RATE(getRebuildRate, int32_t*, getTaskRate)
KV_RATE(setRebuildRate, const int32_t*, setTaskRate)
KV_RATE(getVerifyRate, int32_t*, getTaskRate)
KV_RATE(setVerifyRate, const int32_t*, setTaskRate)
#undef KV_RATE
KV_FORWARD(getSelftestFlags, (ObjectId id, uint16_t* out), (id, out))
KV_FORWARD(setSelftestFlags, (ObjectId id, const uint16_t* flags), (id, flags))
KV_FORWARD(getScheduleParam8, (ObjectId id, uint16_t* out), (id, out))
KV_FORWARD(getRebuildTask, (ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration),
           (id, slot, start, duration))
KV_FORWARD(setRebuildTask, (ObjectId id, uint16_t slot, uint16_t start, uint16_t duration),
           (id, slot, start, duration))
KV_FORWARD(getVerifyTask, (ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration),
           (id, slot, start, duration))
KV_FORWARD(setVerifyTask, (ObjectId id, uint16_t slot, uint16_t start, uint16_t duration),
           (id, slot, start, duration))
KV_FORWARD(getSelftestTask, (ObjectId id, uint16_t slot, uint16_t* start), (id, slot, start))
KV_FORWARD(setSelftestTask, (ObjectId id, uint16_t slot, uint16_t start), (id, slot, start))
KV_FORWARD(getScheduleTasks, (ObjectId id, ScheduleSlot* slots), (id, slots))
KV_FORWARD(setScheduleTasks, (ObjectId id, const ScheduleSlot* slots), (id, slots))
KV_FORWARD(getVerifyScheduleState, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(enableVerifySchedule, (ObjectId id), (id))
KV_FORWARD(getRebuildScheduleState, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(enableRebuildSchedule, (ObjectId id), (id))
KV_FORWARD(getBasicVerifySchedule, (ObjectId id, uint16_t* start), (id, start))
KV_FORWARD(setBasicVerifySchedule, (ObjectId id, uint16_t start), (id, start))

// A disabled schedule is stored as the state 2.
int FamilyDispatch::disableVerifySchedule(ObjectId id) {
  // KV_FORWARD cannot be used because the family method takes a second argument the entry point
  // lacks, the state 2. The id is both the deciding id that run checks and the first argument the
  // family receives.
  return run<rules::disableVerifySchedule>(id, [&](auto& family) { return family.disableVerifySchedule(id, 2); });
}
// Mirrors disableVerifySchedule for rebuild: the matching enable passes no value, so only the
// disable carries the stored state.
int FamilyDispatch::disableRebuildSchedule(ObjectId id) {
  // A family in this row's columns without a two-argument disableRebuildSchedule fails to compile
  // at the static_assert in invoke.
  return run<rules::disableRebuildSchedule>(id, [&](auto& family) { return family.disableRebuildSchedule(id, 2); });
}

// Controller settings and policies.
KV_FORWARD(getSpinupsAllowed, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setSpinupsAllowed, (ObjectId id, int32_t value), (id, value))
KV_FORWARD(getStaggerTime, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setStaggerTime, (ObjectId id, int32_t value), (id, value))
KV_FORWARD(getExtendedStaggerTime, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setExtendedStaggerTime, (ObjectId id, int32_t value), (id, value))
KV_FORWARD(getAutoRebuildPolicy, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setAutoRebuildPolicy, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getAvMode, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getLbaReordering, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setLbaReordering, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getExportJbodPolicy, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setExportJbodPolicy, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getForceDriveCacheOn, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setForceDriveCacheOn, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getMultiLunPolicy, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setMultiLunPolicy, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getLunSize, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(setLunSize, (ObjectId id, uint32_t low, uint32_t high), (id, low, high))
KV_FORWARD(getDisableCacheOnDegrade, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setDisableCacheOnDegrade, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getControllerSetting35, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setControllerSetting35, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getIgnoreFuaPolicy, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setIgnoreFuaPolicy, (ObjectId id, uint8_t value), (id, value))

// AV mode on or off alone, without the LBA-reordering step.
int FamilyDispatch::enableAvModeOnly(ObjectId id) {
  // setAvMode takes a pointer, so the constant 1 lives on this stack frame and its address is
  // passed; the lambda runs inside run, before this function returns.
  const uint8_t on = 1;
  // The rule and the family method differ in name (enableAvModeOnly against setAvMode), which is
  // why this is written out instead of using KV_FORWARD; enableAvMode, with its own logic, is a
  // separate operation.
  return run<rules::enableAvModeOnly>(id, [&](auto& family) { return family.setAvMode(id, &on); });
}
// Disabling uses its own row, disableAvMode, and the same family method with the value 0.
int FamilyDispatch::disableAvMode(ObjectId id) {
  // Passed by address for the same reason as in enableAvModeOnly.
  const uint8_t off = 0;
  // The lambda captures off and id by reference; both outlive the call, since run invokes the
  // lambda before returning.
  return run<rules::disableAvMode>(id, [&](auto& family) { return family.setAvMode(id, &off); });
}

// Single values of the drive and phy tables.
KV_FORWARD(getDriveInterface, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDrivePortCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveConnections, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveReallocatedSectors, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDrivePowerOnHours, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveTemperature, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveSpindleSpeed, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getPhyDeviceType, (ObjectId id, uint8_t* out), (id, out))

// Firmware image check, compatibility report and download.
KV_FORWARD(checkFirmwareImage, (ObjectId id, const uint8_t* image, uint32_t length), (id, image, length))
KV_FORWARD(downloadFirmware, (ObjectId id, const uint8_t* image, uint32_t length), (id, image, length))
KV_FORWARD(getFirmwareCompatibilityFromFile,
           (ObjectId id, const char* path, int32_t unused, FirmwareCompatibility* out), (id, path, unused, out))
KV_FORWARD(getFirmwareCompatibility,
           (ObjectId id, const uint8_t* image, uint32_t length, int32_t unused, FirmwareCompatibility* out),
           (id, image, length, unused, out))

#undef KV_FORWARD

}  // namespace kv
