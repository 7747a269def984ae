// Enclosure element reads: counts, lists, statuses, identify states, fan
// speeds and temperatures, each through the SES status page or the SAF-TE
// buffers as byte 7 of the id says.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/enclosure_formats.h"
#include "families/nessa_family.h"

namespace kv {
namespace {

constexpr int32_t kApiFeatureNotSupported = 2;
constexpr int32_t kApiNoSuchEnclosure = 130;
constexpr int32_t kApiInvalidTemperature = 121;
constexpr int32_t kApiTemperatureUnknown = 125;

// The element kinds: SES type, highest accepted number, "does not exist" code.
struct ElementKind {
  uint8_t kind;
  uint8_t sesType;
  uint8_t highest;
  int32_t missing;
};
constexpr ElementKind kKinds[] = {
    {KV_KIND_FAN, 3, 15, 97},   {KV_KIND_POWER_SUPPLY, 2, 15, 118}, {KV_KIND_DOOR, 5, 15, 98},
    {KV_KIND_ALARM, 6, 15, 99}, {KV_KIND_SLOT, 1, 127, 100},        {KV_KIND_TEMP_SENSOR, 4, 31, 111},
};
// An unknown kind falls back to the fan row, so it gets the fan's SES type, highest number and
// missing code.
const ElementKind& kindRow(uint8_t kind) {
  for (const ElementKind& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}

// The element number check of every single-element operation (0xFF is refused too).
bool numberInRange(const ObjectId& id, const ElementKind& k) { return id.bytes[2] <= k.highest; }

// Byte 7 of an id selects the protocol. Every non-SES id takes the SAF-TE paths below.
bool isSes(const ObjectId& id) { return id.bytes[7] == kProtocolSes; }

// The low nibble of status byte 0 is the element status code. The getters treat 1 as OK, 2 as
// critical and 5 as not installed.
uint8_t statusCode(const uint8_t* e) { return e[0] & 0x0F; }

// The SAF-TE buffers: configuration (buffer 0) and status (buffer 1).
struct SafteState {
  std::vector<uint8_t> config = std::vector<uint8_t>(kSesPageBuffer, 0);
  std::vector<uint8_t> status = std::vector<uint8_t>(kSesPageBuffer, 0);
  // Configuration bytes 0..5 give the numbers of fans, supplies, slots, doors, sensors and alarms.
  // For doors and alarms only presence counts, so they report 0 or 1.
  uint32_t fans() const { return config[0]; }
  uint32_t supplies() const { return config[1]; }
  uint32_t slots() const { return config[2]; }
  uint32_t doors() const { return config[3] != 0 ? 1 : 0; }
  uint32_t sensors() const { return config[4]; }
  uint32_t alarms() const { return config[5] != 0 ? 1 : 0; }
  // A status byte at an offset the buffer holds; 0 beyond it.
  uint8_t statusAt(std::size_t at) const { return at < status.size() ? status[at] : 0; }
};

}  // namespace

// ---- helpers ----

namespace {
template <typename Family>
int readSafte(Family& family, ObjectId id, SafteState& state, bool withStatus) {
  // A read failure returns -1 and leaves the state partly filled. With withStatus false the status
  // buffer stays all zero.
  if (family.readBuffer(id, 0, state.config.data(), 64) != 0) return -1;
  if (withStatus && family.readBuffer(id, 1, state.status.data(), 2048) != 0) return -1;
  return 0;
}

// Checks that the id is an enclosure address, asks count for the total, then asks build for one id
// per number starting at 0. out is written only if every step succeeds.
template <typename List, typename Count, typename Build>
int buildList(ObjectId enclosure, List* out, Count count, Build build) {
  List list;
  clearList(list);
  uint8_t controller = 0;
  uint8_t position = 0;
  // The controller and position are not used; this call only makes a non-enclosure id fail.
  if (kv_get_enclosure_address(enclosure, &controller, &position) != 0) return -1;
  int32_t n = 0;
  if (count(&n) != 0) return -1;
  const int32_t capacity = static_cast<int32_t>(sizeof list.ids / sizeof list.ids[0]);
  for (int32_t k = 0; k < n; ++k) {
    ObjectId element;
    // A build failure aborts the whole list.
    if (build(enclosure, static_cast<uint8_t>(std::min(k, 255)), &element) != 0) return -1;
    // The builders refuse numbers the list could not hold; this keeps the copy bounded regardless.
    if (k >= capacity) break;
    list.ids[list.count++] = element;
  }
  std::memcpy(out, &list, sizeof list);
  return 0;
}
}  // namespace

int NessaFamily::getSesElementIdentify(ObjectId id, uint8_t type, uint8_t* out) {
  uint8_t e[4];
  if (getSesElementStatus(id, type, e) != 0) return -1;
  *out = id.bytes[0] == KV_KIND_SLOT ? (e[2] >> 1) & 1 : (e[1] >> 7) & 1;
  return 0;
}

int NessaFamily::readSesSlotElement(ObjectId id, uint8_t* element4) {
  const EnclosureRecord* record = enclosureRecord(id);
  if (record == nullptr || !(record->flags & kEnclosureRecordValid)) return ApiError::failApi(kApiNoSuchEnclosure);
  // Byte 5 is clamped to the 8 sub-enclosures a record holds. Unlike locateSesElements, this read
  // does not check the slot count of the sub-enclosure.
  const uint8_t sub = std::min<uint8_t>(id.bytes[5], 7);
  const int32_t offset = record->sub[sub].offsets[kSlotDeviceSlots];
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const uint32_t index = id.bytes[5] != 0 ? id.bytes[3] : id.bytes[2];
  const std::size_t at = sesElementByte(offset, index);
  // 100 is the slot kind's missing code in kKinds.
  if (offset < 0 || at + 4 > page.size()) return ApiError::failApi(100);
  std::memcpy(element4, page.data() + at, 4);
  return 0;
}

// ---- enclosure ----

int NessaFamily::getEnclosureStatus(ObjectId id, uint32_t* out) {
  if (!isSes(id)) {
    *out = 1;
    return 0;
  }
  uint8_t e[4];
  if (getSesElementStatus(id, 14, e) != 0) return -1;
  *out = statusCode(e);
  return 0;
}

int NessaFamily::getEnclosureIdentify(ObjectId id, uint8_t* out) {
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return getSesElementIdentify(id, 14, out);
}

// ---- counts and lists ----

namespace {
template <typename Family>
int countOf(Family& family, ObjectId id, uint8_t sesType, uint32_t (SafteState::*safte)() const, int32_t* out) {
  // SES counts come from the loaded enclosure record. SAF-TE counts come from the configuration
  // buffer through the given SafteState accessor.
  if (id.bytes[7] == kProtocolSes) return family.countSesElements(id, sesType, out);
  SafteState state;
  if (readSafte(family, id, state, false) != 0) return -1;
  *out = static_cast<int32_t>((state.*safte)());
  return 0;
}
}  // namespace

int NessaFamily::getFanCount(ObjectId id, int32_t* out) { return countOf(*this, id, 3, &SafteState::fans, out); }
int NessaFamily::getPowerSupplyCount(ObjectId id, int32_t* out) {
  return countOf(*this, id, 2, &SafteState::supplies, out);
}
int NessaFamily::getTempSensorCount(ObjectId id, int32_t* out) {
  return countOf(*this, id, 4, &SafteState::sensors, out);
}
int NessaFamily::getDoorCount(ObjectId id, int32_t* out) { return countOf(*this, id, 5, &SafteState::doors, out); }
int NessaFamily::getAlarmCount(ObjectId id, int32_t* out) { return countOf(*this, id, 6, &SafteState::alarms, out); }
int NessaFamily::getSlotCount(ObjectId id, int32_t* out) { return countOf(*this, id, 1, &SafteState::slots, out); }

int NessaFamily::getFanList(ObjectId id, ObjectIdList16* out) {
  return buildList(id, out, [&](int32_t* n) { return getFanCount(id, n); }, kv_make_fan_id);
}
int NessaFamily::getPowerSupplyList(ObjectId id, ObjectIdList16* out) {
  return buildList(id, out, [&](int32_t* n) { return getPowerSupplyCount(id, n); }, kv_make_power_supply_id);
}
int NessaFamily::getTempSensorList(ObjectId id, ObjectIdList32* out) {
  return buildList(id, out, [&](int32_t* n) { return getTempSensorCount(id, n); }, kv_make_temp_sensor_id);
}
int NessaFamily::getDoorList(ObjectId id, ObjectIdList16* out) {
  return buildList(id, out, [&](int32_t* n) { return getDoorCount(id, n); }, kv_make_door_id);
}
int NessaFamily::getAlarmList(ObjectId id, ObjectIdList16* out) {
  return buildList(id, out, [&](int32_t* n) { return getAlarmCount(id, n); }, kv_make_alarm_id);
}
int NessaFamily::getSlotList(ObjectId id, ObjectIdList128* out) {
  return buildList(id, out, [&](int32_t* n) { return getSlotCount(id, n); }, kv_make_slot_id);
}

// ---- single elements ----

namespace {
// The number check; then, for SES, the element's status bytes.
template <typename Family>
int sesElement(Family& family, ObjectId id, uint8_t* e) {
  // The SES type comes from the kind in byte 0 of the id; the number check itself is
  // KV_CHECK_NUMBER in each caller.
  return family.getSesElementStatus(id, kindRow(id.bytes[0]).sesType, e);
}

// Not installed gives 2. Then the 0x40 bit of byte 3 gives 1 and the 0x10 bit gives 3, both tested
// before OK gives 0; anything else gives 128. For example, OK with 0x40 set reports 1.
uint8_t fanOrSupplyStatus(const uint8_t* e) {
  if (statusCode(e) == 5) return 2;
  if (e[3] & 0x40) return 1;
  if (e[3] & 0x10) return 3;
  if (statusCode(e) == 1) return 0;
  return 128;
}
}  // namespace

// Refuses an element number above the kind's highest, using that kind's missing code. The kind is
// taken from the id, not from the getter that uses the macro.
#define KV_CHECK_NUMBER(id)                                        \
  do {                                                             \
    const ElementKind& row_ = kindRow((id).bytes[0]);              \
    if (!numberInRange((id), row_)) return ApiError::failApi(row_.missing); \
  } while (0)

int NessaFamily::getFanStatus(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (isSes(id)) {
    uint8_t e[4];
    if (sesElement(*this, id, e) != 0) return -1;
    *out = fanOrSupplyStatus(e);
    return 0;
  }
  SafteState s;
  if (readSafte(*this, id, s, true) != 0) return -1;
  // The SAF-TE status buffer starts with one byte per fan, so fan n is byte n.
  if (id.bytes[2] >= s.fans()) return ApiError::failApi(97);
  *out = s.statusAt(id.bytes[2]);
  return 0;
}

int NessaFamily::getFanSpeed(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  uint8_t e[4];
  if (sesElement(*this, id, e) != 0) return -1;
  if (statusCode(e) == 5) return ApiError::failApi(97);
  *out = e[3] & 0x07;
  return 0;
}

int NessaFamily::getFanRpm(ObjectId id, int32_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  uint8_t e[4];
  if (sesElement(*this, id, e) != 0) return -1;
  if (statusCode(e) == 5) return ApiError::failApi(97);
  // The speed is 11 bits spread over bytes 1 and 2, in units of 10 rpm. For example, 0x01 and 0x2C
  // give 300, reported as 3000.
  const int32_t speed = ((e[1] & 0x07) << 8) | e[2];
  // A zero reading from an OK fan with a non-zero speed code is treated as a fan that does not
  // report rpm.
  if (speed == 0 && (e[3] & 0x07) != 0 && statusCode(e) == 1) return ApiError::failApi(kApiFeatureNotSupported);
  *out = 10 * speed;
  return 0;
}

int NessaFamily::getFanIdentify(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return getSesElementIdentify(id, 3, out);
}

int NessaFamily::getPowerSupplyStatus(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) {
    *out = 0;
    return 0;
  }
  uint8_t e[4];
  if (sesElement(*this, id, e) != 0) return -1;
  *out = fanOrSupplyStatus(e);
  return 0;
}

int NessaFamily::getPowerSupplyFaultFlags(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  uint8_t e[4];
  if (sesElement(*this, id, e) != 0) return -1;
  if (statusCode(e) == 5) return ApiError::failApi(118);
  // DC over-voltage, under-voltage and over-current (SES bits 3, 2, 1) as
  // bits 2, 1 and 0, the way the programs read them.
  *out = static_cast<uint8_t>((e[2] & 0x0E) >> 1);
  return 0;
}

int NessaFamily::getPowerSupplyIdentify(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return getSesElementIdentify(id, 2, out);
}

int NessaFamily::getTempSensorStatus(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) {
    *out = 0;
    return 0;
  }
  uint8_t e[4];
  if (sesElement(*this, id, e) != 0) return -1;
  const uint8_t code = statusCode(e);
  *out = code == 5 ? 2 : code == 1 ? 0 : (code == 2 || (e[3] & 0x0F)) ? 1 : 128;
  return 0;
}

int NessaFamily::getTempSensorAlarmFlags(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  uint8_t e[4];
  if (sesElement(*this, id, e) != 0) return -1;
  if (statusCode(e) == 5) return ApiError::failApi(111);
  *out = e[3] & 0x0F;
  return 0;
}

int NessaFamily::getTemperature(ObjectId id, int32_t* out) {
  KV_CHECK_NUMBER(id);
  if (isSes(id)) {
    uint8_t e[4];
    if (sesElement(*this, id, e) != 0) return -1;
    const uint8_t code = statusCode(e);
    if (code == 5) return ApiError::failApi(111);
    if (code == 0 || code > 5) return ApiError::failApi(kApiTemperatureUnknown);
    if (e[2] == 0) return ApiError::failApi(kApiInvalidTemperature);
    *out = static_cast<int32_t>(e[2]) - 20;
    return 0;
  }
  SafteState s;
  if (readSafte(*this, id, s, false) != 0) return -1;
  const uint32_t n = id.bytes[2];
  // Only the configuration has been read at this point; the sensor number is checked against it
  // before the status buffer is fetched.
  if (n >= s.sensors() || n >= 32) return ApiError::failApi(111);
  if (s.status.empty() || readBuffer(id, 1, s.status.data(), 2048) != 0) return -1;
  // Temperature bytes follow the fan, supply and slot bytes plus one door byte and one alarm byte.
  const int32_t raw = s.statusAt(s.fans() + s.supplies() + s.slots() + 2 + n);
  *out = (s.config[6] & 0x80) ? raw - 10 : (5 * raw - 210) / 9;
  return 0;
}

int NessaFamily::getTempSensorIdentify(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return getSesElementIdentify(id, 4, out);
}

int NessaFamily::getDoorStatus(ObjectId id, int32_t* out) {
  KV_CHECK_NUMBER(id);
  if (isSes(id)) {
    uint8_t e[4];
    if (sesElement(*this, id, e) != 0) return -1;
    *out = statusCode(e) == 5 ? 2 : statusCode(e) == 1 ? (e[3] & 0x01) : 128;
    return 0;
  }
  SafteState s;
  if (readSafte(*this, id, s, true) != 0) return -1;
  // doors() is 0 or 1, so only number 0 can pass.
  if (id.bytes[2] >= s.doors()) return ApiError::failApi(98);
  *out = s.statusAt(s.fans() + s.supplies() + s.slots() + id.bytes[2]);
  return 0;
}

int NessaFamily::getAlarmStatus(ObjectId id, int32_t* out) {
  KV_CHECK_NUMBER(id);
  if (isSes(id)) {
    uint8_t e[4];
    if (sesElement(*this, id, e) != 0) return -1;
    const uint8_t code = statusCode(e);
    *out = code == 5 ? 2 : code == 1 ? 0 : (e[3] & 0x40) ? 3 : (code == 2 || (e[3] & 0x0F)) ? 1 : 128;
    return 0;
  }
  SafteState s;
  if (readSafte(*this, id, s, true) != 0) return -1;
  if (id.bytes[2] >= s.alarms()) return ApiError::failApi(99);
  *out = s.statusAt(s.fans() + s.supplies() + s.slots() + 1 + id.bytes[2]);
  return 0;
}

int NessaFamily::getSlotStatus(ObjectId id, uint32_t* out) {
  KV_CHECK_NUMBER(id);
  if (isSes(id)) {
    uint8_t e[4];
    if (readSesSlotElement(id, e) != 0) return -1;
    *out = statusCode(e) == 1 ? 9 : (e[2] & 0x08) ? 2 : (e[2] & 0x04) ? 4 : 0;
    return 0;
  }
  SafteState s;
  if (readSafte(*this, id, s, false) != 0) return -1;
  if (id.bytes[2] >= s.slots()) return ApiError::failApi(100);
  // Slot states come from buffer 4, read into the status vector, with four bytes per slot and the
  // flags in the last byte.
  if (readBuffer(id, 4, s.status.data(), 2048) != 0) return -1;
  const uint8_t b = s.statusAt(4u * id.bytes[2] + 3);
  *out = ((b & 0x01) ? 1u : 0u) | ((b & 0x04) ? 8u : 0u) | ((b & 0x02) ? 6u : 0u);
  return 0;
}

int NessaFamily::getSlotIdentify(ObjectId id, uint8_t* out) {
  KV_CHECK_NUMBER(id);
  if (isSes(id)) {
    uint8_t e[4];
    if (readSesSlotElement(id, e) != 0) return -1;
    *out = (e[2] >> 1) & 1;
    return 0;
  }
  SafteState s;
  if (readSafte(*this, id, s, false) != 0) return -1;
  if (id.bytes[2] >= s.slots()) return ApiError::failApi(100);
  if (readBuffer(id, 4, s.status.data(), 2048) != 0) return -1;
  *out = s.statusAt(4u * s.slots() + 1 + id.bytes[2]) != 0 ? 1 : 0;
  return 0;
}

#undef KV_CHECK_NUMBER

}  // namespace kv
