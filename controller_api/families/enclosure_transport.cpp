// Enclosure services: the SCSI pass-through command (firmware opcode 0x10),
// the SCSI commands built on it, and the controller's enclosure parameters.
#include <algorithm>
#include <cstring>

#include "core/api_error.h"
#include "families/enclosure_formats.h"
#include "families/nessa_family.h"
#include "os/linux_os_layer.h"

namespace kv {
namespace {

constexpr uint8_t kOpScsiPassThrough = 0x10;
constexpr int32_t kApiInvalidArgument = 122;
constexpr int32_t kApiWrongPage = 126;
constexpr uint16_t kEnclosureTable = 8;

// Stores the word little-endian at packet bytes at and at + 1.
void putLun(NessaCommandPacket& packet, std::size_t at, uint16_t word) {
  packet.raw[at] = static_cast<uint8_t>(word & 0xFF);
  packet.raw[at + 1] = static_cast<uint8_t>(word >> 8);
}

// Fills packet bytes 124-135 for the target the id names. sesLunWord is the
// LUN word of an SES enclosure (the plain pass-through puts the LUN there,
// the enclosure command 0).
void fillTarget(NessaCommandPacket& packet, const ObjectId& id, uint8_t lun, bool plainCommand) {
  // Byte 4 below 64 addresses a device target directly, with the LUN in both words. Byte 4 of 64
  // or more is an enclosure (number + 64). An SES enclosure keeps byte 4 as its target and, for
  // the plain command only, puts the LUN in bits 12-15 of the first word; LUN 5 gives 0x5000. A
  // SAF-TE enclosure goes to target 0x40 with its number in those bits; byte 66 gives word 0x2000.
  packet.raw[124] = 0x80;
  packet.raw[128] = kOpScsiPassThrough;
  packet.raw[133] = 0x10;
  const uint8_t target = id.bytes[4];
  if (target < 64) {
    packet.raw[129] = target;
    putLun(packet, 130, lun);
    putLun(packet, 134, lun);
  } else if (id.bytes[7] == kProtocolSes) {
    packet.raw[129] = target;
    putLun(packet, 130, plainCommand ? static_cast<uint16_t>((lun & 0x0F) << 12) : 0);
    putLun(packet, 134, 0);
  } else {
    packet.raw[129] = 0x40;
    putLun(packet, 130, static_cast<uint16_t>(((target - 64) & 0x0F) << 12));
    putLun(packet, 134, 0);
  }
}

}  // namespace

// Opens the id's controller node and fills the target bytes. The CDB is copied to packet byte 136
// and sent with the data. Afterwards the CDB as the packet holds it is copied back, which is why
// cdb16 is written to.
int NessaFamily::sendScsiCommand(ObjectId id, uint8_t* cdb16, void* data, uint32_t dataLength, uint8_t lun) {
  if (cdb16 == nullptr) return ApiError::failApi(kApiInvalidArgument);
  ObjectId controller = id;
  controller.bytes[0] = KV_KIND_CONTROLLER;
  ControllerNode node(os());
  if (node.open(controller) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  NessaCommandPacket packet;
  fillTarget(packet, id, lun, true);
  // Bits 12-14 of the LUN word also stand in the CDB's LUN field.
  const uint16_t lunWord = static_cast<uint16_t>(packet.raw[130] | (packet.raw[131] << 8));
  // Worked example: a LUN word of 0x5000 gives (0x5000 >> 12) & 7 = 5, ORed into CDB byte 1 as
  // 0xA0. Only three bits fit, so bit 15 of the word is not carried over.
  cdb16[1] = static_cast<uint8_t>(cdb16[1] | (((lunWord >> 12) & 0x07) << 5));
  std::memcpy(packet.raw + 136, cdb16, 16);
  const int rc = os().sendNessaCommand(node.fd(), &header, packet.raw, data, dataLength);
  node.close();
  std::memcpy(cdb16, packet.raw + 136, 16);
  return rc == 0 ? 0 : -1;
}

// Takes caller-built CDBs of 1 to 16 bytes and sends them unchanged, with no LUN merged into them.
// For SES enclosures it passes a zero LUN word, and it reports packet byte 132 as the SCSI status.
int NessaFamily::sendEnclosureScsiCommand(ObjectId id, const uint8_t* cdb, int32_t cdbLength, uint8_t* status,
                                          uint8_t* sense, int32_t senseSize, void* data, int32_t dataLength,
                                          uint32_t /*reserved*/, uint8_t lun) {
  if (cdb == nullptr || cdbLength < 1 || cdbLength > 16 || dataLength < 0 || (dataLength > 0 && data == nullptr))
    return ApiError::failApi(kApiInvalidArgument);
  ObjectId controller = id;
  controller.bytes[0] = KV_KIND_CONTROLLER;
  ControllerNode node(os());
  if (node.open(controller) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  NessaCommandPacket packet;
  fillTarget(packet, id, lun, false);
  std::memcpy(packet.raw + 136, cdb, static_cast<std::size_t>(cdbLength));
  const int rc = os().sendNessaCommand(node.fd(), &header, packet.raw, data, static_cast<uint32_t>(dataLength));
  node.close();
  if (status) *status = packet.raw[132];
  // Sense data is copied only when that status is nonzero, and at most 128 bytes come from the
  // packet's reply area.
  if (packet.raw[132] != 0 && sense != nullptr && senseSize > 0)
    std::memcpy(sense, packet.raw, static_cast<std::size_t>(std::min(senseSize, 128)));
  return rc == 0 ? 0 : -1;
}

// A standard INQUIRY whose allocation length is always 255; the transfer itself uses the caller's
// length, after the buffer is cleared.
int NessaFamily::scsiInquiry(ObjectId id, uint8_t* data, uint32_t length, uint8_t lun) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x12;
  cdb[4] = 0xFF;
  if (data && length) std::memset(data, 0, length);
  return sendScsiCommand(id, cdb, data, length, lun);
}

// An INQUIRY with the EVPD bit set for the page. The transfer always goes into 512 bytes, whatever
// allocation the CDB asks for.
int NessaFamily::inquiryVpd(ObjectId id, uint8_t page, uint16_t allocation, uint8_t* out512) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x12;
  cdb[1] = 0x01;
  cdb[2] = page;
  cdb[3] = static_cast<uint8_t>(allocation >> 8);
  cdb[4] = static_cast<uint8_t>(allocation & 0xFF);
  std::memset(out512, 0, 512);
  return sendScsiCommand(id, cdb, out512, 512, 0);
}

// A READ BUFFER in mode 1 with the length big-endian in CDB bytes 7-8. The transfer always covers
// the full 2048-byte buffer.
int NessaFamily::readBuffer(ObjectId id, uint8_t bufferId, uint8_t* data2048, uint16_t length) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x3C;
  cdb[1] = 0x01;
  cdb[2] = bufferId;
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length & 0xFF);
  std::memset(data2048, 0, kSesPageBuffer);
  return sendScsiCommand(id, cdb, data2048, kSesPageBuffer, 0);
}

int NessaFamily::writeBuffer(ObjectId id, uint8_t* data, uint16_t length) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x3B;
  cdb[1] = 0x01;
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length & 0xFF);
  return sendScsiCommand(id, cdb, data, length, 0);
}

// A RECEIVE DIAGNOSTIC RESULTS with the PCV bit set, sent to the LUN in id byte 5 so that
// sub-enclosure answers. A reply whose first byte is not the requested page fails with code 126.
int NessaFamily::receiveDiagnostic(ObjectId id, uint8_t page, uint8_t* data2048, uint16_t length) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x1C;
  cdb[1] = 0x01;
  cdb[2] = page;
  cdb[3] = static_cast<uint8_t>(length >> 8);
  cdb[4] = static_cast<uint8_t>(length & 0xFF);
  std::memset(data2048, 0, kSesPageBuffer);
  if (sendScsiCommand(id, cdb, data2048, kSesPageBuffer, id.bytes[5]) != 0) return -1;
  if (data2048[0] != page) return ApiError::failApi(kApiWrongPage);
  return 0;
}

// A SEND DIAGNOSTIC with the PF bit set and the list length in bytes 3-4, sent to the LUN in id
// byte 5.
int NessaFamily::sendDiagnostic(ObjectId id, uint8_t* data, uint16_t length) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x1D;
  cdb[1] = 0x10;
  cdb[3] = static_cast<uint8_t>(length >> 8);
  cdb[4] = static_cast<uint8_t>(length & 0xFF);
  return sendScsiCommand(id, cdb, data, length, id.bytes[5]);
}

// Controller table 8 holds the enclosure settings: parameter 2 is the protocol byte, 3 a 1024-byte
// configuration block and 4 the 32 per-position access modes.
int NessaFamily::getEnclosureProtocol(ObjectId id, uint8_t* protocol) {
  return getParam(id, protocol, 1, kEnclosureTable, 2, 1);
}
int NessaFamily::setEnclosureProtocol(ObjectId id, const uint8_t* protocol) {
  return setParam(id, protocol, 1, kEnclosureTable, 2, 1);
}
int NessaFamily::getEnclosureConfigBlock(ObjectId id, uint8_t* block1024) {
  return getParam(id, block1024, 1024, kEnclosureTable, 3, 1024);
}
int NessaFamily::setEnclosureConfigBlock(ObjectId id, const uint8_t* block1024) {
  return setParam(id, block1024, 1024, kEnclosureTable, 3, 1024);
}
int NessaFamily::getEnclosurePositionModes(ObjectId id, uint8_t* modes32) {
  return getParam(id, modes32, 32, kEnclosureTable, 4, 32);
}

}  // namespace kv
