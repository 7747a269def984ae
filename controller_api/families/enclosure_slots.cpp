// The mapping between drive ports and enclosure slots: SES enclosures by the
// drive table's enclosure and slot numbers, SAF-TE enclosures by the SCSI id
// each slot reports in the status buffer.
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/enclosure_formats.h"
#include "families/nessa_family.h"

namespace kv {
namespace {

constexpr int32_t kApiInvalidPort = 11;
constexpr int32_t kApiNoSlot = 100;
constexpr int32_t kApiNotConnected = 101;
constexpr uint16_t kDriveTable = 0x200;
constexpr uint16_t kParamEnclosure = 30;
constexpr uint16_t kParamSlot = 31;

// Rewrites only the kind byte, so the result names the controller that owns the port, slot or
// enclosure. The controller-level parameter and probe calls below are given ids made this way.
ObjectId asController(ObjectId id) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}

}  // namespace

// Maps a drive port to its enclosure slot id, and the controller's enclosure protocol decides how.
// For SES, the port's drive-table entry gives the enclosure and slot numbers, and the enclosure is
// probed and cached when it has no valid record. Any other protocol is handled as SAF-TE: each
// enclosure's status buffer is scanned for the port number.
int NessaFamily::getDriveSlot(ObjectId portId, ObjectId* slotId) {
  int32_t ports = 0;
  if (getPortCount(portId, &ports) != 0) return -1;
  const uint8_t port = portId.bytes[2];
  // The port must be below the controller's port count and below 128, the drive-table range that
  // starts at table 0x200. 0xFF is refused outright.
  if (port == 0xFF || port >= ports || port >= 128) return ApiError::failApi(kApiInvalidPort);
  uint8_t protocol = 0;
  if (getEnclosureProtocol(asController(portId), &protocol) != 0) return -1;

  if (protocol == kProtocolSes) {
    if (!isDrivePresent(portId, port)) return ApiError::failApi(kApiNotConnected);
    uint8_t controller = 0;
    // The controller number of the port's controller: the decoder takes
    // controller ids only, so it is given the port id's controller.
    if (kv_get_controller_number(asController(portId), &controller) != 0) return -1;
    // The enclosure record index is 16 x controller + enclosure number, so both the controller and
    // the enclosure must lie in 0-15.
    if (controller > 15) return ApiError::failApi(kApiInvalidPort);
    const uint16_t table = static_cast<uint16_t>(kDriveTable + port);
    uint8_t enclosure = 0, slot = 0;
    if (getParam(asController(portId), &enclosure, 1, table, kParamEnclosure, 1) != 0) return -1;
    if (enclosure > 15) return ApiError::failApi(kApiNotConnected);
    if (getParam(asController(portId), &slot, 1, table, kParamSlot, 1) != 0) return -1;
    if (slot >= 128) return ApiError::failApi(kApiNotConnected);
    ObjectId probe = blankId();
    probe.bytes[1] = controller;
    // The record lookup keys on the controller byte and byte 4, which holds the enclosure number +
    // 64; enclosure 3 gives 67.
    probe.bytes[4] = static_cast<uint8_t>(64 + enclosure);
    const EnclosureRecord* record = enclosureRecord(probe);
    ObjectId enclosureId;
    // A valid cached record supplies the access mode, so no probe is sent. Byte 5, the
    // sub-enclosure or LUN, is set to 0.
    if (record && (record->flags & kEnclosureRecordValid)) {
      if (kv_make_enclosure_id(controller, enclosure, &enclosureId) != 0) return -1;
      enclosureId.bytes[6] = record->accessMode;
      enclosureId.bytes[5] = 0;
    } else {
      // With no valid record the enclosure is probed. The 32-entry position-mode table, indexed by
      // enclosure number, supplies its access mode, and an unreadable table counts as all zeros.
      uint8_t modes[32] = {};
      if (getEnclosureProtocol(asController(portId), &protocol) != 0) return -1;
      if (getEnclosurePositionModes(asController(portId), modes) != 0) std::memset(modes, 0, sizeof modes);
      int32_t lunCount = 0;
      // Only a result of exactly 1 counts as connected. The LUN count it returns sizes the record
      // that loadEnclosureRecord then caches.
      if (probeEnclosure(asController(portId), enclosure, protocol, modes[enclosure], &lunCount) != 1)
        return ApiError::failApi(kApiNotConnected);
      if (kv_make_enclosure_id(controller, enclosure, &enclosureId) != 0) return -1;
      enclosureId.bytes[7] = protocol;
      enclosureId.bytes[6] = modes[enclosure];
      loadEnclosureRecord(&enclosureId, lunCount);
    }
    ObjectId out;
    if (kv_make_slot_id(enclosureId, slot, &out) != 0) return -1;
    *slotId = out;
    return 0;
  }

  // SAF-TE: the slot whose SCSI id byte is the port number.
  uint8_t controller = 0, portNumber = 0;
  if (kv_get_port_address(portId, &controller, &portNumber) != 0) return -1;
  ObjectId out = blankId();
  out.bytes[0] = KV_KIND_SLOT;
  out.bytes[1] = controller;
  ObjectIdList16 enclosures;
  if (getEnclosureList(asController(portId), &enclosures) != 0) return -1;
  std::vector<uint8_t> config(kSesPageBuffer, 0), status(kSesPageBuffer, 0);
  bool found = false;
  // At most 16 enclosures are scanned, and both loops stop at the first slot whose SCSI id byte
  // equals the port number.
  for (uint32_t e = 0; e < enclosures.count && e < 16 && !found; ++e) {
    const ObjectId enclosure = enclosures.ids[e];
    if (readBuffer(enclosure, 0, config.data(), 64) != 0) return -1;
    if (readBuffer(enclosure, 1, status.data(), 2048) != 0) return -1;
    // Buffer 0 is the configuration and buffer 1 the status. The slots' SCSI id bytes start at
    // status byte config[0] + config[1], one per slot, for config[2] slots; with 2, 3 and 8 they
    // are bytes 5-12. The scan is also bounded by the 2048-byte buffer.
    const uint32_t base = config[0] + config[1];
    for (uint32_t j = 0; j < config[2] && base + j < status.size() && !found; ++j) {
      if (status[base + j] != portNumber) continue;
      uint8_t c = 0, position = 0;
      if (kv_get_enclosure_address(enclosure, &c, &position) != 0) return -1;
      if (kv_make_slot_id(enclosure, static_cast<uint8_t>(j), &out) != 0) return -1;
      found = true;
    }
  }
  *slotId = out;
  return 0;
}

// Reverse mapping from a slot to a port. For SES, parameter 3 of table 2 gives one byte per port,
// and bit 7 selects the ports worth checking. Each selected port's drive-table enclosure and slot
// are compared with slot id byte 4 − 64 and byte 2, and the first match becomes the port id. For
// SAF-TE, the port number is read from the status buffer at the slot's position.
int NessaFamily::getSlotDrive(ObjectId slotId, ObjectId* portId) {
  const uint8_t n = slotId.bytes[2];
  if (n == 0xFF || n >= 128) return ApiError::failApi(kApiNoSlot);
  if (slotId.bytes[7] == kProtocolSes) {
    ObjectId out = blankId();
    uint8_t summary[128] = {};
    if (getParam(asController(slotId), summary, sizeof summary, 2, 3, 128) != 0) return -1;
    for (uint16_t port = 0; port < 128; ++port) {
      if (!(summary[port] & 0x80)) continue;
      const uint16_t table = static_cast<uint16_t>(kDriveTable + port);
      uint8_t enclosure = 0, slot = 0;
      if (getParam(asController(slotId), &enclosure, 1, table, kParamEnclosure, 1) != 0) return -1;
      if (enclosure > 15 || enclosure != static_cast<uint8_t>(slotId.bytes[4] - 64)) continue;
      if (getParam(asController(slotId), &slot, 1, table, kParamSlot, 1) != 0) return -1;
      if (slot >= 128 || slot != n) continue;
      if (kv_make_port_id(slotId.bytes[1], static_cast<uint8_t>(port), &out) != 0) return -1;
      *portId = out;
      return 0;
    }
    return ApiError::failApi(kApiNotConnected);
  }
  std::vector<uint8_t> config(kSesPageBuffer, 0), status(kSesPageBuffer, 0);
  if (readBuffer(slotId, 0, config.data(), 64) != 0) return -1;
  // The slot number must be below the slot count config[2] before the status buffer is indexed
  // with it.
  if (n >= config[2]) return ApiError::failApi(kApiNoSlot);
  if (readBuffer(slotId, 1, status.data(), 2048) != 0) return -1;
  ObjectId out;
  if (kv_make_port_id(slotId.bytes[1], status[config[0] + config[1] + n], &out) != 0) return -1;
  *portId = out;
  return 0;
}

}  // namespace kv
