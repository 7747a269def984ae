// A scripted newer-family driver for the firmware tests: one controller on
// host 0 of "vx-nxxx", answering parameter reads of the controller table,
// the compatibility request, the lock and unlock, and firmware chunks, with
// chosen controller errors and driver statuses. Every request is logged with
// its bytes, decoded here at the offsets the driver interface fixes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "os/kernel.h"

namespace fwtest {

struct Request {
  uint32_t controlCode = 0;
  std::vector<uint8_t> packet;  // 1024 bytes as sent
  std::vector<uint8_t> data;    // the data as sent

  uint8_t opcode() const { return packet[128]; }
};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

class ScriptedDriver : public kv::Kernel {
public:
  uint32_t architecture = 4;
  std::string firmwareVersion = " KXFW 4.06.00.04";  // 16 bytes on the wire
  std::string driverVersion = "3.1.0.007";
  uint16_t driverLowestSrl = 24, driverHighestSrl = 29;
  uint16_t driverKeys[3] = {3, 1, 0};
  // Controller error code by the ordinal of the firmware chunk (0-based,
  // counted over the whole test).
  std::map<int, uint16_t> chunkErrors;
  // Driver status for every lock request (0: granted).
  uint32_t lockStatus = 0;
  // Driver status for every unlock request (0: released).
  uint32_t unlockStatus = 0;
  // Answers every other parameter read with zeros and accepts every write.
  bool acceptAnyParameter = false;
  std::vector<Request> log;

  int chunkCount() const {
    int n = 0;
    for (const Request& r : log)
      if (r.controlCode == 0x108 && r.opcode() == 0x56) ++n;
    return n;
  }
  std::vector<Request> requests(uint32_t controlCode, int opcode = -1) const {
    std::vector<Request> out;
    for (const Request& r : log)
      if (r.controlCode == controlCode && (opcode < 0 || r.opcode() == opcode)) out.push_back(r);
    return out;
  }

  int uname(kv::UnameInfo& out) override {
    out.machine = "i686";
    out.release = "2.6.30";
    return 0;
  }
  int readFile(const std::string& path, std::string& out, std::size_t) override {
    if (path != "/proc/devices") return fail(ENOENT);
    out = "Character devices:\n250 vx-nxxx\n";
    return 0;
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    if (path != "/proc/scsi/vx-nxxx") return fail(ENOENT);
    names = {".", "..", "0"};
    return 0;
  }
  int statNode(const std::string& path, kv::NodeInfo& out) override {
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return fail(ENOENT);
    out = it->second;
    return 0;
  }
  int makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) override {
    nodes_[path] = kv::NodeInfo{true, major, minor, mode};
    return 0;
  }
  int removeNode(const std::string& path) override {
    nodes_.erase(path);
    return 0;
  }
  int writeFile(const std::string&, const std::string&) override { return 0; }
  int open(const std::string& path, int) override { return nodes_.count(path) ? 3 : fail(ENOENT); }
  int close(int) override { return 0; }

  int ioctl(int, unsigned long request, void* buffer) override {
    auto* b = static_cast<uint8_t*>(buffer);
    const uint32_t dataLength = le32(b + 20);
    uint8_t* packet = b + 512;
    uint8_t* data = b + 1536;
    Request r;
    r.controlCode = static_cast<uint32_t>(request);
    r.packet.assign(packet, packet + 1024);
    r.data.assign(data, data + dataLength);
    log.push_back(r);

    switch (request) {
      case 0x101: {
        std::memset(data, 0, dataLength);
        std::memcpy(data, driverVersion.c_str(), driverVersion.size());
        put16(data + 38, driverHighestSrl);
        put16(data + 44, driverLowestSrl);
        for (int i = 0; i < 3; ++i) put16(data + 50 + 2 * i, driverKeys[i]);
        return 0;
      }
      case 0x106:
        std::memcpy(b + 4, &lockStatus, 4);
        return 0;
      case 0x107:
        std::memcpy(b + 4, &unlockStatus, 4);
        return 0;
      case 0x108:
        return command(packet, data);
      default:
        return fail(EINVAL);
    }
  }

private:
  int command(uint8_t* packet, uint8_t* data) {
    if (packet[128] == 0x52) {
      const uint16_t table = le16(data), param = le16(data + 2), size = le16(data + 4);
      if (table == 0x8402 && param == 14 && size == 4) {
        std::memcpy(data + 8, &architecture, 4);
      } else if (table == 0x8402 && param == 3 && size == 16) {
        std::memset(data + 8, 0, 16);
        std::memcpy(data + 8, firmwareVersion.data(), std::min<std::size_t>(16, firmwareVersion.size()));
      } else if (!acceptAnyParameter) {
        controllerError(packet, 0x010C);
      }
      return 0;
    }
    if (packet[128] == 0x53 && acceptAnyParameter) return 0;
    if (packet[128] == 0x56) {
      const int ordinal = chunkCount() - 1;
      auto it = chunkErrors.find(ordinal);
      if (it != chunkErrors.end()) controllerError(packet, it->second);
      return 0;
    }
    controllerError(packet, 0x0101);
    return 0;
  }
  static void controllerError(uint8_t* packet, uint16_t code) {
    packet[132] = 1;
    put16(packet + 22, code);
  }
  static int fail(int err) {
    errno = err;
    return -1;
  }
  std::map<std::string, kv::NodeInfo> nodes_;
};

// An image of the given size with a valid header for the driver above.
inline std::vector<uint8_t> makeImage(uint32_t size, uint32_t architecture = 4, uint16_t srlA = 25,
                                      uint16_t srlB = 24) {
  std::vector<uint8_t> image(size);
  for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  auto put32 = [&](std::size_t off, uint32_t v) { std::memcpy(image.data() + off, &v, 4); };
  put32(4, size);
  put32(12, architecture);
  put16(image.data() + 20, 1);
  put16(image.data() + 22, 0);
  put16(image.data() + 24, srlA);
  put16(image.data() + 26, srlB);
  put32(28, 0xBADDECAF);
  std::memcpy(image.data() + 48, "KXFW 4.08.00.016", 16);
  return image;
}

}  // namespace fwtest
