// Collection of controller snapshots: one library getter per field; a getter
// that fails leaves its field at the initial value.
#include <cstring>
#include <string>

#include "dispatch/page_controller.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

int PageController::collectControllers(const ObjectIdList16& list, ControllerSnapshot* snapshots) {
  // A count above 16 reads nothing; snapshot i is filled from entry i and gets i as its list
  // index.
  const uint32_t count = list.count <= 16 ? list.count : 0;
  for (uint32_t i = 0; i < count; ++i) collectController(static_cast<int32_t>(i), list.ids[i], snapshots[i]);
  return 0;
}

int PageController::collectController(int32_t position, ObjectId id, ControllerSnapshot& s) {
  s.listIndex = position;
  kv_get_controller_number(id, &s.number);
  int32_t family = -1;
  // When the family cannot be read, the library's last error goes to errorText, cut at 255
  // characters and localized into the settings language from the message directory. The method
  // then returns 1 with every other field at its default.
  if (kv_get_controller_family(id, &family) != 0) {
    ApiError error{};
    const std::string directory = settings_->getMsgPath();
    kv_get_last_error_localized(&error, settings_->catalogueLanguage(), directory.c_str());
    const std::size_t n = strnlen(error.text, sizeof s.errorText - 1);
    std::memcpy(s.errorText, error.text, n);
    s.errorText[n] = '\0';
    return 1;
  }
  s.family = family;
  uint8_t features[8] = {};
  // RAID 6 support is bit 1 of the first feature byte; a failed read gives 0.
  s.raid6Supported = kv_get_controller_features(id, features) == 0 && (features[0] & 0x02) != 0 ? 1 : 0;

  kv_get_controller_model(id, s.model);
  kv_get_controller_firmware_version(id, s.firmwareVersion);
  kv_get_controller_bios_version(id, s.biosVersion);
  kv_get_controller_monitor_version(id, s.monitorVersion);
  uint8_t driver[128] = {};
  // The driver text goes through a buffer, is copied only when read, and is then terminated at its
  // last byte.
  if (kv_get_driver_version(id, driver) == 0) {
    std::memcpy(s.driverVersion, driver, sizeof s.driverVersion);
    s.driverVersion[sizeof s.driverVersion - 1] = '\0';
  }
  kv_get_controller_serial(id, s.serial);
  kv_get_controller_pcb_version(id, s.pcbVersion);
  kv_get_controller_pchip_version(id, s.pchipVersion);
  kv_get_controller_achip_version(id, s.achipVersion);
  int32_t memory = 0;
  if (kv_get_controller_memory_size(id, &memory) == 0) s.memorySize = static_cast<uint32_t>(memory);

  // Bus information and LUN size are read for families above 4; the limits, counts and phy list
  // are read only above 5.
  if (family > 4) {
    uint8_t bus[4] = {};
    if (kv_get_controller_bus_info(id, bus) == 0)
      s.busInfo = uint32_t{bus[0]} | (uint32_t{bus[1]} << 8) | (uint32_t{bus[2]} << 16) | (uint32_t{bus[3]} << 24);
    uint32_t carve[2] = {0, 0};
    if (kv_get_lun_size(id, carve) == 0) {
      const uint64_t v = (uint64_t{carve[1]} << 32) | carve[0];
      // carve[1] is the high word. The value plus 1 is shifted right by 21, so 4,194,303 gives 2,
      // and 0 leaves carveSize at 0.
      if (v > 0) s.carveSize = (v + 1) >> 21;
    }
    if (family > 5) {
      kv_get_max_unit_count(id, &s.maxUnitCount);
      kv_get_max_units(id, &s.maxUnits);
      kv_get_max_active_unit_count(id, &s.maxActiveUnits);
      kv_get_max_drives_per_unit(id, &s.maxDrivesPerUnit);
      kv_get_port_count(id, &s.portCount);
      kv_get_port_count(id, &s.drivePortCount);
      kv_get_active_drive_count(id, &s.activeDriveCount);
      kv_get_total_connection_count(id, &s.connectionCount);
      kv_get_phy_list(id, &s.phyList);
    }
  }

  kv_get_unit_list(id, &s.unitList);
  // The count is zeroed so a port list that the getter does not fill reads as empty.
  s.portList.count = 0;
  kv_get_port_list(id, &s.portList);
  kv_get_rebuild_rate(id, &s.rebuildRate);
  kv_get_verify_rate(id, &s.verifyRate);
  kv_get_spinups_allowed(id, &s.spinupsAllowed);
  kv_get_stagger_time(id, &s.staggerTime);
  kv_get_export_jbod_policy(id, &s.exportJbodPolicy);
  if (family == 4) kv_get_disable_cache_on_degrade(id, &s.disableCacheOnDegrade);
  kv_get_multi_lun_policy(id, &s.multiLunPolicy);
  kv_get_auto_rebuild_policy(id, &s.autoRebuildPolicy);
  kv_get_rebuild_schedule_state(id, &s.rebuildScheduleState);
  kv_get_verify_schedule_state(id, &s.verifyScheduleState);
  kv_get_basic_verify_schedule(id, &s.basicVerifyStart);
  kv_supports_new_firmware_features(id, &s.newFeaturesSupported);
  kv_check_new_firmware_features(id, &s.newFirmwareFeatures);
  // Fills the seven schedule slots that the snapshot's constructor set to 0xFF bytes.
  kv_get_schedule_tasks(id, s.scheduleTasks);
  kv_get_selftest_flags(id, &s.selftestFlags);
  return 0;
}
