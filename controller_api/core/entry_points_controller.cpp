// Public entry points of controller-level operations. Each forwards to the
// FamilyDispatch operation of the same word, sometimes with a constant in
// place of an argument; none adds a check of its own.
#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"

namespace {
// Looked up on every call; the entry points hold no state of their own.
kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }

// The same value the dispatch code records for a bad argument, so a null output gives API code 122
// whether it is rejected here or there.
constexpr int32_t kApiInvalidArgument = 122;
// Firmware levels above this one carry the newer firmware features.
constexpr uint32_t kNewFeaturesLevel = 35;
}  // namespace

extern "C" {

// The only entry point that bypasses the dispatch: the list comes straight from the OS layer, with
// no family or kind check.
int kv_get_controller_list(ObjectIdList16* list) { return kv::OsLayer::listControllers(list); }

/* ---- controller information ---- */
int kv_get_controller_family(ObjectId id, int32_t* family) { return dispatcher().getControllerFamily(id, family); }
// Text outputs carry no length, so the caller's buffer must hold whatever the serving family
// writes.
int kv_get_controller_model(ObjectId id, char* model) { return dispatcher().getControllerModel(id, model); }
int kv_get_controller_serial(ObjectId id, char* serial) { return dispatcher().getControllerSerial(id, serial); }
int kv_set_controller_serial(ObjectId id, const char* serial) { return dispatcher().setControllerSerial(id, serial); }
int kv_get_controller_pcb_version(ObjectId id, char* version) {
  return dispatcher().getControllerPcbVersion(id, version);
}
int kv_get_controller_achip_version(ObjectId id, char* version) {
  return dispatcher().getControllerAchipVersion(id, version);
}
int kv_get_controller_pchip_version(ObjectId id, char* version) {
  return dispatcher().getControllerPchipVersion(id, version);
}
int kv_get_controller_firmware_version(ObjectId id, char* version) {
  return dispatcher().getControllerFirmwareVersion(id, version);
}
int kv_get_controller_bios_version(ObjectId id, char* version) {
  return dispatcher().getControllerBiosVersion(id, version);
}
int kv_get_controller_monitor_version(ObjectId id, char* version) {
  return dispatcher().getControllerMonitorVersion(id, version);
}
int kv_get_controller_memory_size(ObjectId id, int32_t* size) { return dispatcher().getControllerMemorySize(id, size); }
int kv_get_controller_features(ObjectId id, uint8_t* features) {
  return dispatcher().getControllerFeatures(id, features);
}
int kv_get_firmware_level(ObjectId id, uint32_t* level) { return dispatcher().getFirmwareLevel(id, level); }
// The dispatch version answers 0 for every family but 6 and 8 without reading a firmware level.
// The check below instead asks the dispatch for the level whatever the family.
int kv_supports_new_firmware_features(ObjectId id, int32_t* supported) {
  return dispatcher().supportsNewFirmwareFeatures(id, supported);
}
// 1 when the controller's firmware level is above 35, else 0. The output is
// written only when the level could be read; the older series has no level
// and is refused by the dispatch.
int kv_check_new_firmware_features(ObjectId id, int32_t* out) {
  // Checked before the dispatch call, so a null output records API code 122 even for an id the
  // dispatch would reject.
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  // Starts below the threshold: if the read succeeds without writing a level, 30 > 35 is false and
  // the answer is 0. Level 36 gives 1; level 35 gives 0.
  uint32_t level = 30;
  if (dispatcher().getFirmwareLevel(id, &level) != 0) return -1;
  *out = level > kNewFeaturesLevel ? 1 : 0;
  return 0;
}
int kv_get_driver_version(ObjectId id, uint8_t* info) { return dispatcher().getDriverVersion(id, info); }
int kv_get_port_count(ObjectId id, int32_t* count) { return dispatcher().getPortCount(id, count); }
int kv_get_drive_count(ObjectId id, int32_t* count) { return dispatcher().getDriveCount(id, count); }
int kv_get_unit_count(ObjectId id, int32_t* count) { return dispatcher().getUnitCount(id, count); }
// Goes through the maxima rule: families 3, 4 and 6 answer with their port count, and family 8
// with its own maximum. Family 9 returns -1 and leaves the last-error record as it was. The two
// maxima below follow the same rule.
int kv_get_max_unit_count(ObjectId id, int32_t* count) { return dispatcher().getMaxUnitCount(id, count); }
int kv_get_max_active_unit_count(ObjectId id, int32_t* count) {
  return dispatcher().getMaxActiveUnitCount(id, count);
}
int kv_get_max_drives_per_unit(ObjectId id, int32_t* count) { return dispatcher().getMaxDrivesPerUnit(id, count); }
// An alias, with the same answer and the same errors as kv_get_max_unit_count.
int kv_get_max_units(ObjectId id, int32_t* count) { return kv_get_max_unit_count(id, count); }
// Always the port count, also on family 8, where the other maxima come from the family itself.
int kv_get_max_drives(ObjectId id, int32_t* count) { return kv_get_port_count(id, count); }
int kv_get_error_log(ObjectId id, uint8_t* log) { return dispatcher().getErrorLog(id, log); }
int kv_get_second_error_log(ObjectId id, uint8_t* log) { return dispatcher().getSecondErrorLog(id, log); }
int kv_commit_transactions(ObjectId id) { return dispatcher().commitTransactions(id); }

/* ---- controller settings and policies ---- */
int kv_get_ignore_fua_policy(ObjectId id, uint8_t* value) { return dispatcher().getIgnoreFuaPolicy(id, value); }
// Each enable/disable pair feeds 1 or 0 to one setter, so both share that setter's family rules
// and errors.
int kv_enable_ignore_fua(ObjectId id) { return dispatcher().setIgnoreFuaPolicy(id, 1); }
int kv_disable_ignore_fua(ObjectId id) { return dispatcher().setIgnoreFuaPolicy(id, 0); }
int kv_get_force_drive_cache_on(ObjectId id, uint8_t* value) { return dispatcher().getForceDriveCacheOn(id, value); }
int kv_enable_force_drive_cache_on(ObjectId id) { return dispatcher().setForceDriveCacheOn(id, 1); }
int kv_disable_force_drive_cache_on(ObjectId id) { return dispatcher().setForceDriveCacheOn(id, 0); }
int kv_get_controller_setting35(ObjectId id, uint8_t* value) {
  return dispatcher().getControllerSetting35(id, value);
}
int kv_enable_controller_setting35(ObjectId id) { return dispatcher().setControllerSetting35(id, 1); }
int kv_disable_controller_setting35(ObjectId id) { return dispatcher().setControllerSetting35(id, 0); }
int kv_get_multi_lun_policy(ObjectId id, uint8_t* value) { return dispatcher().getMultiLunPolicy(id, value); }
int kv_enable_multi_lun_policy(ObjectId id) { return dispatcher().setMultiLunPolicy(id, 1); }
int kv_disable_multi_lun_policy(ObjectId id) { return dispatcher().setMultiLunPolicy(id, 0); }
int kv_get_lun_size(ObjectId id, uint32_t* size) { return dispatcher().getLunSize(id, size); }
int kv_set_lun_size(ObjectId id, uint32_t low, uint32_t high) { return dispatcher().setLunSize(id, low, high); }
int kv_get_lba_reordering(ObjectId id, uint8_t* value) { return dispatcher().getLbaReordering(id, value); }
// These setters change only LBA reordering; kv_enable_av_mode below also turns reordering off as
// its second step.
int kv_enable_lba_reordering(ObjectId id) { return dispatcher().setLbaReordering(id, 1); }
int kv_disable_lba_reordering(ObjectId id) { return dispatcher().setLbaReordering(id, 0); }
int kv_get_disable_cache_on_degrade(ObjectId id, uint8_t* value) {
  return dispatcher().getDisableCacheOnDegrade(id, value);
}
int kv_set_disable_cache_on_degrade(ObjectId id) { return dispatcher().setDisableCacheOnDegrade(id, 1); }
int kv_clear_disable_cache_on_degrade(ObjectId id) { return dispatcher().setDisableCacheOnDegrade(id, 0); }
int kv_get_export_jbod_policy(ObjectId id, uint8_t* value) { return dispatcher().getExportJbodPolicy(id, value); }
int kv_enable_export_jbod(ObjectId id) { return dispatcher().setExportJbodPolicy(id, 1); }
int kv_disable_export_jbod(ObjectId id) { return dispatcher().setExportJbodPolicy(id, 0); }
int kv_get_av_mode(ObjectId id, uint8_t* value) { return dispatcher().getAvMode(id, value); }
// Turns AV mode on, then LBA reordering off. If the second step fails with controller code 0x10C,
// the record is cleared and 0 is returned. Any other failure returns -1 with AV mode already on.
// The older series is refused with API code 2, and family 9 returns -1 with the record untouched.
int kv_enable_av_mode(ObjectId id) { return dispatcher().enableAvMode(id); }
int kv_enable_av_mode_only(ObjectId id) { return dispatcher().enableAvModeOnly(id); }
int kv_disable_av_mode(ObjectId id) { return dispatcher().disableAvMode(id); }
int kv_get_auto_rebuild_policy(ObjectId id, uint8_t* value) { return dispatcher().getAutoRebuildPolicy(id, value); }
int kv_set_auto_rebuild_policy(ObjectId id, uint8_t value) { return dispatcher().setAutoRebuildPolicy(id, value); }
// Both unused arguments are forwarded and ignored. On families 4, 6 and 8 the answer is always 0
// and no request is sent, while a null output records API code 122. The older series is refused,
// and family 9 returns -1 with the record untouched.
int kv_get_auto_detect(ObjectId id, uint32_t unused1, uint32_t unused2, uint8_t* value) {
  return dispatcher().getAutoDetect(id, unused1, unused2, value);
}

/* ---- background task rates and schedules ---- */
int kv_get_rebuild_rate(ObjectId id, int32_t* rate) { return dispatcher().getRebuildRate(id, rate); }
// Rate setters take the value through a pointer; it is passed on here without a check.
int kv_set_rebuild_rate(ObjectId id, const int32_t* rate) { return dispatcher().setRebuildRate(id, rate); }
int kv_get_verify_rate(ObjectId id, int32_t* rate) { return dispatcher().getVerifyRate(id, rate); }
int kv_set_verify_rate(ObjectId id, const int32_t* rate) { return dispatcher().setVerifyRate(id, rate); }
int kv_get_selftest_flags(ObjectId id, uint16_t* flags) { return dispatcher().getSelftestFlags(id, flags); }
int kv_set_selftest_flags(ObjectId id, const uint16_t* flags) { return dispatcher().setSelftestFlags(id, flags); }
int kv_get_schedule_param8(ObjectId id, uint16_t* value) { return dispatcher().getScheduleParam8(id, value); }
// slot selects one scheduled entry; any range check on it belongs to the dispatch operation.
int kv_get_rebuild_task(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration) {
  return dispatcher().getRebuildTask(id, slot, start, duration);
}
int kv_set_rebuild_task(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration) {
  return dispatcher().setRebuildTask(id, slot, start, duration);
}
int kv_get_verify_task(ObjectId id, uint16_t slot, uint16_t* start, uint16_t* duration) {
  return dispatcher().getVerifyTask(id, slot, start, duration);
}
int kv_set_verify_task(ObjectId id, uint16_t slot, uint16_t start, uint16_t duration) {
  return dispatcher().setVerifyTask(id, slot, start, duration);
}
// Self-test entries have a start only, with no duration.
int kv_get_selftest_task(ObjectId id, uint16_t slot, uint16_t* start) {
  return dispatcher().getSelftestTask(id, slot, start);
}
int kv_set_selftest_task(ObjectId id, uint16_t slot, uint16_t start) {
  return dispatcher().setSelftestTask(id, slot, start);
}
// The slot array's length is not passed, so the caller's array must match what the family reads or
// writes.
int kv_get_schedule_tasks(ObjectId id, ScheduleSlot* slots) { return dispatcher().getScheduleTasks(id, slots); }
int kv_set_schedule_tasks(ObjectId id, const ScheduleSlot* slots) { return dispatcher().setScheduleTasks(id, slots); }
int kv_get_basic_verify_schedule(ObjectId id, uint16_t* start) {
  return dispatcher().getBasicVerifySchedule(id, start);
}
int kv_set_basic_verify_schedule(ObjectId id, uint16_t start) {
  return dispatcher().setBasicVerifySchedule(id, start);
}
int kv_get_verify_schedule_state(ObjectId id, uint8_t* state) {
  return dispatcher().getVerifyScheduleState(id, state);
}
int kv_enable_verify_schedule(ObjectId id) { return dispatcher().enableVerifySchedule(id); }
int kv_disable_verify_schedule(ObjectId id) { return dispatcher().disableVerifySchedule(id); }
int kv_get_rebuild_schedule_state(ObjectId id, uint8_t* state) {
  return dispatcher().getRebuildScheduleState(id, state);
}
int kv_enable_rebuild_schedule(ObjectId id) { return dispatcher().enableRebuildSchedule(id); }
int kv_disable_rebuild_schedule(ObjectId id) { return dispatcher().disableRebuildSchedule(id); }
int kv_get_spinups_allowed(ObjectId id, int32_t* value) { return dispatcher().getSpinupsAllowed(id, value); }
int kv_set_spinups_allowed(ObjectId id, int32_t value) { return dispatcher().setSpinupsAllowed(id, value); }
int kv_get_stagger_time(ObjectId id, int32_t* seconds) { return dispatcher().getStaggerTime(id, seconds); }
int kv_set_stagger_time(ObjectId id, int32_t seconds) { return dispatcher().setStaggerTime(id, seconds); }
int kv_get_extended_stagger_time(ObjectId id, int32_t* value) {
  return dispatcher().getExtendedStaggerTime(id, value);
}
int kv_set_extended_stagger_time(ObjectId id, int32_t value) {
  return dispatcher().setExtendedStaggerTime(id, value);
}

/* ---- single values of a drive or phy ---- */
int kv_get_drive_interface(ObjectId id, uint8_t* value) { return dispatcher().getDriveInterface(id, value); }
int kv_get_drive_port_count(ObjectId id, int32_t* count) { return dispatcher().getDrivePortCount(id, count); }
int kv_get_drive_connections(ObjectId id, int32_t* count) { return dispatcher().getDriveConnections(id, count); }
int kv_get_drive_reallocated_sectors(ObjectId id, int32_t* count) {
  return dispatcher().getDriveReallocatedSectors(id, count);
}
int kv_get_drive_power_on_hours(ObjectId id, int32_t* hours) { return dispatcher().getDrivePowerOnHours(id, hours); }
int kv_get_drive_temperature(ObjectId id, int32_t* degrees) { return dispatcher().getDriveTemperature(id, degrees); }
int kv_get_drive_spindle_speed(ObjectId id, int32_t* speed) { return dispatcher().getDriveSpindleSpeed(id, speed); }
int kv_get_phy_device_type(ObjectId id, uint8_t* type) { return dispatcher().getPhyDeviceType(id, type); }

}  // extern "C"
