/*
 * Builds the enclosure snapshot. The constructor clears every id list, reads the enclosure's
 * identity and status, and fetches the slot, fan, supply and sensor lists. Then, for each kind the
 * read flags select, it makes one record per listed id, and each record's constructor does its own
 * library reads. The free functions turn status bytes and fault flags into the power, voltage and
 * current states that the records store.
 */
#include "snapshots/enclosure_snapshot.h"

#include <cstring>

namespace {

// Sets every id to 0xFF bytes and the count to 0, so a list whose getter fails or is never called
// reads as empty.
template <typename List>
void clearList(List& list) {
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
}

// Flags 0 build every kind; otherwise a kind is built only when its bit is set, so kReadStatusOnly
// alone builds nothing and kReadMonitored (0x8032) builds fans, sensors and power supplies.
bool builds(uint32_t flags, uint32_t kind) { return flags == kReadEverything || (flags & kind) != 0; }

// One record per id of the list, in list order; a count outside 1 to the
// list's capacity gives no records and a count of 0.
template <typename Record, typename List, std::size_t N, typename... Args>
void buildRecords(List& list, std::array<std::unique_ptr<Record>, N>& records, Args... args) {
  if (list.count < 1 || list.count > N) {
    list.count = 0;
    return;
  }
  // Any extra arguments follow the id into each record's constructor; fans, sensors and supplies
  // get the read flags this way.
  for (uint32_t i = 0; i < list.count; ++i) records[i] = std::make_unique<Record>(list.ids[i], args...);
}

// The identify state, read only where the element supports identify.
void readIdentify(ObjectId id, int32_t& support, uint8_t& identify, int (*read)(ObjectId, uint8_t*)) {
  uint32_t value = 0;
  // The support value changes only when its getter succeeds, so after a failure it keeps the
  // record's default of 128 and the identify state is not read.
  if (kv_get_element_identify_support(id, &value) == 0) support = static_cast<int32_t>(value);
  if (support == 1) read(id, &identify);
}

}  // namespace

uint8_t element_power_state(uint8_t status) {
  // Example: status 2 has bit 1 set and gives 0, status 0 gives 1, and status 128 has neither low
  // bit set and gives 128.
  if ((status & 0x03) != 0) return 0;
  return status == 0 ? 1 : 128;
}

int32_t supply_voltage_state(uint8_t faultFlags) {
  // Under-voltage is tested first, so flags 0x06 give 2.
  if ((faultFlags & 0x02) != 0) return 2;
  if ((faultFlags & 0x04) != 0) return 4;
  return 0;
}

int32_t supply_current_state(uint8_t faultFlags) { return (faultFlags & 0x01) != 0 ? 1 : 0; }

SlotSnapshot::SlotSnapshot(ObjectId slotId) : id(slotId) {
  uint8_t index = 0;
  kv_get_slot_index(id, &index, &number);
  kv_get_slot_status(id, &statusFlags);
  kv_get_slot_identify(id, &identify);
  // The port is looked up only when bit 0 says a device is present and the slot's drive id is
  // returned; otherwise drivePort stays 255.
  if ((statusFlags & 0x01) == 0) return;
  ObjectId drive;
  std::memset(drive.bytes, 0xFF, sizeof drive.bytes);
  if (kv_get_slot_drive(id, &drive) != 0) return;
  uint8_t controller = 0;
  kv_get_port_address(drive, &controller, &drivePort);
}

FanSnapshot::FanSnapshot(ObjectId fanId, uint32_t readFlags) : id(fanId) {
  uint8_t index = 0;
  kv_get_fan_index(id, &index, &number);
  kv_get_fan_status(id, &status);
  // A status-only fan keeps its power state, speeds and identify at their defaults.
  if ((readFlags & kReadStatusOnly) != 0) return;
  powerState = element_power_state(status);
  kv_get_fan_speed(id, &speedCode);
  kv_get_fan_rpm(id, &speed);
  readIdentify(id, identifySupport, identify, kv_get_fan_identify);
}

TempSensorSnapshot::TempSensorSnapshot(ObjectId sensorId, uint32_t readFlags) : id(sensorId) {
  uint8_t index = 0;
  kv_get_temp_sensor_index(id, &index, &number);
  if ((readFlags & kReadStatusOnly) == 0) {
    kv_get_temperature(id, &celsius);
    // Also computed for a failed read: 127 degrees then shows as 260.
    fahrenheit = celsius * 9 / 5 + 32;
    readIdentify(id, identifySupport, identify, kv_get_temp_sensor_identify);
  }
  // Status and alarm flags are read under every flag.
  kv_get_temp_sensor_status(id, &status);
  kv_get_temp_sensor_alarm_flags(id, &alarmFlags);
}

PowerSupplySnapshot::PowerSupplySnapshot(ObjectId supplyId, uint32_t readFlags) : id(supplyId) {
  uint8_t index = 0;
  kv_get_power_supply_index(id, &index, &number);
  kv_get_power_supply_status(id, &status);
  if ((readFlags & kReadStatusOnly) == 0) {
    readIdentify(id, identifySupport, identify, kv_get_power_supply_identify);
    powerState = element_power_state(status);
  }
  // Fault flags and the voltage and current states derived from them are filled under every flag.
  kv_get_power_supply_fault_flags(id, &faultFlags);
  voltageState = supply_voltage_state(faultFlags);
  currentState = supply_current_state(faultFlags);
}

DoorSnapshot::DoorSnapshot(ObjectId doorId) : id(doorId) {
  uint8_t index = 0;
  kv_get_door_index(id, &index, &number);
  kv_get_door_status(id, &status);
}

AlarmSnapshot::AlarmSnapshot(ObjectId alarmId) : id(alarmId) {
  uint8_t index = 0;
  kv_get_alarm_index(id, &index, &number);
  kv_get_alarm_status(id, &status);
}

EnclosureSnapshot::EnclosureSnapshot(ObjectId enclosureId, int32_t enclosure, int32_t controller, int32_t number_,
                                     uint32_t readFlags)
    : enclosureIndex(enclosure), controllerIndex(controller), controllerNumber(number_), id(enclosureId) {
  clearList(slotIds);
  clearList(fanIds);
  clearList(doorIds);
  clearList(alarmIds);
  clearList(sensorIds);
  clearList(supplyIds);

  uint8_t controllerByte = 0;
  kv_get_enclosure_address(id, &controllerByte, &number);
  kv_get_enclosure_vendor(id, vendor);
  kv_get_enclosure_product(id, product);
  kv_get_enclosure_revision(id, revision);
  // Each text is cut at its last byte in case its getter left no terminator.
  vendor[sizeof vendor - 1] = product[sizeof product - 1] = revision[sizeof revision - 1] = '\0';
  uint32_t code = 0;
  // The status stays 6 unless its getter succeeds.
  if (kv_get_enclosure_status(id, &code) == 0) status = static_cast<int32_t>(code);
  kv_get_slot_list(id, &slotIds);
  kv_get_fan_list(id, &fanIds);
  kv_get_power_supply_list(id, &supplyIds);
  kv_get_temp_sensor_list(id, &sensorIds);

  if (builds(readFlags, kReadSlots)) buildRecords(slotIds, slots);
  if (builds(readFlags, kReadFans)) buildRecords(fanIds, fans, readFlags);
  // Door and alarm lists are fetched only when their records are built; otherwise they keep the
  // cleared count of 0, unlike the four lists fetched above.
  if (builds(readFlags, kReadDoors)) {
    kv_get_door_list(id, &doorIds);
    buildRecords(doorIds, doors);
  }
  if (builds(readFlags, kReadAlarms)) {
    kv_get_alarm_list(id, &alarmIds);
    buildRecords(alarmIds, alarms);
  }
  if (builds(readFlags, kReadSensors)) buildRecords(sensorIds, sensors, readFlags);
  if (builds(readFlags, kReadPowerSupplies)) buildRecords(supplyIds, supplies, readFlags);
}
