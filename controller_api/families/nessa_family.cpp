/*
 * Provides the newer family's command core: one lazily made instance per generation class, the
 * mapping from architecture id to family, and the driver requests the other operations rest on.
 * Each request opens a ControllerNode for the id, fills a NessaDriverHeader control code and sends
 * a 1024-byte NessaCommandPacket with a data block through the OS layer. Parameter reads and
 * writes share paramRequest, which puts an 8-byte NessaParamHeader before the value.
 */
#include "families/nessa_family.h"

#include <new>
#include <vector>

#include "core/api_error.h"
#include "os/linux_os_layer.h"

namespace kv {

NessaFamily& NessaFamily::instance() {
  static NessaFamily family;
  return family;
}
NessaFamilyVantor& NessaFamilyVantor::instance() {
  static NessaFamilyVantor family;
  return family;
}
NessaFamilyYelva& NessaFamilyYelva::instance() {
  static NessaFamilyYelva family;
  return family;
}
NessaFamilyLatest& NessaFamilyLatest::instance() {
  static NessaFamilyLatest family;
  return family;
}

// An injected layer is used when given; otherwise the process-wide layer is, as for the
// default-constructed singletons.
LinuxOsLayer& NessaFamily::os() { return layer_ ? *layer_ : LinuxOsLayer::instance(); }

ControllerFamily NessaFamily::familyOfArchitecture(uint32_t architecture) {
  switch (architecture) {
    case 4:
    case 5:
      return KV_FAMILY_NESSA;
    case 6:
    case 7:
      return KV_FAMILY_VANTOR;
    case 8:
      return KV_FAMILY_YELVA;
    case 9:
      return KV_FAMILY_LATEST;
    default:
      return KV_FAMILY_UNKNOWN;
  }
}

// Scatter-gather entries take 3 words on x86_64 and ppc64 hosts and 2 otherwise, including when
// uname fails. paramRequest adds 2 for its packet size byte.
int NessaFamily::sglEntryWords() {
  UnameInfo u;
  if (os().kernel().uname(u) == 0 && (u.machine == "x86_64" || u.machine == "ppc64")) return 3;
  return 2;
}

int NessaFamily::passThrough(ObjectId id, NessaCommandPacket& packet, void* data, uint32_t dataLength) {
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  return os().sendNessaCommand(node.fd(), &header, packet.raw, data, dataLength);
}

int NessaFamily::paramRequest(int* fd, uint8_t opcode, uint16_t table, uint16_t parameter, uint16_t size,
                              uint8_t* block) {
  // Bit 15 is always set on the table. The block is the header followed by size bytes of value, so
  // a 4-byte parameter sends 12 bytes.
  NessaParamHeader h{static_cast<uint16_t>(table | 0x8000), parameter, size, 0};
  std::memcpy(block, &h, sizeof h);
  NessaDriverHeader header{};
  header.controlCode = kCtlPassThrough;
  NessaCommandPacket packet;
  packet.opcode() = opcode;
  packet.sizeWords() = static_cast<uint8_t>(sglEntryWords() + 2);
  packet.setCount(1);
  return os().sendNessaCommand(fd, &header, packet.raw, block, static_cast<uint32_t>(size) + 8);
}

int NessaFamily::getParam(ObjectId id, void* out, uint32_t outSize, uint16_t table, uint16_t parameter,
                          uint16_t size) {
  std::vector<uint8_t> block;
  try {
    // size + 8 is computed in size_t, so even 65535 does not wrap. A failed allocation maps to API
    // error 7 before any node is opened.
    block.assign(std::size_t{size} + 8, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(7);
  }
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  // Cleared once the node is open, so a failed command leaves it zero.
  if (out && outSize) std::memset(out, 0, outSize);
  if (paramRequest(node.fd(), kOpParamRead, table, parameter, size, block.data()) != 0) return -1;
  // Never more than the caller's buffer holds.
  if (out) std::memcpy(out, block.data() + 8, std::min<uint32_t>(size, outSize));
  return 0;
}

int NessaFamily::setParam(ObjectId id, const void* data, uint32_t dataLength, uint16_t table, uint16_t parameter,
                          uint16_t size) {
  // Never read past the caller's data.
  if (data == nullptr || dataLength < size) return ApiError::failApi(116);
  std::vector<uint8_t> block;
  try {
    block.assign(std::size_t{size} + 8, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(7);
  }
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  std::memcpy(block.data() + 8, data, size);
  return paramRequest(node.fd(), kOpParamWrite, table, parameter, size, block.data()) == 0 ? 0 : -1;
}

int NessaFamily::lockController(ObjectId id, uint32_t timeout) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  int rc = -1;
  // The lock request is retried up to 10 times and stops at the first success. The 4-byte time-out
  // leads a 12-byte block.
  for (int attempt = 0; attempt < 10 && rc != 0; ++attempt) {
    NessaDriverHeader header{};
    header.controlCode = kCtlLock;
    NessaCommandPacket packet;
    uint8_t block[12] = {};
    std::memcpy(block, &timeout, 4);
    rc = os().sendNessaCommand(node.fd(), &header, packet.raw, block, sizeof block);
  }
  node.close();
  return rc == 0 ? 0 : -1;
}

// Sends a zeroed 12-byte block once, with no retry, and closes the node whatever the result.
int NessaFamily::unlockController(ObjectId id) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  ControllerNode node(os());
  if (node.open(id) != 0) return -1;
  NessaDriverHeader header{};
  header.controlCode = kCtlUnlock;
  NessaCommandPacket packet;
  uint8_t block[12] = {};
  int rc = os().sendNessaCommand(node.fd(), &header, packet.raw, block, sizeof block);
  node.close();
  return rc == 0 ? 0 : -1;
}

}  // namespace kv
