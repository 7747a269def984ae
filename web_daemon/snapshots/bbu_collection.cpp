// Collection of the battery backup unit and of the units' cache states.
#include "dispatch/page_controller.h"
#include "snapshots/controller_snapshot.h"

// Each gate stops the reads early. An offline unit, an absent module or an absent battery leaves
// every later field at its default, such as the 1970 dates. The method always returns 0.
int PageController::collectBbu(ObjectId id, BbuSnapshot& b) {
  kv_get_bbu_online_state(id, &b.onlineState);
  if (b.onlineState != 1) return 0;
  kv_is_bbu_present(id, &b.present);
  if (b.present == 0) return 0;
  kv_get_bbu_firmware_version(id, b.firmwareVersion);
  kv_get_bbu_serial(id, b.serial);
  kv_is_bbu_ready(id, &b.ready);
  kv_get_bbu_status(id, &b.status);
  kv_is_battery_present(id, &b.batteryPresent);
  if (b.batteryPresent == 0) return 0;
  kv_get_bbu_voltage_state(id, &b.voltageState);
  kv_get_bbu_temperature_state(id, &b.temperatureState);
  kv_get_backup_capacity_hours(id, &b.capacityHours);
  kv_get_battery_install_date(id, b.installDate);
  kv_get_last_capacity_test_date(id, b.lastTestDate);
  return 0;
}

// states must hold one entry per list id, and entry i is filled from id i. A count above 128 reads
// nothing.
int PageController::collectUnitCacheStates(const ObjectIdList128& list, UnitCacheState* states) {
  const uint32_t count = list.count <= 128 ? list.count : 0;
  for (uint32_t i = 0; i < count; ++i) {
    kv_get_unit_cache(list.ids[i], &states[i].readCache);
    kv_get_unit_write_cache(list.ids[i], &states[i].writeCache);
  }
  return 0;
}
