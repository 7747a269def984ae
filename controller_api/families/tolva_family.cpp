// The older series' command core: the parameter read and write, the packet
// builders of the unit and drive commands, and the walker that reads a
// unit's descriptor (or one record of it) from the unit table.
#include "families/tolva_family.h"

#include <new>
#include <vector>

#include "core/api_error.h"
#include "core/object_id.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

constexpr int32_t kApiMemory = 7;
constexpr int32_t kApiInvalidUnitId = 9;
constexpr int32_t kApiDescriptor = 13;
constexpr int32_t kApiScanInvalidPort = 24;
constexpr int32_t kApiInvalidArgument = 122;

constexpr uint16_t kTableControllerSettings = 0x403;
constexpr uint16_t kTableUnit = 0x300;
constexpr uint32_t kErrorLogSize = 32768;
constexpr std::size_t kDescriptorMax = 512;

}  // namespace

TolvaFamily& TolvaFamily::instance() {
  static TolvaFamily family;
  return family;
}

LinuxOsLayer& TolvaFamily::os() { return layer_ ? *layer_ : LinuxOsLayer::instance(); }

// Each call opens its own node and closes it after the send, so no descriptor is kept between
// commands. A failed open returns -1 before anything is sent, and any nonzero driver result
// becomes -1.
int TolvaFamily::send(const ObjectId& id, TolvaCommandPacket& packet, void* data, uint32_t dataLength,
                      uint8_t commandClass) {
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  const int rc = os().sendTolvaCommand(node.fd(), packet.raw, data, dataLength, commandClass);
  node.close();
  return rc == 0 ? 0 : -1;
}

// ---- parameters ----

int TolvaFamily::getParam(const ObjectId* id, uint16_t table, uint8_t parameter, uint8_t size, void* out,
                          uint8_t unitByte) {
  if (id == nullptr || out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The block holds the 4-byte header and then size bytes for the value. A size of 3 gives a
  // 7-byte block whose value starts at offset 4.
  std::vector<uint8_t> block;
  try {
    block.assign(std::size_t{size} + 4, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(kApiMemory);
  }
  const TolvaParamHeader header{table, parameter, size};
  // The header is asserted to be 4 bytes, so it ends exactly where the value begins.
  std::memcpy(block.data(), &header, sizeof header);
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaParamRead;
  packet.sizeWords() = 4;
  packet.unit() = unitByte;
  packet.setWord16(6, 1);
  // The driver writes the reply into the same block. The value is copied to out only after a
  // successful send, so out is left untouched on failure.
  if (send(*id, packet, block.data(), static_cast<uint32_t>(block.size())) != 0) return -1;
  std::memcpy(out, block.data() + 4, size);
  return 0;
}

int TolvaFamily::setParam(const ObjectId* id, uint16_t table, uint8_t parameter, uint8_t size, const void* data,
                          uint8_t unitByte) {
  if (id == nullptr || data == nullptr) return ApiError::failApi(kApiInvalidArgument);
  std::vector<uint8_t> block;
  try {
    block.assign(std::size_t{size} + 4, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(kApiMemory);
  }
  const TolvaParamHeader header{table, parameter, size};
  std::memcpy(block.data(), &header, sizeof header);
  // The value goes right after the header, the same layout getParam reads back.
  std::memcpy(block.data() + 4, data, size);
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaParamWrite;
  packet.sizeWords() = 4;
  packet.unit() = unitByte;
  packet.setWord16(6, 1);
  return send(*id, packet, block.data(), static_cast<uint32_t>(block.size()));
}

// ---- packet builders ----

int TolvaFamily::sendDriveRemove(ObjectId id, uint8_t byte3, uint8_t byte6, uint8_t byte7) {
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaRemovePort;
  packet.sizeWords() = 2;
  packet.raw[3] = byte3;
  packet.raw[6] = byte6;
  packet.raw[7] = byte7;
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::sendDriveReplace(ObjectId id, uint8_t unit, uint8_t byte6, uint8_t byte7) {
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaReplaceMember;
  packet.sizeWords() = 2;
  packet.raw[3] = unit;
  packet.raw[6] = byte6;
  packet.raw[7] = byte7;
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::sendUnitTask(ObjectId id, uint8_t unit, uint8_t mode, uint8_t task, uint8_t argument) {
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaUnitTask;
  packet.sizeWords() = 2;
  packet.raw[3] = unit;
  // The mode goes in bits 6-7 and the task in bits 0-5. Mode 2 with task 4 gives 0x84, and any
  // bits beyond those widths are dropped.
  packet.raw[6] = static_cast<uint8_t>(((mode & 3u) << 6) | (task & 0x3Fu));
  packet.raw[7] = argument;
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::sendPortScan(ObjectId id) {
  const uint8_t port = id.bytes[2];
  ObjectId controller = id;
  controller.bytes[0] = KV_KIND_CONTROLLER;
  uint8_t ports = 0;
  // Parameter 3 of the controller settings table is read as one byte and used as the port count.
  // The query goes to the controller form of the id.
  if (getParam(&controller, kTableControllerSettings, 3, 1, &ports, 0) != 0) return -1;
  // The mask has 32 bits: a port beyond the controller's never reaches it.
  if (port >= ports || port >= 32) return ApiError::failApi(kApiScanInvalidPort);
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaPortScan;
  packet.sizeWords() = 3;
  // One bit per port, written little-endian at bytes 8-11: port 5 gives 0x00000020.
  packet.setWord32(8, 1u << port);
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::sendUnitDelete(ObjectId id, uint8_t mode) {
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaUnitDelete;
  packet.sizeWords() = 2;
  // The unit number from byte 4 goes into the packet. The id itself becomes the controller's, so
  // the controller node is the one opened.
  packet.raw[3] = id.bytes[4];
  packet.raw[7] = mode;
  id.bytes[0] = KV_KIND_CONTROLLER;
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::sendUnitCreate(ObjectId id, uint32_t dataLength, const uint8_t* descriptor, uint16_t value,
                                ObjectId* out) {
  if (descriptor == nullptr || out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  // The request's data is written back by the driver: send a copy.
  std::vector<uint8_t> data;
  try {
    data.assign(descriptor, descriptor + dataLength);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(kApiMemory);
  }
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaUnitCreate;
  packet.sizeWords() = 4;
  packet.setWord16(6, value);
  if (send(id, packet, data.data(), dataLength) != 0) return -1;
  // Byte 3 of the packet, as the driver wrote it back, is taken as the new unit's number. The new
  // id is built from the controller byte and that number.
  return kv_make_unit_id(id.bytes[1], kNone, packet.raw[3], kNone, kNone, out);
}

int TolvaFamily::sendUnitImport(ObjectId id, uint32_t portMask) {
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaImport;
  packet.sizeWords() = 3;
  packet.setWord32(8, portMask);
  return send(id, packet, nullptr, 0);
}

int TolvaFamily::sendErrorLogRead(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  TolvaCommandPacket packet;
  packet.opcode() = kTolvaErrorLog;
  packet.sizeWords() = 4;
  packet.setWord16(6, 2);
  // out must hold kErrorLogSize bytes, the length handed to the driver.
  return send(id, packet, out, kErrorLogSize);
}

// ---- unit descriptor ----

int TolvaFamily::readDescriptor(ObjectId unit, uint8_t* out512) {
  unit.bytes[0] = KV_KIND_CONTROLLER;
  // Each unit has its own table: unit 3 reads table 0x303.
  const uint16_t table = static_cast<uint16_t>(kTableUnit + unit.bytes[4]);
  uint16_t length = 0;
  if (getParam(&unit, table, 5, 2, &length, 0) != 0) return -1;
  // Parameter 5 reports 3 more than the descriptor's size: 99 gives 96 bytes. A value below 3
  // wraps to a large size and fails the 512 check.
  const uint16_t size = static_cast<uint16_t>(length - 3);
  if (size > kDescriptorMax) return ApiError::failApi(kApiDescriptor);
  // out is cleared before the 255 check, so it is zeroed even when that check then fails.
  std::memset(out512, 0, kDescriptorMax);
  // A descriptor of 256 bytes or more does not fit the block's one-byte size
  // field; the firmware cannot be asked for it.
  if (size > 255) return ApiError::failApi(kApiDescriptor);
  return getParam(&unit, table, 6, static_cast<uint8_t>(size), out512, 0);
}

int TolvaFamily::getUnitDescriptor(ObjectId id, uint8_t* out) {
  if (out == nullptr) return ApiError::failApi(kApiInvalidArgument);
  const uint8_t unitNumber = id.bytes[4];
  if (unitNumber >= 16) return ApiError::failApi(kApiInvalidUnitId);
  ObjectId whole = id;
  whole.bytes[3] = 1;
  uint8_t status = 0;
  // The status is read for the whole unit (depth 1). A status of 0 is refused like an unknown unit
  // number.
  if (getUnitStatus(whole, &status) != 0 || status == 0) return ApiError::failApi(kApiInvalidUnitId);

  uint8_t descriptor[kDescriptorMax];
  if (readDescriptor(id, descriptor) != 0) return -1;
  const uint8_t depth = id.bytes[3];
  const uint8_t config = descriptor[1];
  const std::size_t i = id.bytes[5];
  const std::size_t j = id.bytes[6];
  std::size_t at = 0, count = 0;
  // Depth 1 returns the whole descriptor. Depth 2 picks member i of a type 0, 1, 2 or 5 unit, or
  // subunit record i of a type 6 unit. Depth 3 picks member j inside subunit i of type 6.
  if (depth == 1) {
    at = 0;
    count = kDescriptorMax;
  } else if ((config == 0 || config == 1 || config == 2 || config == 5) && depth == 2) {
    at = 12 + 12 * i;
    count = 12;
  } else if (config == 6 && depth == 2) {
    at = 24 + 36 * i;
    count = 36;
  } else if (config == 6 && depth == 3) {
    // For i=2 and j=1 this is 24+72+12+12 = 120, a 12-byte member entry.
    at = 24 + 36 * i + 12 + 12 * j;
    count = 12;
  } else {
    return ApiError::failApi(kApiDescriptor);
  }
  // A subunit index from the id never reads past the descriptor.
  if (at + count > kDescriptorMax) return ApiError::failApi(kApiDescriptor);
  std::memcpy(out, descriptor + at, count);
  return 0;
}

}  // namespace kv
