// A small scripted Kernel for byte-level tests: a machine with the three
// drivers loaded, controllers on chosen slots, and every ioctl recorded and
// answered by a test-supplied responder. It decodes nothing itself.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/kernel.h"

namespace kvtest {

// One recorded newer-family request: control code, packet and data as sent.
struct Request {
  std::string node;
  uint32_t controlCode = 0;
  uint32_t dataLength = 0;
  std::vector<uint8_t> packet;  // 1024 bytes
  std::vector<uint8_t> data;
};

// What the responder can set in the reply.
struct Reply {
  uint32_t driverStatus = 0;
  uint8_t commandStatus = 0;
  uint16_t controllerCode = 0;
  int ioctlErrno = 0;  // nonzero: the ioctl itself fails with this errno
};

class RecordingKernel : public kv::Kernel {
public:
  // Driver letter and slot ('e', 'a' or 'n'; slot 0-15).
  struct Controller {
    char letter;
    int slot;
  };
  using Responder = std::function<Reply(const Request&, uint8_t* data)>;

  explicit RecordingKernel(std::vector<Controller> controllers, std::string machine = "i686")
      : controllers_(std::move(controllers)), machine_(std::move(machine)) {}

  Responder responder = [](const Request&, uint8_t*) { return Reply{}; };
  std::vector<Request> log;
  int openNodes = 0;

  int uname(kv::UnameInfo& out) override {
    out.machine = machine_;
    out.release = "2.6.30";
    return 0;
  }
  int readFile(const std::string& path, std::string& out, std::size_t) override {
    if (path != "/proc/devices") return fail(ENOENT);
    out = "Character devices:\n240 vx-xxxx\n241 vx-nxxx\n242 vx-nv\n";
    return 0;
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    const char letter = letterOfDriver(path);
    if (letter == 0) return fail(ENOENT);
    names = {".", ".."};
    for (const Controller& c : controllers_)
      if (c.letter == letter) names.push_back(std::to_string(c.slot));
    return 0;
  }
  int statNode(const std::string& path, kv::NodeInfo& out) override {
    const std::size_t n = path.size();
    if (n < 9) return fail(ENOENT);
    out.isCharDevice = true;
    out.major = majorOf(path[7]);
    out.minor = static_cast<unsigned>(std::stoul(path.substr(8)));
    out.mode = 0600;
    return 0;
  }
  int makeCharNode(const std::string&, unsigned, unsigned, unsigned) override { return 0; }
  int removeNode(const std::string&) override { return 0; }
  int writeFile(const std::string&, const std::string&) override { return 0; }
  int open(const std::string& path, int) override {
    // Only the nodes a controller was mapped to can be opened; hosts are
    // mapped to nodes counting down from 15.
    if (!hasNode(path)) return fail(ENXIO);
    const int fd = nextFd_++;
    fds_[fd] = path;
    ++openNodes;
    return fd;
  }
  int close(int fd) override {
    if (fds_.erase(fd) == 0) return fail(EBADF);
    --openNodes;
    return 0;
  }
  int ioctl(int fd, unsigned long code, void* buffer) override {
    auto* bytes = static_cast<uint8_t*>(buffer);
    Request r;
    r.node = fds_.count(fd) ? fds_[fd] : std::string();
    r.controlCode = static_cast<uint32_t>(code);
    std::memcpy(&r.dataLength, bytes + 20, 4);
    r.packet.assign(bytes + 512, bytes + 1536);
    r.data.assign(bytes + 1536, bytes + 1536 + r.dataLength);
    log.push_back(r);
    Reply reply = responder(r, bytes + 1536);
    if (reply.ioctlErrno) return fail(reply.ioctlErrno);
    std::memcpy(bytes + 4, &reply.driverStatus, 4);
    bytes[512 + 132] = reply.commandStatus;
    bytes[512 + 22] = static_cast<uint8_t>(reply.controllerCode & 0xFF);
    bytes[512 + 23] = static_cast<uint8_t>(reply.controllerCode >> 8);
    return 0;
  }

  // The node a slot's controller was mapped to, e.g. "/dev/kva15".
  std::string nodeOf(int slot) const {
    // Hosts of one driver take the nodes 15, 14, ... in listing order.
    for (char letter : {'e', 'a', 'n'}) {
      int next = 15;
      for (const Controller& c : controllers_) {
        if (c.letter != letter) continue;
        if (c.slot == slot) return "/dev/kv" + std::string(1, letter) + std::to_string(next);
        --next;
      }
    }
    return {};
  }

private:
  static int fail(int err) {
    errno = err;
    return -1;
  }
  static char letterOfDriver(const std::string& path) {
    if (path == "/proc/scsi/vx-xxxx") return 'e';
    if (path == "/proc/scsi/vx-nxxx") return 'a';
    if (path == "/proc/scsi/vx-nv") return 'n';
    return 0;
  }
  static unsigned majorOf(char letter) { return letter == 'e' ? 240 : letter == 'a' ? 241 : 242; }
  bool hasNode(const std::string& path) const {
    for (const Controller& c : controllers_)
      if (nodeOf(c.slot) == path) return true;
    return false;
  }

  std::vector<Controller> controllers_;
  std::string machine_;
  std::map<int, std::string> fds_;
  int nextFd_ = 3;
};

// Little-endian helpers for reading request bytes.
inline uint16_t u16At(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t u32At(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

}  // namespace kvtest

namespace kvtest {

// Parameter tables per controller node, answering parameter reads (0x52)
// and writes (0x53) of pass-through requests; everything else succeeds
// without data. An unknown parameter gets controller error 0x010C.
class ParamTables {
public:
  // Table numbers are kept without bit 15, whichever way a test writes them.
  using Key = std::pair<uint16_t, uint16_t>;

  void set(const std::string& node, uint16_t table, uint16_t parameter, std::vector<uint8_t> value) {
    tables_[node][{static_cast<uint16_t>(table & 0x7FFF), parameter}] = std::move(value);
  }
  const std::vector<uint8_t>* get(const std::string& node, uint16_t table, uint16_t parameter) const {
    auto n = tables_.find(node);
    if (n == tables_.end()) return nullptr;
    auto v = n->second.find({static_cast<uint16_t>(table & 0x7FFF), parameter});
    return v == n->second.end() ? nullptr : &v->second;
  }

  Reply answer(const Request& r, uint8_t* data) {
    if (r.controlCode != 0x108 || r.data.size() < 8) return {};
    const uint8_t opcode = r.packet[128];
    if (opcode != 0x52 && opcode != 0x53) return {};
    const uint16_t table = u16At(r.data, 0) & 0x7FFF;
    const uint16_t parameter = u16At(r.data, 2);
    const uint16_t size = u16At(r.data, 4);
    auto& stored = tables_[r.node];
    auto it = stored.find({table, parameter});
    if (it == stored.end() || it->second.size() != size) {
      Reply reply;
      reply.commandStatus = 1;
      reply.controllerCode = 0x010C;
      return reply;
    }
    if (opcode == 0x52)
      std::memcpy(data + 8, it->second.data(), size);
    else
      it->second.assign(r.data.begin() + 8, r.data.begin() + 8 + size);
    return {};
  }

private:
  std::map<std::string, std::map<Key, std::vector<uint8_t>>> tables_;
};

inline std::vector<uint8_t> le(uint32_t value, std::size_t size) {
  std::vector<uint8_t> b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return b;
}

}  // namespace kvtest
