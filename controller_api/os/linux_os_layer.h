// The Linux driver layer: finds the controllers' device nodes at start-up,
// lists, opens and closes them, and carries the driver requests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kvapi/kvapi.h"
#include "os/kernel.h"

namespace kv {

// The 24-byte header of every newer-family driver request.
struct NessaDriverHeader {
  uint32_t controlCode;
  uint32_t status;
  uint32_t reserved[3];
  uint32_t bufferLength;
};
static_assert(sizeof(NessaDriverHeader) == 24, "NessaDriverHeader is 24 bytes");

// Driver control codes of the newer family.
enum NessaControlCode : uint32_t {
  kCtlCompatibility = 0x101,
  kCtlLastEvent = 0x102,
  kCtlFirstEvent = 0x103,
  kCtlNextEvent = 0x104,
  kCtlPreviousEvent = 0x105,
  kCtlLock = 0x106,
  kCtlUnlock = 0x107,
  kCtlPassThrough = 0x108,
};

// Driver statuses that are not failures of the request itself.
constexpr uint32_t kDriverStatusNoMoreEvents = 0x1003;
constexpr uint32_t kDriverStatusNoEvents = 0x1004;

constexpr std::size_t kTolvaPacketSize = 512;
constexpr std::size_t kNessaPacketSize = 1024;

class LinuxOsLayer {
public:
  // Runs the whole start-up over the kernel: machine check, driver
  // registration, host mapping and family detection.
  explicit LinuxOsLayer(Kernel& kernel);
  LinuxOsLayer(const LinuxOsLayer&) = delete;
  LinuxOsLayer& operator=(const LinuxOsLayer&) = delete;

  // The process-wide layer, built on first use over the seam's kernel.
  static LinuxOsLayer& instance();
  // Rebuilds the process-wide layer over another kernel (tests and tools).
  static void reset(Kernel& kernel);

  int listControllers(ObjectIdList16* out);
  int openController(const ObjectId* id, int* fd);
  int closeController(int fd);
  int sendTolvaCommand(int* fd, uint8_t* packet, void* data, uint32_t dataLength, uint8_t commandClass);
  int sendNessaCommand(int* fd, NessaDriverHeader* header, uint8_t* packet, void* data, uint32_t dataLength,
                       uint8_t unused1 = 0, uint8_t unused2 = 255);

  ControllerFamily getFamily(ObjectId id);
  int detectFamily();
  int queryFamily(ObjectId id, ControllerFamily* out);
  // Tells the SCSI layer that a unit appeared (action 1) or disappears
  // (action 0), one device per LUN (unit_notices.cpp).
  int notifyUnitChange(const ObjectId* controller, const ObjectId* unit, int action);
  // Whether "/proc/scsi/scsi" lists host, target and LUN.
  int isScsiDevicePresent(uint8_t host, uint8_t target, uint8_t lun, uint8_t* present);

  Kernel& kernel() { return kernel_; }
  bool unusable() const { return unusable_ != 0; }
  bool oldKernel() const { return oldKernel_ != 0; }
  uint32_t controllerCount() const { return controllerCount_; }
  // The slot's node path; empty when the slot has no controller or is out of range.
  std::string nodePath(int slot) const;

private:
  void checkKernel();
  void registerDriver(const char* prefix, const char* driver);
  bool ensureNodes(const char* prefix, unsigned major);
  void mapHosts(const char* prefix, const char* driver);
  bool mapHost(const char* prefix, long host, int& counter, int step);

  Kernel& kernel_;
  uint8_t unusable_ = 0;
  uint32_t controllerCount_ = 0;
  std::array<std::array<char, 32>, 16> nodePath_{};
  uint8_t oldKernel_ = 0;
  uint8_t familiesKnown_ = 0;
  std::array<int32_t, 16> family_{};
};

// The interface the rest of the library calls; forwards to the process-wide
// LinuxOsLayer.
class OsLayer {
public:
  static int listControllers(ObjectIdList16* out) { return LinuxOsLayer::instance().listControllers(out); }
  static int openController(const ObjectId* id, int* fd) { return LinuxOsLayer::instance().openController(id, fd); }
  static int closeController(int fd) { return LinuxOsLayer::instance().closeController(fd); }
  static int sendTolvaCommand(int* fd, uint8_t* packet, void* data, uint32_t len, uint8_t commandClass) {
    return LinuxOsLayer::instance().sendTolvaCommand(fd, packet, data, len, commandClass);
  }
  static int sendNessaCommand(int* fd, NessaDriverHeader* header, uint8_t* packet, void* data, uint32_t len) {
    return LinuxOsLayer::instance().sendNessaCommand(fd, header, packet, data, len);
  }
  static ControllerFamily getFamily(ObjectId id) { return LinuxOsLayer::instance().getFamily(id); }
  static int findOsDevice(int, int, int);
  static int notifyUnitChange(const ObjectId* controller, const ObjectId* unit, int action) {
    return LinuxOsLayer::instance().notifyUnitChange(controller, unit, action);
  }
};

// An open controller node, closed when it goes out of scope.
class ControllerNode {
public:
  explicit ControllerNode(LinuxOsLayer& layer) : layer_(layer) {}
  ~ControllerNode() { close(); }
  ControllerNode(const ControllerNode&) = delete;
  ControllerNode& operator=(const ControllerNode&) = delete;

  // Opens the node of the id's controller; -1 with the record set on failure.
  int open(const ObjectId& id) { return layer_.openController(&id, &fd_); }
  // Closes now; the result of the close (0 or -1 with the record set).
  int close() {
    if (fd_ < 0) return 0;
    int fd = fd_;
    fd_ = -1;
    return layer_.closeController(fd);
  }
  int* fd() { return &fd_; }
  LinuxOsLayer& layer() { return layer_; }

private:
  LinuxOsLayer& layer_;
  int fd_ = -1;
};

// Removes leading and trailing blanks, tabs and newlines in place; returns
// the number of characters removed (1 for a null string).
int trim_blanks(char* text);

}  // namespace kv
