// One enclosure of one controller as the library reports it, read in one go:
// identity, status and one record per drive slot, fan, temperature sensor,
// power supply, door lock and alarm. Read flags choose the element kinds
// built, so that an action on one fan does not read every slot. A getter that
// fails leaves its field at the default; nothing is reported to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kvapi/kvapi.h"

// Read flags (0 reads everything).
inline constexpr uint32_t kReadEverything = 0;
inline constexpr uint32_t kReadSlots = 0x1;
inline constexpr uint32_t kReadFans = 0x2;
inline constexpr uint32_t kReadDoors = 0x4;
inline constexpr uint32_t kReadAlarms = 0x8;
inline constexpr uint32_t kReadSensors = 0x10;
inline constexpr uint32_t kReadPowerSupplies = 0x20;
// Fan, sensor and power supply records skip their detail reads.
inline constexpr uint32_t kReadStatusOnly = 0x8000;
// What the enclosure monitor compares: fans, sensors and power supplies, status only.
inline constexpr uint32_t kReadMonitored = kReadStatusOnly | kReadPowerSupplies | kReadSensors | kReadFans;

inline constexpr uint32_t kMaxEnclosureSlots = 128;
inline constexpr uint32_t kMaxEnclosureFans = 16;
inline constexpr uint32_t kMaxEnclosureDoors = 16;
inline constexpr uint32_t kMaxEnclosureAlarms = 16;
inline constexpr uint32_t kMaxEnclosureSensors = 32;
inline constexpr uint32_t kMaxEnclosureSupplies = 16;

// The power state of a fan or power supply status: 1 on (status 0), 0 off
// (a status with either of its two low bits set: failed, not installed,
// off), 128 neither.
uint8_t element_power_state(uint8_t status);
// The states derived from a power supply's fault flags (bit 2 over-voltage,
// bit 1 under-voltage, bit 0 over-current): voltage 4 over, 2 under (under
// wins), 0 normal; current 1 over, 0 normal.
int32_t supply_voltage_state(uint8_t faultFlags);
int32_t supply_current_state(uint8_t faultFlags);

struct SlotSnapshot {
  explicit SlotSnapshot(ObjectId slotId);

  ObjectId id;
  uint8_t number = 255;
  // Bit 0 a device is present, bit 2 occupied, bit 3 OK.
  uint32_t statusFlags = 0;
  // The port of the drive in the slot; 255 no drive.
  uint8_t drivePort = 255;
  // 1 the LED blinks; 128 not read.
  uint8_t identify = 128;
};

struct FanSnapshot {
  FanSnapshot(ObjectId fanId, uint32_t readFlags);

  ObjectId id;
  uint8_t number = 255;
  // 0 OK, 1 failed, 2 not installed, 3 off, 128 not reportable.
  uint8_t status = 128;
  uint8_t powerState = 128;
  // 0 stopped, 1 lowest to 7 highest.
  uint8_t speedCode = 0;
  int32_t speed = 0;  // revolutions per minute
  uint8_t identify = 128;
  int32_t identifySupport = 128;
};

struct TempSensorSnapshot {
  TempSensorSnapshot(ObjectId sensorId, uint32_t readFlags);

  ObjectId id;
  uint8_t number = 255;
  int32_t celsius = 127;
  int32_t fahrenheit = 127;
  // 0 OK, 1 critical, 2 not installed, 128 not reportable.
  uint8_t status = 0;
  // Bit 3 over-temperature failure, 2 over warning, 1 under failure, 0 under warning.
  uint8_t alarmFlags = 0;
  uint8_t identify = 128;
  int32_t identifySupport = 128;
};

struct PowerSupplySnapshot {
  PowerSupplySnapshot(ObjectId supplyId, uint32_t readFlags);

  ObjectId id;
  uint8_t number = 255;
  // 0 OK, 1 failed, 2 not installed, 3 off, 128 not reportable.
  uint8_t status = 128;
  uint8_t faultFlags = 0;
  int32_t powerState = 128;
  int32_t voltageState = 0;
  int32_t currentState = 0;
  uint8_t identify = 128;
  int32_t identifySupport = 128;
};

struct DoorSnapshot {
  explicit DoorSnapshot(ObjectId doorId);

  ObjectId id;
  uint8_t number = 255;
  int32_t status = 127;
};

struct AlarmSnapshot {
  explicit AlarmSnapshot(ObjectId alarmId);

  ObjectId id;
  uint8_t number = 255;
  int32_t status = 127;
};

// Element record i of a kind belongs to entry i of that kind's id list; the
// records exist only for the kinds the read flags asked for. A kind that was
// not built keeps the count the library gave, with no records.
struct EnclosureSnapshot {
  EnclosureSnapshot(ObjectId enclosureId, int32_t enclosureIndex, int32_t controllerIndex, int32_t controllerNumber,
                    uint32_t readFlags);
  EnclosureSnapshot(const EnclosureSnapshot&) = delete;
  EnclosureSnapshot& operator=(const EnclosureSnapshot&) = delete;

  // Position in the controller's enclosure list ("e=" on the pages).
  int32_t enclosureIndex;
  // Position of the controller in the controller list ("c=").
  int32_t controllerIndex;
  int32_t controllerNumber;
  ObjectId id;
  // 0xFF when the id holds no enclosure number.
  uint8_t number = 0xFF;
  int32_t status = 6;
  // Set by the diagnostic log: the slots with a device.
  int32_t driveCount = 0;
  char vendor[9] = {};
  char product[17] = {};
  char revision[5] = {};
  ObjectIdList128 slotIds;
  ObjectIdList16 fanIds;
  ObjectIdList16 doorIds;
  ObjectIdList16 alarmIds;
  ObjectIdList32 sensorIds;
  ObjectIdList16 supplyIds;
  std::array<std::unique_ptr<FanSnapshot>, kMaxEnclosureFans> fans;
  std::array<std::unique_ptr<DoorSnapshot>, kMaxEnclosureDoors> doors;
  std::array<std::unique_ptr<AlarmSnapshot>, kMaxEnclosureAlarms> alarms;
  std::array<std::unique_ptr<TempSensorSnapshot>, kMaxEnclosureSensors> sensors;
  std::array<std::unique_ptr<PowerSupplySnapshot>, kMaxEnclosureSupplies> supplies;
  std::array<std::unique_ptr<SlotSnapshot>, kMaxEnclosureSlots> slots;
};

// The number of entries of an id list that may be used: its count, or 0 for
// a count above the list's capacity.
template <typename List>
uint32_t usable_count(const List& list) {
  constexpr uint32_t capacity = sizeof list.ids / sizeof list.ids[0];
  return list.count <= capacity ? list.count : 0;
}
