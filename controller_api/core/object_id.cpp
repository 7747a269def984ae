// Builders and decoders of object ids: pure byte work.
#include "core/object_id.h"

#include "core/api_error.h"

namespace {

using kv::kNone;

// Records the API error code through failApi and hands back its result, so each refusal below is a
// single return statement.
int refuse(int32_t code) { return kv::ApiError::failApi(code); }

// Starts from blankId, so bytes 3 to 7 stay 0xFF unless the caller fills them. Byte 0 holds the
// kind, byte 1 the controller and byte 2 the number.
ObjectId makeSimple(uint8_t kind, uint8_t controller, uint8_t number) {
  ObjectId id = kv::blankId();
  id.bytes[0] = kind;
  id.bytes[1] = controller;
  id.bytes[2] = number;
  return id;
}

int makeNumbered(uint8_t kind, uint8_t controller, uint8_t number, ObjectId* out, int32_t code) {
  // Accepts controller 0 to 15 and number 0 to 127, or kNone for "no number". For example, number
  // 128 is refused but 255 is accepted. A null out still validates and returns 0.
  if (controller > 15 || (number >= 128 && number != kNone)) return refuse(code);
  if (out) *out = makeSimple(kind, controller, number);
  return 0;
}

// Decoders of enclosure elements: controller, enclosure number, element.
int elementAddress(const ObjectId& id, uint8_t kind, int32_t code, uint8_t* controller, uint8_t* enclosure,
                   uint8_t* element) {
  if (id.bytes[0] != kind) return refuse(code);
  // Byte 4 stores the enclosure number plus 64: byte 4 = 66 decodes as enclosure 2. When byte 4 is
  // kNone, all three outputs become kNone instead.
  uint8_t c = id.bytes[1], e = static_cast<uint8_t>(id.bytes[4] - 64), n = id.bytes[2];
  if (id.bytes[4] == kNone) c = e = n = kNone;
  if (controller) *controller = c;
  if (enclosure) *enclosure = e;
  if (element) *element = n;
  return 0;
}

uint8_t globalEnclosureIndex(const ObjectId& id) {
  if (id.bytes[4] == kNone) return kNone;
  // Sixteen enclosures per controller: controller 2 with byte 4 = 67 gives 32 + 3 = 35.
  return static_cast<uint8_t>(16 * id.bytes[1] + id.bytes[4] - 64);
}

int elementIndex(const ObjectId& id, uint8_t kind, int32_t code, uint8_t* index, uint8_t* element) {
  if (id.bytes[0] != kind) return refuse(code);
  if (index) *index = globalEnclosureIndex(id);
  if (element) *element = id.bytes[2];
  return 0;
}

}  // namespace

extern "C" {

int kv_make_controller_id(uint8_t controller, ObjectId* out) {
  // Accepts controller 0 to 16. The number byte is kNone.
  if (controller > 16) return refuse(8);
  if (out) *out = makeSimple(KV_KIND_CONTROLLER, controller, kNone);
  return 0;
}

// Byte 3 counts the address levels stored: 1 for the unit alone, up to 4 for the unit with all
// three subunits. Filling stops at the first subunit of 32 or more, and later subunits stay 0xFF.
// Example: unit 3, subunit1 5, subunit2 40 gives byte 5 = 5, byte 3 = 2, and bytes 6 and 7 = 0xFF.
int kv_make_unit_id(uint8_t controller, uint8_t subunit3, uint8_t unit, uint8_t subunit1, uint8_t subunit2,
                    ObjectId* out) {
  if (controller > 15 || (unit >= 32 && unit != kNone)) return refuse(9);
  ObjectId id = makeSimple(KV_KIND_UNIT, controller, kNone);
  id.bytes[4] = unit;
  if (subunit1 >= 32) {
    id.bytes[3] = 1;
  } else if (id.bytes[5] = subunit1; subunit2 >= 32) {
    id.bytes[3] = 2;
  } else if (id.bytes[6] = subunit2; subunit3 >= 32) {
    id.bytes[3] = 3;
  } else {
    id.bytes[7] = subunit3;
    id.bytes[3] = 4;
  }
  if (out) *out = id;
  return 0;
}

int kv_make_drive_id(uint8_t controller, uint8_t port, ObjectId* out) {
  return makeNumbered(KV_KIND_DRIVE, controller, port, out, 10);
}

int kv_make_port_id(uint8_t controller, uint8_t port, ObjectId* out) {
  // Ports share the drive kind byte, so port and drive ids are interchangeable. Only the refusal
  // code differs: 11 here, 10 for drives.
  return makeNumbered(KV_KIND_DRIVE, controller, port, out, 11);
}

int kv_make_phy_id(uint8_t controller, uint8_t phy, ObjectId* out) {
  return makeNumbered(KV_KIND_PHY, controller, phy, out, 11);
}

int kv_get_controller_number(ObjectId id, uint8_t* controller) {
  if (id.bytes[0] != KV_KIND_CONTROLLER) return refuse(8);
  if (controller) *controller = id.bytes[1];
  return 0;
}

// The parameter order, with subunit3 before unit, matches kv_make_unit_id. Outputs are raw bytes,
// so unused subunit levels read back as 0xFF.
int kv_get_unit_address(ObjectId id, uint8_t* controller, uint8_t* subunit3, uint8_t* unit, uint8_t* subunit1,
                        uint8_t* subunit2) {
  if (id.bytes[0] != KV_KIND_UNIT) return refuse(9);
  if (controller) *controller = id.bytes[1];
  if (subunit3) *subunit3 = id.bytes[7];
  if (unit) *unit = id.bytes[4];
  if (subunit1) *subunit1 = id.bytes[5];
  if (subunit2) *subunit2 = id.bytes[6];
  return 0;
}

static int numberedAddress(const ObjectId& id, uint8_t kind, int32_t code, uint8_t* controller, uint8_t* number) {
  if (id.bytes[0] != kind) return refuse(code);
  if (controller) *controller = id.bytes[1];
  if (number) *number = id.bytes[2];
  return 0;
}

int kv_get_drive_address(ObjectId id, uint8_t* controller, uint8_t* port) {
  return numberedAddress(id, KV_KIND_DRIVE, 10, controller, port);
}

int kv_get_port_address(ObjectId id, uint8_t* controller, uint8_t* port) {
  return numberedAddress(id, KV_KIND_DRIVE, 11, controller, port);
}

int kv_get_phy_address(ObjectId id, uint8_t* controller, uint8_t* phy) {
  return numberedAddress(id, KV_KIND_PHY, 11, controller, phy);
}

int kv_get_enclosure_address(ObjectId id, uint8_t* controller, uint8_t* enclosure) {
  if (id.bytes[0] != KV_KIND_ENCLOSURE) return refuse(92);
  // Decodes like elementAddress but without an element number. A kNone enclosure byte blanks both
  // outputs.
  uint8_t c = id.bytes[1], e = static_cast<uint8_t>(id.bytes[4] - 64);
  if (id.bytes[4] == kNone) c = e = kNone;
  if (controller) *controller = c;
  if (enclosure) *enclosure = e;
  return 0;
}

int kv_get_enclosure_location(ObjectId id, uint8_t* controller, uint8_t* enclosure) {
  return kv_get_enclosure_address(id, controller, enclosure);
}

int kv_get_fan_address(ObjectId id, uint8_t* c, uint8_t* e, uint8_t* n) { return elementAddress(id, KV_KIND_FAN, 93, c, e, n); }
int kv_get_door_address(ObjectId id, uint8_t* c, uint8_t* e, uint8_t* n) { return elementAddress(id, KV_KIND_DOOR, 94, c, e, n); }
int kv_get_alarm_address(ObjectId id, uint8_t* c, uint8_t* e, uint8_t* n) { return elementAddress(id, KV_KIND_ALARM, 95, c, e, n); }
int kv_get_slot_address(ObjectId id, uint8_t* c, uint8_t* e, uint8_t* n) { return elementAddress(id, KV_KIND_SLOT, 96, c, e, n); }
int kv_get_temp_sensor_address(ObjectId id, uint8_t* c, uint8_t* e, uint8_t* n) {
  return elementAddress(id, KV_KIND_TEMP_SENSOR, 110, c, e, n);
}
int kv_get_power_supply_address(ObjectId id, uint8_t* c, uint8_t* e, uint8_t* n) {
  return elementAddress(id, KV_KIND_POWER_SUPPLY, 117, c, e, n);
}

int kv_get_enclosure_index(ObjectId id, uint8_t* index) {
  if (id.bytes[0] != KV_KIND_ENCLOSURE) return refuse(92);
  if (index) *index = globalEnclosureIndex(id);
  return 0;
}

int kv_get_fan_index(ObjectId id, uint8_t* i, uint8_t* n) { return elementIndex(id, KV_KIND_FAN, 93, i, n); }
int kv_get_door_index(ObjectId id, uint8_t* i, uint8_t* n) { return elementIndex(id, KV_KIND_DOOR, 94, i, n); }
int kv_get_alarm_index(ObjectId id, uint8_t* i, uint8_t* n) { return elementIndex(id, KV_KIND_ALARM, 95, i, n); }
int kv_get_slot_index(ObjectId id, uint8_t* i, uint8_t* n) {
  int rc = elementIndex(id, KV_KIND_SLOT, 96, i, n);
  // For slots only, a kNone enclosure byte also forces the element output to kNone. The other
  // index getters return byte 2 unchanged.
  if (rc == 0 && id.bytes[4] == kNone && n) *n = kNone;
  return rc;
}
int kv_get_temp_sensor_index(ObjectId id, uint8_t* i, uint8_t* n) { return elementIndex(id, KV_KIND_TEMP_SENSOR, 110, i, n); }
int kv_get_power_supply_index(ObjectId id, uint8_t* i, uint8_t* n) {
  return elementIndex(id, KV_KIND_POWER_SUPPLY, 117, i, n);
}

}  // extern "C"
