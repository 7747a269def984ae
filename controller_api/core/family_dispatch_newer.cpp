// The FamilyDispatch operations of the newer family's events, battery
// backup unit, statistics and event capture, and of the later generations:
// each runs its row of the dispatch table and calls the family method of
// the same name with the same arguments.
#include <algorithm>
#include <type_traits>

#include "core/family_dispatch.h"

namespace kv {

using namespace dispatch;

// Expands to one FamilyDispatch member with parameter list params. The body passes id and the
// table row rules::op to run, with a generic lambda that calls the family method op with args.
// params must declare a parameter named id. Because the lambda takes auto&, every family type run
// can hand it for that row needs a method op accepting args, or the file does not compile. The
// member returns whatever run returns.
#define KV_FORWARD(op, params, args)                                          \
  int FamilyDispatch::op params {                                             \
    return run<rules::op>(id, [&](auto& family) { return family.op args; }); \
  }

// Events and posted events.
KV_FORWARD(getFirstEvent, (ObjectId id, EventRecord* out), (id, out))
KV_FORWARD(getNextEvent, (ObjectId id, uint32_t sequence, EventRecord* out), (id, sequence, out))
KV_FORWARD(getLastEvent, (ObjectId id, EventRecord* out), (id, out))
KV_FORWARD(getPreviousEvent, (ObjectId id, uint32_t sequence, EventRecord* out), (id, sequence, out))
KV_FORWARD(postEvent, (ObjectId id, const PostedEventRecord* event), (id, event))

// Battery backup unit.
KV_FORWARD(getBbuStatusWord, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(isBbuPresent, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(isBatteryPresent, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(isBbuReady, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuVoltageState, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuTemperatureState, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuStatusBit11, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuStatusBit14, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuSerial, (ObjectId id, char* out), (id, out))
KV_FORWARD(getBbuFirmwareVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getBbuBootLoaderVersion, (ObjectId id, char* out), (id, out))
KV_FORWARD(getBbuPcbRevision, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuParam7Text, (ObjectId id, char* out), (id, out))
KV_FORWARD(getBatteryInstallDate, (ObjectId id, char* out), (id, out))
KV_FORWARD(getLastCapacityTestDate, (ObjectId id, char* out), (id, out))
KV_FORWARD(getBackupCapacityHours, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuParam11, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuParam16, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuStatus, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getBbuOnlineState, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(sendBbuTestRequest, (ObjectId id), (id))
KV_FORWARD(startBbuTest, (ObjectId id), (id))
KV_FORWARD(enableBbu, (ObjectId id), (id))
KV_FORWARD(disableBbu, (ObjectId id), (id))
KV_FORWARD(sendBbuCommand, (ObjectId id), (id))

// Performance monitor, port statistics and event capture.
KV_FORWARD(getPerfMonitorState, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setPerfMonitorState, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getPerfMonitorInfo, (ObjectId id, PerfMonitorInfo* out), (id, out))
KV_FORWARD(getPerfMonitorSettings, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setPerfMonitorSettings, (ObjectId id, const uint8_t* settings), (id, settings))
KV_FORWARD(getPortRunningAverage, (ObjectId id, PortPerfStats* out), (id, out))
KV_FORWARD(getPortRunningAverageOnDisk, (ObjectId id, PortPerfStats* out), (id, out))
KV_FORWARD(getPortHistogram, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(getPortHistogramOnDisk, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(getPortLongCommands, (ObjectId id, PortLongCommand* out), (id, out))
KV_FORWARD(getPortLongCommandsOnDisk, (ObjectId id, PortLongCommand* out), (id, out))
KV_FORWARD(getPortInstantStats, (ObjectId id, PortPerfStats* out), (id, out))
KV_FORWARD(clearPortStats, (ObjectId id, int32_t type, int32_t location), (id, type, location))
KV_FORWARD(getPortStatCounters, (ObjectId id, uint32_t* out), (id, out))
KV_FORWARD(setEventCaptureSize, (ObjectId id, uint32_t size), (id, size))
KV_FORWARD(clearEventCaptureSize, (ObjectId id), (id))
KV_FORWARD(getEventCaptureSize, (ObjectId id, int32_t* enabled, int32_t* size), (id, enabled, size))
KV_FORWARD(getEventCaptureCounts, (ObjectId id, int32_t* count3, int32_t* count4), (id, count3, count4))
KV_FORWARD(readEventCapture, (ObjectId id, uint32_t offset, uint8_t* buffer, uint32_t size),
           (id, offset, buffer, size))
KV_FORWARD(getEventCaptureSetting8, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setEventCaptureSetting8, (ObjectId id, uint32_t value), (id, value))
KV_FORWARD(getEventCaptureSetting9, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(enableEventCaptureSetting9, (ObjectId id), (id))
KV_FORWARD(disableEventCaptureSetting9, (ObjectId id), (id))
KV_FORWARD(getEventCaptureSetting10, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setEventCaptureSetting10, (ObjectId id, uint32_t value), (id, value))
KV_FORWARD(getEventCaptureSetting11, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setEventCaptureSetting11, (ObjectId id, uint32_t value), (id, value))
KV_FORWARD(getEventCaptureSetting12, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(setEventCaptureSetting12, (ObjectId id, uint32_t value), (id, value))

// Later generations.
KV_FORWARD(getDriveLinkSpeedSupported, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDriveLinkSpeed, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDriveQueuingSupported, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getDriveQueuingEnabled, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getUnitPellowSetting1, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setUnitPellowSetting1, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getUnitPellowSetting2, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setUnitPellowSetting2, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getUnitPellowSetting3, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setUnitPellowSetting3, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getControllerIoCount, (ObjectId id, uint16_t* out), (id, out))
KV_FORWARD(getPortIoCounts, (ObjectId id, uint16_t* out), (id, out))
KV_FORWARD(getIoCounts, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getControllerBusInfo, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(sendDriveScsiCommand,
           (ObjectId id, uint8_t flags, uint8_t direction, const uint8_t* cdb, int32_t cdbLength, uint8_t* status,
            uint8_t* sense, int32_t senseSize, uint8_t* data, int32_t dataLength, int32_t timeoutSeconds),
           (id, flags, direction, cdb, cdbLength, status, sense, senseSize, data, dataLength, timeoutSeconds))
KV_FORWARD(getPhyList, (ObjectId id, ObjectIdList128* out), (id, out))
KV_FORWARD(getDrivePhy, (ObjectId id, ObjectId* out), (id, out))
KV_FORWARD(getPhyInfo, (ObjectId id, ObjectId* out), (id, out))
KV_FORWARD(getSataEnclLinkLimit, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setSataEnclLinkLimit, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getSasEnclLinkLimit, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setSasEnclLinkLimit, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(getDriveKindSettingA, (ObjectId id, uint8_t kind, uint32_t* out), (id, kind, out))
KV_FORWARD(setDriveKindSettingA, (ObjectId id, uint8_t kind, uint32_t value), (id, kind, value))
KV_FORWARD(getDriveKindSettingB, (ObjectId id, uint8_t kind, uint32_t* out), (id, kind, out))
KV_FORWARD(setDriveKindSettingB, (ObjectId id, uint8_t kind, uint32_t value), (id, kind, value))
KV_FORWARD(getControllerPhyCount, (ObjectId id, int32_t* out), (id, out))
KV_FORWARD(getDriveWwn, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPhySasAddress, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPhyLinkSpeedSupported, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPhyLinkSpeed, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(getPhyLinkLimit, (ObjectId id, uint8_t* out), (id, out))
KV_FORWARD(setPhyLinkLimit, (ObjectId id, uint8_t value), (id, value))
KV_FORWARD(sendItemCommand, (ObjectId id, uint32_t value), (id, value))

#undef KV_FORWARD

// The Fennix policy and option: families 6 and 8 serve them once their
// firmware is above level 35; below that they are not supported.
namespace {

// One rule serves all four Fennix operations, so they share one shape and take the family from the
// argument id. The lambda in withFennixFirmware takes NessaFamilyVantor&, so each family this row
// reaches must bind to that type.
constexpr Rule kFennix{"fennix", kShape6, kAnyKind, Decider::Argument};
// The check is strictly above this level. A controller reporting 35, or 20, gets
// kApiFeatureNotSupported and its family is not called. One reporting 36 reaches the family
// method.
constexpr uint32_t kFennixLevel = 35;

// Runs the kFennix row, and inside the chosen family reads the firmware level before calling
// call(family). A Fennix method is therefore never reached when the level could not be read or is
// too low. The level comes from NessaFamily::instance(), not from the family object that run
// passes in.
template <typename Call>
int withFennixFirmware(ObjectId id, Call&& call) {
  return FamilyDispatch::run<kFennix>(id, [&](NessaFamilyVantor& family) {
    uint32_t level = 0;
    // A failed level read returns -1 without recording an API code here, unlike the level refusal
    // below.
    if (NessaFamily::instance().getFirmwareLevel(id, &level) != 0) return -1;
    if (level <= kFennixLevel) return ApiError::failApi(kApiFeatureNotSupported);
    // The operation's own lambda is invoked only at this point, with the same family reference
    // that run supplied.
    return call(family);
  });
}

}  // namespace

// Each of these four wrappers passes its own family call. The inner lambda captures id and out, or
// value, by reference, which holds because withFennixFirmware invokes it before returning.
int FamilyDispatch::getUnitFennixPolicy(ObjectId id, uint8_t* out) {
  return withFennixFirmware(id, [&](NessaFamilyVantor& f) { return f.getUnitFennixPolicy(id, out); });
}
int FamilyDispatch::setUnitFennixPolicy(ObjectId id, uint8_t value) {
  return withFennixFirmware(id, [&](NessaFamilyVantor& f) { return f.setUnitFennixPolicy(id, value); });
}
int FamilyDispatch::getUnitFennixOption(ObjectId id, uint8_t* out) {
  return withFennixFirmware(id, [&](NessaFamilyVantor& f) { return f.getUnitFennixOption(id, out); });
}
int FamilyDispatch::setUnitFennixOption(ObjectId id, uint8_t value) {
  return withFennixFirmware(id, [&](NessaFamilyVantor& f) { return f.setUnitFennixOption(id, value); });
}

// Whether every drive of a unit supports command queuing. Family 4 does
// not answer the per-drive question, so a family-4 unit with drives fails.
namespace {
// kShape4 chooses the family columns for this composite operation. The answer itself is built from
// per-drive queries in getUnitQueuingSupport.
constexpr Rule kUnitQueuing{"getUnitQueuingSupport", kShape4, kAnyKind, Decider::Argument};
}  // namespace

// The family reference that run passes is unused. The unit's drive list and each drive's answer
// come from calls on instance(), and the result is 1 only when every checked drive reports
// support.
int FamilyDispatch::getUnitQueuingSupport(ObjectId id, int32_t* out) {
  return run<kUnitQueuing>(id, [&](NessaFamily&) {
    // Checked inside the lambda, so whatever run checks on id comes before this refusal with API
    // code 122.
    if (out == nullptr) return ApiError::failApi(122);
    ObjectIdList128 drives;
    // A failed drive-list read returns -1 before out is written.
    if (instance().getUnitDriveList(id, &drives) != 0) return -1;
    *out = 1;
    // out already holds 1 here, so a unit with a count of 0 skips the loop and reports 1. The
    // count is clamped to 128, the capacity of ids: a count of 200 checks only the first 128
    // drives.
    const uint32_t count = std::min<uint32_t>(drives.count, 128);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t supported = 0;
      // A failed per-drive query returns -1 with out still holding 1, so callers must check the
      // return before reading out.
      if (instance().getDriveQueuingSupported(drives.ids[i], &supported) != 0) return -1;
      // The first drive reporting 0 ends the scan. For drives a, b, c where b reports 0, out
      // becomes 0 and c is never queried.
      if (supported == 0) {
        *out = 0;
        return 0;
      }
    }
    // Reached only when every checked drive reported nonzero, leaving out at 1.
    return 0;
  });
}

}  // namespace kv
