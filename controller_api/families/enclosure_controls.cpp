// Enclosure element settings: identify indications, fan speed and power,
// alarm muting, power supply power and door locks, through the SES control
// page (read-modify-write) or the SAF-TE commands.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "families/enclosure_formats.h"
#include "families/nessa_family.h"

namespace kv {
namespace {

constexpr int32_t kApiFeatureNotSupported = 2;
constexpr int32_t kApiInvalidFanSpeed = 124;
constexpr int32_t kApiFanSpeedNotTaken = 128;
// kSelect is bit 7 of element byte 0. It is set on the element being written back in a control
// page.
constexpr uint8_t kSelect = 0x80;

bool isSes(const ObjectId& id) { return id.bytes[7] == kProtocolSes; }

// Element number check of the single-element operations; 0xFF is refused.
int checkNumber(const ObjectId& id, uint8_t highest, int32_t missing) {
  // 0xFF exceeds every highest value used (15, 31 and 127), so a kNone element number is always
  // refused here.
  return id.bytes[2] <= highest ? 0 : ApiError::failApi(missing);
}

// The page length is big-endian in bytes 2 and 3 and excludes the 4-byte header.
uint16_t pageLength(const std::vector<uint8_t>& page) { return static_cast<uint16_t>((page[2] << 8) | page[3]); }

uint32_t elementIndex(const ObjectId& id, uint8_t type) {
  // An enclosure element (type 14) is always element 0.
  if (type == 14) return 0;
  return id.bytes[5] != 0 ? id.bytes[3] : id.bytes[2];
}

// Sends a control page of length bytes 2-3 + 4, bounded by the buffer.
int sendPage(NessaFamily& family, ObjectId id, std::vector<uint8_t>& page) {
  // The buffer was read as status page 2, so byte 0 is set back to 2 before sending. Example:
  // length bytes 0x00 0x3C give 0x3C + 4 = 64 bytes, capped at the buffer size.
  page[0] = 2;
  const uint32_t length = std::min<uint32_t>(pageLength(page) + 4u, kSesPageBuffer);
  return family.sendDiagnostic(id, page.data(), static_cast<uint16_t>(length));
}

}  // namespace

// The order is locate, read page 2, edit one element, then send. Every other element goes back
// with the bytes it was read with.
int NessaFamily::setSesElementIdentify(ObjectId id, uint8_t type, uint8_t on) {
  int32_t offset = 0, count = 0;
  if (locateSesElements(id, type, &offset, &count) != 0) return -1;
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const std::size_t at = sesElementByte(offset, elementIndex(id, type));
  // An offset that is negative or past the buffer refuses with 127 before anything is sent.
  if (offset < 0 || at + 4 > page.size()) return ApiError::failApi(127);
  uint8_t* e = page.data() + at;
  e[0] |= kSelect;
  // The status element goes back as the control element. For a cooling
  // element or a power supply, byte 3 bit 5 of a control element requests
  // the element on and a clear bit requests it off, while the status has
  // RQSTED ON there (clear for an element running on its own) and OFF in
  // bit 4: the request keeps the element as it is, on unless it is off.
  if (type == 3 || type == 2) {
    const bool off = (e[3] & 0x10) != 0;
    e[3] = static_cast<uint8_t>((e[3] & ~0x30) | (off ? 0x00 : 0x20));
  }
  const bool slot = id.bytes[0] == KV_KIND_SLOT;
  // The bit is set only when on equals 1; any other value clears it. Slots use byte 2 bit 1 and
  // the other kinds use byte 1 bit 7.
  uint8_t& bits = slot ? e[2] : e[1];
  const uint8_t mask = slot ? 0x02 : 0x80;
  bits = static_cast<uint8_t>(on == 1 ? (bits | mask) : (bits & ~mask));
  return sendPage(*this, id, page);
}

// Each bit of flags copies one field from request: 1 copies byte 1 bit 7, 2 copies byte 3 bit 6,
// and 4 copies byte 3 bit 5 (bit 4 for type 6). Bit 8 copies byte 3 bits 0x27 for type 3 or 0x0F
// for type 6. The page is then read back and each chosen field is checked.
int NessaFamily::setSesElementControl(ObjectId id, uint8_t type, uint8_t flags, const uint8_t* request) {
  int32_t offset = 0, count = 0;
  if (locateSesElements(id, type, &offset, &count) != 0) return -1;
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const std::size_t at = sesElementByte(offset, elementIndex(id, type));
  if (offset < 0 || at + 4 > page.size()) return ApiError::failApi(127);
  uint8_t e[4];
  std::memcpy(e, page.data() + at, 4);
  // An element with status code 5 is refused before anything is written, with a code that depends
  // on the type.
  if ((e[0] & 0x0F) == 5) return ApiError::failApi(type == 3 ? 97 : type == 6 ? 99 : 118);
  // Bits 4 and 5 of byte 0 are cleared and the select bit is set.
  e[0] = static_cast<uint8_t>((e[0] & ~0x30) | kSelect);
  auto copy = [&](int byte, uint8_t mask) { e[byte] = static_cast<uint8_t>((e[byte] & ~mask) | (request[byte] & mask)); };
  if (flags & 1) copy(1, 0x80);
  if (flags & 2) copy(3, 0x40);
  if (flags & 4) copy(3, type == 6 ? 0x10 : 0x20);
  if (flags & 8) {
    if (type == 3) copy(3, 0x27);
    if (type == 6) copy(3, 0x0F);
  }
  // For every type except 3, bytes from 8 onward are zeroed, dropping the other elements' bytes.
  // This must come before the memcpy, which restores this element even when it lies in the zeroed
  // range.
  if (type != 3) std::fill(page.begin() + 8, page.end(), 0);
  std::memcpy(page.data() + at, e, 4);
  if (sendPage(*this, id, page) != 0) return -1;
  if (receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const uint8_t* s = page.data() + at;
  if ((flags & 1) && ((s[1] ^ request[1]) & 0x80)) return ApiError::failApi(kApiFeatureNotSupported);
  if (flags & 2) {
    // For type 6 the requested bit 6 is checked against status bit 7; the other types check bit 6.
    const bool got = type == 6 ? (s[3] & 0x80) : (s[3] & 0x40);
    if (got != static_cast<bool>(request[3] & 0x40)) return ApiError::failApi(kApiFeatureNotSupported);
  }
  if (flags & 4) {
    if (type == 6) {
      if ((s[3] ^ request[3]) & 0x10) return ApiError::failApi(kApiFeatureNotSupported);
    } else {
      // The request is taken only when status bit 5 matches it and bit 4 is its opposite. For
      // example, requesting on (0x20) needs bit 5 set and bit 4 clear.
      const bool requested = request[3] & 0x20;
      if (static_cast<bool>(s[3] & 0x20) != requested || static_cast<bool>(s[3] & 0x10) == requested)
        return ApiError::failApi(kApiFeatureNotSupported);
    }
  }
  if (flags & 8) {
    // A fan speed that did not take gives its own code, kApiFanSpeedNotTaken, while every other
    // mismatch gives kApiFeatureNotSupported.
    if (type == 3 && ((s[3] ^ request[3]) & 0x07)) return ApiError::failApi(kApiFanSpeedNotTaken);
    if (type == 6 && ((s[3] ^ request[3]) & 0x0F)) return ApiError::failApi(kApiFeatureNotSupported);
  }
  return 0;
}

int NessaFamily::setSesSlotControl(ObjectId id, const uint8_t* request) {
  const EnclosureRecord* record = enclosureRecord(id);
  if (record == nullptr || !(record->flags & kEnclosureRecordValid)) return ApiError::failApi(130);
  // The offset comes from the cached enclosure record rather than locateSesElements. The
  // sub-enclosure byte is clamped to 7 to stay inside sub.
  const int32_t offset = record->sub[std::min<uint8_t>(id.bytes[5], 7)].offsets[kSlotDeviceSlots];
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const std::size_t at = sesElementByte(offset, elementIndex(id, 1));
  if (offset < 0 || at + 4 > page.size()) return ApiError::failApi(100);
  uint8_t* e = page.data() + at;
  e[0] = static_cast<uint8_t>((e[0] & ~0x30) | kSelect);
  // Only byte 2 bit 1, the identify bit, is taken from request; the rest of the element stays as
  // read.
  e[2] = static_cast<uint8_t>((e[2] & ~0x02) | (request[2] & 0x02));
  return sendPage(*this, id, page);
}

int NessaFamily::setFanSpeedSafte(ObjectId id, uint8_t speed) {
  std::vector<uint8_t> buffer(kSesPageBuffer, 0);
  if (readBuffer(id, 0, buffer.data(), 64) != 0) return -1;
  const uint8_t n = id.bytes[2];
  // Byte 0 of buffer 0 gives the fan count, so buffer[0] = 4 accepts fans 0 to 3. The fan must
  // also be 15 or lower and not kNone.
  if (n == 0xFF || n >= buffer[0] || n > 15) return ApiError::failApi(97);
  uint8_t setting = speed;
  // The mapping is 1–3 to 1, 4 to 2, 5–6 to 3 and 7 to 4. Zero and values above 7 pass through
  // unchanged.
  if (speed >= 1 && speed <= 3) setting = 1;
  else if (speed == 4) setting = 2;
  else if (speed == 5 || speed == 6) setting = 3;
  else if (speed == 7) setting = 4;
  std::fill(buffer.begin(), buffer.end(), 0);
  buffer[0] = 0x13;
  buffer[1] = n;
  buffer[2] = setting;
  return writeBuffer(id, buffer.data(), static_cast<uint16_t>(kSesPageBuffer));
}

int NessaFamily::setGlobalFlagSafte(ObjectId id, bool door, uint8_t value) {
  std::vector<uint8_t> buffer(kSesPageBuffer, 0);
  if (readBuffer(id, 0, buffer.data(), 64) != 0) return -1;
  const uint8_t n = id.bytes[2];
  // The count is 1 when byte 3 (door) or byte 5 (alarm) of buffer 0 is nonzero, and 0 otherwise.
  // So only element 0 is ever accepted, and only if present.
  const uint32_t count = (door ? buffer[3] : buffer[5]) != 0 ? 1 : 0;
  if (n == 0xFF || n >= count || n > 15) return ApiError::failApi(door ? 98 : 99);
  ObjectId controller = id;
  controller.bytes[0] = KV_KIND_CONTROLLER;
  // The lock covers both the read of buffer 5 and the write, and every return after it unlocks.
  if (lockController(controller, kLockTimeout) != 0) return -1;
  if (readBuffer(id, 5, buffer.data(), 2048) != 0) {
    unlockController(controller);
    return -1;
  }
  // The three flag bytes shift up one place behind the 0x15 command byte. A door lock then edits
  // bit 2 of the second flag byte, and an alarm edits bit 0 of the first.
  const uint8_t g0 = buffer[0], g1 = buffer[1], g2 = buffer[2];
  buffer[0] = 0x15;
  buffer[1] = g0;
  buffer[2] = g1;
  buffer[3] = g2;
  if (door)
    buffer[2] = static_cast<uint8_t>(value ? (buffer[2] | 0x04) : (buffer[2] & ~0x04));
  else
    buffer[1] = static_cast<uint8_t>(value ? (buffer[1] | 0x01) : (buffer[1] & ~0x01));
  const int rc = writeBuffer(id, buffer.data(), static_cast<uint16_t>(kSesPageBuffer));
  unlockController(controller);
  return rc;
}

int NessaFamily::setSlotIdentifySafte(ObjectId id, uint8_t on) {
  ObjectId controller = id;
  controller.bytes[0] = KV_KIND_CONTROLLER;
  if (lockController(controller, kLockTimeout) != 0) return -1;
  uint32_t flags = 0;
  // The current slot flags are read under the lock, so the rebuilt setting keeps their other bits.
  if (getSlotStatus(id, &flags) != 0) {
    unlockController(controller);
    return -1;
  }
  const uint32_t s = flags & 7;
  std::vector<uint8_t> buffer(kSesPageBuffer, 0);
  buffer[0] = 0x12;
  buffer[1] = id.bytes[2];
  // Status bit 1 stays in bit 1, status bit 2 moves to bit 0, and bit 2 is set when identify is
  // requested. For example, flags 6 with on gives 2 | 1 | 4 = 7.
  buffer[2] = static_cast<uint8_t>((s & 2) | ((s >> 2) & 1) | (on ? 4 : 0));
  const int rc = writeBuffer(id, buffer.data(), 64);
  unlockController(controller);
  return rc;
}

// ---- entry methods ----

int NessaFamily::setEnclosureIdentify(ObjectId id, uint8_t on) {
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  // Type 14 makes elementIndex return 0 whatever the id's number bytes hold.
  return setSesElementIdentify(id, 14, on);
}
int NessaFamily::setFanIdentify(ObjectId id, uint8_t on) {
  if (checkNumber(id, 15, 97) != 0) return -1;
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return setSesElementIdentify(id, 3, on);
}
int NessaFamily::setPowerSupplyIdentify(ObjectId id, uint8_t on) {
  if (checkNumber(id, 15, 118) != 0) return -1;
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return setSesElementIdentify(id, 2, on);
}
int NessaFamily::setTempSensorIdentify(ObjectId id, uint8_t on) {
  if (checkNumber(id, 31, 111) != 0) return -1;
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return setSesElementIdentify(id, 4, on);
}
int NessaFamily::setDoorIdentify(ObjectId id, uint8_t on) {
  if (checkNumber(id, 15, 98) != 0) return -1;
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  return setSesElementIdentify(id, 5, on);
}
int NessaFamily::setSlotIdentify(ObjectId id, uint8_t on) {
  if (checkNumber(id, 127, 100) != 0) return -1;
  if (!isSes(id)) return setSlotIdentifySafte(id, on);
  // Only on == 1 sets the identify bit; any other value clears it.
  const uint8_t request[4] = {kSelect, 0, static_cast<uint8_t>(on == 1 ? 0x02 : 0x00), 0};
  return setSesSlotControl(id, request);
}
int NessaFamily::setFanSpeed(ObjectId id, uint8_t speed) {
  if (checkNumber(id, 15, 97) != 0) return -1;
  if (!isSes(id)) return setFanSpeedSafte(id, speed);
  // Speed 0 is refused on SES only; the SAF-TE path above passes 0 through.
  if (speed == 0) return ApiError::failApi(kApiInvalidFanSpeed);
  // Bit 5 asks for the fan on and the low 3 bits carry the speed. Values above 7 wrap: 9 sends
  // speed 1.
  const uint8_t request[4] = {kSelect, 0, 0, static_cast<uint8_t>(0x20 | (speed & 0x07))};
  return setSesElementControl(id, 3, 8, request);
}
int NessaFamily::setFanPower(ObjectId id, uint8_t on) {
  if (checkNumber(id, 15, 97) != 0) return -1;
  // On SAF-TE, fan power on becomes speed 4 (setting 2) and off becomes speed 0.
  if (!isSes(id)) return setFanSpeedSafte(id, on == 1 ? 4 : 0);
  const uint8_t request[4] = {kSelect, 0, 0, static_cast<uint8_t>((on & 1) ? 0x20 : 0x00)};
  return setSesElementControl(id, 3, 4, request);
}
int NessaFamily::setPowerSupplyPower(ObjectId id, uint8_t on) {
  if (checkNumber(id, 15, 118) != 0) return -1;
  if (!isSes(id)) return ApiError::failApi(kApiFeatureNotSupported);
  const uint8_t request[4] = {kSelect, 0, 0, static_cast<uint8_t>((on & 1) ? 0x20 : 0x00)};
  return setSesElementControl(id, 2, 4, request);
}
int NessaFamily::setAlarmState(ObjectId id, uint8_t value) {
  if (checkNumber(id, 15, 99) != 0) return -1;
  if (!isSes(id)) return setGlobalFlagSafte(id, false, value);
  // value == 1 clears byte 3 bit 6 and any other value sets it. The flags argument 2 copies only
  // that bit.
  const uint8_t request[4] = {kSelect, 0, 0, static_cast<uint8_t>(value != 1 ? 0x40 : 0x00)};
  return setSesElementControl(id, 6, 2, request);
}
int NessaFamily::setDoorLock(ObjectId id, uint8_t lock) {
  if (checkNumber(id, 15, 98) != 0) return -1;
  // On SES, a door lock request returns 0 and writes nothing.
  if (isSes(id)) return 0;
  return setGlobalFlagSafte(id, true, lock);
}

int NessaFamily::getElementIdentifySupport(ObjectId id, uint32_t* out) {
  const uint8_t kind = id.bytes[0];
  // Slots, drives and units always report support, and any other non-SES element reports none.
  if (kind == KV_KIND_SLOT || kind == KV_KIND_DRIVE || kind == KV_KIND_UNIT) {
    *out = 1;
    return 0;
  }
  if (!isSes(id)) {
    *out = 0;
    return 0;
  }
  uint8_t type = 0;
  switch (kind) {
    case KV_KIND_ENCLOSURE: type = 14; break;
    case KV_KIND_FAN: type = 3; break;
    case KV_KIND_POWER_SUPPLY: type = 2; break;
    case KV_KIND_DOOR: type = 5; break;
    case KV_KIND_ALARM: type = 6; break;
    case KV_KIND_TEMP_SENSOR: type = 4; break;
    default: return ApiError::failApi(kApiFeatureNotSupported);
  }
  uint8_t before = 0, after = 0;
  // Support is probed by reading the identify state, setting it on, reading it back, then
  // restoring the first reading. An element that keeps the bit off reports 0.
  if (getSesElementIdentify(id, type, &before) != 0) return -1;
  if (setSesElementIdentify(id, type, 1) != 0) return -1;
  if (getSesElementIdentify(id, type, &after) != 0) return -1;
  if (setSesElementIdentify(id, type, before) != 0) return -1;
  *out = after == 1 ? 1 : 0;
  return 0;
}

}  // namespace kv
