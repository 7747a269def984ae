// Public entry points of the enclosure services: the enclosure and element
// id builders, the enclosure lists, SCSI commands to an enclosure and the
// enclosure attributes.
#include <cstring>

#include "core/api_error.h"
#include "core/family_dispatch.h"
#include "core/object_id.h"
#include "kvapi/kvapi.h"

namespace {

// Most entry points below reach the controller through this one shared FamilyDispatch instance;
// kv_get_element_enclosure_id, kv_lock_door and kv_unlock_door never call it.
kv::FamilyDispatch& dispatcher() { return kv::FamilyDispatch::instance(); }

// Given when the controller or enclosure number is out of range, by both makeElementId and
// kv_make_enclosure_id.
constexpr int32_t kApiInvalidEnclosure = 92;
// Given for a null output pointer or an output buffer smaller than the list it must hold.
constexpr int32_t kApiInvalidArgument = 122;

// Builds an element id of the enclosure; limit is the highest number
// accepted besides 0xFF.
int makeElementId(ObjectId enclosure, uint8_t number, ObjectId* out, uint8_t kind, uint8_t limit, int32_t apiCode) {
  // Byte 1 must be a controller 0..15 and byte 4 must lie in 64..79, the offset
  // kv_make_enclosure_id adds. The cast makes values below 64 wrap high, so one comparison covers
  // both bounds: byte 4 of 70 gives 6 and passes, while 63 wraps to 255 and fails.
  if (enclosure.bytes[1] > 15 || static_cast<uint8_t>(enclosure.bytes[4] - 64) > 15)
    return kv::ApiError::failApi(kApiInvalidEnclosure);
  // A number above the kind's limit fails with the kind's own code, and kNone is let through at
  // any limit. For a slot (limit 127), 128 gives code 96.
  if (number > limit && number != kv::kNone) return kv::ApiError::failApi(apiCode);
  // Null output is checked only after the range checks, so a bad enclosure with a null pointer
  // reports the enclosure code.
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  // Starting from the enclosure id keeps its controller byte, its offset enclosure byte and the
  // protocol in byte 7; only the kind and the element number are then overwritten.
  ObjectId id = enclosure;
  id.bytes[0] = kind;
  id.bytes[2] = number;
  // Only an id whose byte 7 holds 1 is passed to the dispatcher for further resolving; if that
  // fails, -1 is returned and the caller's id is left unwritten.
  if (id.bytes[7] == 1 && dispatcher().resolveElementId(&id) != 0) return -1;
  *out = id;
  return 0;
}

}  // namespace

extern "C" {

// The controller must be 0..15; the enclosure must be 0..15 or kNone.
int kv_make_enclosure_id(uint8_t controller, uint8_t enclosure, ObjectId* out) {
  if (controller > 15 || (enclosure > 15 && enclosure != kv::kNone))
    return kv::ApiError::failApi(kApiInvalidEnclosure);
  // Null output is checked after the range check, so an out-of-range number with a null pointer
  // reports code 92.
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  // Bytes not set below keep the blank id's values, including bytes 4 and 7 when the enclosure is
  // kNone.
  ObjectId id = kv::blankId();
  id.bytes[0] = KV_KIND_ENCLOSURE;
  id.bytes[1] = controller;
  // With kNone no enclosure byte is written and no protocol is asked for.
  if (enclosure != kv::kNone) {
    // The enclosure is stored offset by 64: enclosure 3 becomes 67, which makeElementId maps back
    // to 3 in its range check.
    id.bytes[4] = static_cast<uint8_t>(enclosure + 64);
    // The protocol is asked of the controller; when that fails byte 7 stays
    // 0xFF and the failure stays in the last-error record.
    ObjectId controllerId;
    // Written to byte 7 only when both calls below succeed.
    uint8_t protocol = 0;
    // The protocol is read through a controller id made from the same number, so
    // kv_make_controller_id must accept every controller that passed the check above.
    if (kv_make_controller_id(controller, &controllerId) == 0 && kv_get_enclosure_protocol(controllerId, &protocol) == 0)
      id.bytes[7] = protocol;
  }
  *out = id;
  // Success is returned whether or not the protocol read worked, so the return value alone does
  // not show whether byte 7 was filled.
  return 0;
}

// Fans take numbers 0..15 or kNone; a larger number fails with code 93.
int kv_make_fan_id(ObjectId enclosure, uint8_t fan, ObjectId* out) {
  return makeElementId(enclosure, fan, out, KV_KIND_FAN, 15, 93);
}
// Doors take 0..15 or kNone; a larger number fails with code 94.
int kv_make_door_id(ObjectId enclosure, uint8_t door, ObjectId* out) {
  return makeElementId(enclosure, door, out, KV_KIND_DOOR, 15, 94);
}
// Alarms take 0..15 or kNone; a larger number fails with code 95.
int kv_make_alarm_id(ObjectId enclosure, uint8_t alarm, ObjectId* out) {
  return makeElementId(enclosure, alarm, out, KV_KIND_ALARM, 15, 95);
}
// Slots take 0..127 or kNone; a larger number such as 200 fails with code 96.
int kv_make_slot_id(ObjectId enclosure, uint8_t slot, ObjectId* out) {
  return makeElementId(enclosure, slot, out, KV_KIND_SLOT, 127, 96);
}
// Temperature sensors take 0..31 or kNone; a larger number fails with code 110.
int kv_make_temp_sensor_id(ObjectId enclosure, uint8_t sensor, ObjectId* out) {
  return makeElementId(enclosure, sensor, out, KV_KIND_TEMP_SENSOR, 31, 110);
}
// Power supplies take 0..15 or kNone; a larger number fails with code 117.
int kv_make_power_supply_id(ObjectId enclosure, uint8_t supply, ObjectId* out) {
  return makeElementId(enclosure, supply, out, KV_KIND_POWER_SUPPLY, 15, 117);
}

// No range check is made. Only the kind byte is reset, so the element number in byte 2 and every
// other byte of the element id are carried over unchanged.
int kv_get_element_enclosure_id(ObjectId element, ObjectId* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  *out = element;
  out->bytes[0] = KV_KIND_ENCLOSURE;
  return 0;
}

/* ---- controller enclosure settings ---- */
int kv_get_controller_enclosure_protocol(ObjectId id, uint8_t* protocol) {
  // Makes the same dispatcher call as kv_get_enclosure_protocol, which kv_make_enclosure_id uses
  // to fill byte 7.
  return dispatcher().getEnclosureProtocol(id, protocol);
}
int kv_get_enclosure_protocol(ObjectId id, uint8_t* protocol) {
  // kv_make_enclosure_id calls this with a controller id, not an enclosure id.
  if (protocol == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureProtocol(id, protocol);
}
// The dispatcher gets the address of this call's copy of protocol, which is valid only for the
// duration of the call.
int kv_set_enclosure_protocol(ObjectId id, uint8_t protocol) { return dispatcher().setEnclosureProtocol(id, &protocol); }
int kv_get_enclosure_config_block(ObjectId id, uint8_t* block) {
  // Only null is checked; no length is passed, so the caller's block must hold whatever the
  // dispatcher writes.
  if (block == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureConfigBlock(id, block);
}
int kv_set_enclosure_config_block(ObjectId id, const uint8_t* block) {
  return dispatcher().setEnclosureConfigBlock(id, block);
}

/* ---- enclosure lists and SCSI commands ---- */
int kv_get_all_enclosure_count(int32_t* count) {
  // Takes no id, unlike kv_get_enclosure_count, which is asked of one given id.
  if (count == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getAllEnclosureCount(count);
}
int kv_get_all_enclosure_list(ObjectIdList16* list) {
  if (list == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getAllEnclosureList(list);
}
int kv_get_enclosure_count(ObjectId id, int32_t* count) {
  if (count == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureCount(id, count);
}
int kv_get_enclosure_list(ObjectId id, ObjectIdList16* list) {
  if (list == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureList(id, list);
}
int kv_send_enclosure_scsi_command(ObjectId id, const uint8_t* cdb, int32_t cdbLength, uint8_t* status,
                                   uint8_t* sense, int32_t senseSize, void* data, int32_t dataLength) {
  // The CDB, sense and data buffers and their lengths are passed on unchecked, and the two
  // trailing arguments are always 0.
  return dispatcher().sendEnclosureScsiCommand(id, cdb, cdbLength, status, sense, senseSize, data, dataLength, 0, 0);
}
int kv_send_scsi_command(ObjectId id, uint8_t* cdb16, void* data, int32_t dataLength) {
  // A negative length fails, and a null buffer is allowed only with length 0: a length of 512 with
  // null data gives 122. Because of this check, the cast below never sees a negative value.
  if (dataLength < 0 || (dataLength > 0 && data == nullptr)) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().sendScsiCommand(id, cdb16, data, static_cast<uint32_t>(dataLength), 0);
}

/* ---- enclosure attributes ---- */
int kv_get_enclosure_logical_id(ObjectId id, uint8_t* out8) {
  if (out8 == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  // Only null is checked; no buffer length is passed, so the buffer must hold whatever the
  // dispatcher writes.
  return dispatcher().getEnclosureLogicalId(id, out8);
}
int kv_get_enclosure_serial(ObjectId id, char* out128) {
  if (out128 == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  // As with the logical id, only the pointer is checked and no buffer length reaches the
  // dispatcher.
  return dispatcher().getEnclosureSerial(id, out128);
}
int kv_get_enclosure_vendor(ObjectId id, char* out9) {
  if (out9 == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureVendor(id, out9);
}
int kv_get_enclosure_product(ObjectId id, char* out17) {
  if (out17 == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureProduct(id, out17);
}
int kv_get_enclosure_revision(ObjectId id, char* out5) {
  if (out5 == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureRevision(id, out5);
}
int kv_get_enclosure_help_text(ObjectId id, char* buffer, int32_t* size) {
  // size is required. A null buffer passes only when *size is 0 or negative, so a caller may send
  // 0 with no buffer.
  if (size == nullptr || (*size > 0 && buffer == nullptr)) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureHelpText(id, buffer, size);
}

/* ---- enclosure elements ---- */
int kv_get_enclosure_status(ObjectId id, uint32_t* out) {
  // From here each getter checks only its output pointer; the id is passed on unchecked.
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureStatus(id, out);
}
int kv_get_enclosure_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getEnclosureIdentify(id, out);
}
int kv_get_fan_count(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanCount(id, out);
}
int kv_get_fan_list(ObjectId id, ObjectIdList16* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanList(id, out);
}
int kv_get_fan_status(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanStatus(id, out);
}
int kv_get_fan_speed(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanSpeed(id, out);
}
int kv_get_fan_rpm(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanRpm(id, out);
}
int kv_get_fan_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanIdentify(id, out);
}
int kv_get_power_supply_count(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyCount(id, out);
}
int kv_get_power_supply_list(ObjectId id, ObjectIdList16* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyList(id, out);
}
int kv_get_power_supply_status(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyStatus(id, out);
}
int kv_get_power_supply_fault_flags(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyFaultFlags(id, out);
}
int kv_get_power_supply_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyIdentify(id, out);
}
int kv_get_temp_sensor_count(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorCount(id, out);
}
// The ObjectIdList32 type here pairs with the 0..31 range that kv_make_temp_sensor_id accepts.
int kv_get_temp_sensor_list(ObjectId id, ObjectIdList32* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorList(id, out);
}
int kv_get_temp_sensor_status(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorStatus(id, out);
}
int kv_get_temp_sensor_alarm_flags(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorAlarmFlags(id, out);
}
int kv_get_temperature(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTemperature(id, out);
}
int kv_get_temp_sensor_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorIdentify(id, out);
}
int kv_get_door_count(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getDoorCount(id, out);
}
int kv_get_door_list(ObjectId id, ObjectIdList16* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getDoorList(id, out);
}
int kv_get_door_status(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getDoorStatus(id, out);
}
int kv_get_alarm_count(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getAlarmCount(id, out);
}
int kv_get_alarm_list(ObjectId id, ObjectIdList16* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getAlarmList(id, out);
}
int kv_get_alarm_status(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getAlarmStatus(id, out);
}
int kv_get_slot_count(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotCount(id, out);
}
// The ObjectIdList128 type pairs with the 0..127 slot range of kv_make_slot_id.
int kv_get_slot_list(ObjectId id, ObjectIdList128* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotList(id, out);
}
int kv_get_slot_status(ObjectId id, uint32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotStatus(id, out);
}
int kv_get_slot_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotIdentify(id, out);
}

// Setters take no pointer, so nothing is checked before dispatch.
int kv_set_enclosure_identify(ObjectId id, uint8_t value) { return dispatcher().setEnclosureIdentify(id, value); }
int kv_get_element_identify_support(ObjectId id, uint32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getElementIdentifySupport(id, out);
}
int kv_set_fan_speed(ObjectId id, uint8_t speed) { return dispatcher().setFanSpeed(id, speed); }
int kv_set_fan_identify(ObjectId id, uint8_t value) { return dispatcher().setFanIdentify(id, value); }
// Fan power is sent as 1 for on and 0 for off.
int kv_turn_fan_on(ObjectId id) { return dispatcher().setFanPower(id, 1); }
int kv_turn_fan_off(ObjectId id) { return dispatcher().setFanPower(id, 0); }
// The alarm state is sent as 1 to unmute and 0 to mute.
int kv_unmute_alarm(ObjectId id) { return dispatcher().setAlarmState(id, 1); }
int kv_mute_alarm(ObjectId id) { return dispatcher().setAlarmState(id, 0); }
int kv_set_slot_identify(ObjectId id, uint8_t value) { return dispatcher().setSlotIdentify(id, value); }
int kv_set_temp_sensor_identify(ObjectId id, uint8_t value) { return dispatcher().setTempSensorIdentify(id, value); }
int kv_set_power_supply_identify(ObjectId id, uint8_t value) { return dispatcher().setPowerSupplyIdentify(id, value); }
// Power-supply power is sent as 1 for on and 0 for off.
int kv_turn_power_supply_on(ObjectId id) { return dispatcher().setPowerSupplyPower(id, 1); }
int kv_turn_power_supply_off(ObjectId id) { return dispatcher().setPowerSupplyPower(id, 0); }

/* ---- batch reads: outputs are checked against the list's count first ---- */
int kv_get_fan_status_batch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  // Every batch size is in bytes, checked against the element size times the list's count.
  const uint32_t n = list.count;
  // One byte per fan: a count of 5 with a size of 4 fails.
  if (out == nullptr || size < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanStatusBatch(list, out, size);
}
int kv_get_fan_speed_batch(ObjectIdList16 list, uint8_t* codes, uint32_t codesSize, int32_t* rpm, uint32_t rpmSize) {
  const uint32_t n = list.count;
  // At least one output must be given, and only a given output's size is checked. rpm holds 4-byte
  // values, so a count of 6 with rpmSize 20 fails (20/4 = 5) while 24 passes.
  if ((codes == nullptr && rpm == nullptr) || (codes != nullptr && codesSize < n) || (rpm != nullptr && rpmSize / 4 < n)) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanSpeedBatch(list, codes, codesSize, rpm, rpmSize);
}
int kv_get_fan_identify_batch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  const uint32_t n = list.count;
  if (out == nullptr || size < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getFanIdentifyBatch(list, out, size);
}
int kv_get_slot_status_batch(ObjectIdList128 list, uint32_t* out, uint32_t size) {
  const uint32_t n = list.count;
  // Slot status values take 4 bytes each: a count of 100 needs a size of at least 400, and 399/4 =
  // 99 fails.
  if (out == nullptr || size / 4 < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotStatusBatch(list, out, size);
}
int kv_get_slot_identify_batch(ObjectIdList128 list, uint8_t* out, uint32_t size) {
  const uint32_t n = list.count;
  if (out == nullptr || size < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotIdentifyBatch(list, out, size);
}
int kv_get_temp_sensor_status_batch(ObjectIdList32 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize) {
  const uint32_t n = list.count;
  // Both outputs are required here, each with one byte per sensor.
  if (status == nullptr || flags == nullptr || statusSize < n || flagsSize < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorStatusBatch(list, status, statusSize, flags, flagsSize);
}
int kv_get_temperature_batch(ObjectIdList32 list, int32_t* out, uint32_t size) {
  const uint32_t n = list.count;
  // Temperatures are 4-byte values, so size/4 must reach the count.
  if (out == nullptr || size / 4 < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTemperatureBatch(list, out, size);
}
int kv_get_temp_sensor_identify_batch(ObjectIdList32 list, uint8_t* out, uint32_t size) {
  const uint32_t n = list.count;
  if (out == nullptr || size < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getTempSensorIdentifyBatch(list, out, size);
}
int kv_get_power_supply_status_batch(ObjectIdList16 list, uint8_t* status, uint32_t statusSize, uint8_t* flags, uint32_t flagsSize) {
  const uint32_t n = list.count;
  // Unlike the fan speed batch, both outputs are required.
  if (status == nullptr || flags == nullptr || statusSize < n || flagsSize < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyStatusBatch(list, status, statusSize, flags, flagsSize);
}
int kv_get_power_supply_identify_batch(ObjectIdList16 list, uint8_t* out, uint32_t size) {
  const uint32_t n = list.count;
  if (out == nullptr || size < n) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPowerSupplyIdentifyBatch(list, out, size);
}

// Maps a port id to its slot id; kv_get_slot_drive goes the other way. Only the output is checked.
int kv_get_drive_slot(ObjectId port, ObjectId* slot) {
  if (slot == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getDriveSlot(port, slot);
}
int kv_get_slot_drive(ObjectId slot, ObjectId* port) {
  if (port == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getSlotDrive(slot, port);
}

int kv_get_port_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getPortIdentify(id, out);
}
int kv_set_port_identify(ObjectId id, uint8_t value) { return dispatcher().setPortIdentify(id, value); }
int kv_get_unit_identify(ObjectId id, uint8_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  return dispatcher().getUnitIdentify(id, out);
}
int kv_set_unit_identify(ObjectId id, uint8_t value) { return dispatcher().setUnitIdentify(id, value); }

// The output is written only when the status read succeeds.
int kv_is_fan_off(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  uint8_t status = 0;
  // A failed read returns -1 directly, with no new API code set here.
  if (dispatcher().getFanStatus(id, &status) != 0) return -1;
  *out = status == 3 ? 1 : status == 0 ? 0 : 128;
  return 0;
}
int kv_is_power_supply_off(ObjectId id, int32_t* out) {
  if (out == nullptr) return kv::ApiError::failApi(kApiInvalidArgument);
  uint8_t status = 0;
  // Uses the same mapping as kv_is_fan_off: 3 gives 1, 0 gives 0, anything else gives 128.
  if (dispatcher().getPowerSupplyStatus(id, &status) != 0) return -1;
  *out = status == 3 ? 1 : status == 0 ? 0 : 128;
  return 0;
}

// Always fails with API code 2 without calling the dispatcher; the id is ignored. kv_unlock_door
// does the same.
int kv_lock_door(ObjectId) { return kv::ApiError::failApi(2); }
int kv_unlock_door(ObjectId) { return kv::ApiError::failApi(2); }

}  // extern "C"
