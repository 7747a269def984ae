/*
 * Finds and drives the controllers through one process-wide LinuxOsLayer. Its constructor checks
 * uname, then for each driver reads its major number from /proc/devices, keeps /dev/<prefix>0 to
 * 15 as char nodes with that major, and gives each SCSI host of the driver the next node that
 * opens, stored in nodePath_ at the host's number. Family detection then asks each mapped slot for
 * its family. Requests pack header, packet and data into one ioctl buffer, copy the reply back and
 * record every failure in ApiError.
 */
#include "os/linux_os_layer.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/nessa_family.h"
#include "os/kernel_seam.h"

namespace kv {

namespace {

struct DriverInfo {
  const char* prefix;
  const char* name;
};
// Registration runs in this order. The prefix names the /dev nodes, and the name is matched
// against /proc/devices and picks the /proc/scsi directory.
constexpr DriverInfo kDrivers[] = {{"kve", "vx-xxxx"}, {"kva", "vx-nxxx"}, {"kvn", "vx-nv"}};

std::unique_ptr<LinuxOsLayer>& processLayer() {
  static std::unique_ptr<LinuxOsLayer> layer;
  return layer;
}

// Leading decimal digits of a release field ("24-rc1" gives 24); 0 when none.
long leadingNumber(const std::string& field) { return std::strtol(field.c_str(), nullptr, 10); }

// A directory entry name made only of decimal digits, as a number; -1 otherwise.
long decimalName(const char* text) {
  if (*text == '\0') return -1;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    // The cap keeps value from overflowing, so "12" gives 12, while "1a" and "2000000" give -1.
    if (value > 1000000) return -1;
  }
  return value;
}

void addOsError(int err) { ApiError::set(KV_ERR_OS, 0, err, 0, 0, nullptr, nullptr); }
void addApiError(int code) { ApiError::set(KV_ERR_API, code, 0, 0, 0, nullptr, nullptr); }

}  // namespace

LinuxOsLayer& LinuxOsLayer::instance() {
  auto& layer = processLayer();
  if (!layer) layer = std::make_unique<LinuxOsLayer>(currentKernel());
  return *layer;
}

// The old layer is destroyed before the new one runs its whole start-up over the given kernel.
void LinuxOsLayer::reset(Kernel& kernel) {
  auto& layer = processLayer();
  layer.reset();
  layer = std::make_unique<LinuxOsLayer>(kernel);
}

LinuxOsLayer::LinuxOsLayer(Kernel& kernel) : kernel_(kernel) {
  checkKernel();
  // An unusable machine registers no driver, so controllerCount_ stays 0 and listControllers fails
  // with API error 106.
  if (unusable_) return;
  controllerCount_ = 0;
  for (const DriverInfo& d : kDrivers) registerDriver(d.prefix, d.name);
  if (controllerCount_ == 0) {
    ApiError::failApi(1);
    return;
  }
  detectFamily();
}

void LinuxOsLayer::checkKernel() {
  UnameInfo u;
  if (kernel_.uname(u) != 0) {
    unusable_ = 1;
    return;
  }
  // Missing release fields count as 0, so "2.6" is old and "3" is not.
  long numbers[3] = {0, 0, 0};
  std::stringstream release(u.release);
  std::string field;
  // For "2.6.18-164" the fields give 2, 6 and 18, so the kernel counts as old; for "3.10.0" the
  // first field 3 makes it new.
  for (int i = 0; i < 3 && std::getline(release, field, '.'); ++i) numbers[i] = leadingNumber(field);
  oldKernel_ = (numbers[0] <= 2 && numbers[1] <= 6 && numbers[2] <= 23) ? 1 : 0;
  if (u.machine == "x86_64") unusable_ = 1;
}

void LinuxOsLayer::registerDriver(const char* prefix, const char* driver) {
  std::string devices;
  // /proc/devices is read again for each driver, and a read failure skips only this driver.
  if (kernel_.readFile("/proc/devices", devices) != 0) {
    addOsError(errno);
    return;
  }
  // The file is read as pairs of words: number, name.
  unsigned major = 0;
  std::istringstream words(devices);
  std::string number, name;
  const std::size_t driverLength = std::strlen(driver);
  while (words >> number >> name) {
    // Only the first driverLength characters are compared, and the first match wins. A number atoi
    // cannot read gives 0, which counts as not found.
    if (name.compare(0, driverLength, driver) == 0) {
      major = static_cast<unsigned>(std::atoi(number.c_str()));
      break;
    }
  }
  if (major == 0) {
    addApiError(1);
    return;
  }
  if (!ensureNodes(prefix, major)) return;
  mapHosts(prefix, driver);
}

bool LinuxOsLayer::ensureNodes(const char* prefix, unsigned major) {
  for (unsigned n = 0; n < 16; ++n) {
    std::string path = "/dev/" + std::string(prefix) + std::to_string(n);
    NodeInfo info;
    if (kernel_.statNode(path, info) == 0) {
      // A correct node is kept whatever its mode. Anything else at the path is removed and made
      // again with mode 0600, and the first failure stops the loop with the OS error recorded.
      if (info.isCharDevice && info.major == major && info.minor == n) continue;
      if (kernel_.removeNode(path) != 0) {
        addOsError(errno);
        return false;
      }
    }
    if (kernel_.makeCharNode(path, 0600, major, n) != 0) {
      addOsError(errno);
      return false;
    }
  }
  return true;
}

void LinuxOsLayer::mapHosts(const char* prefix, const char* driver) {
  std::vector<std::string> entries;
  const std::string procDir = "/proc/scsi/" + std::string(driver);
  const std::string sysDir = "/sys/class/scsi_host";
  bool sysfs = false;
  // /proc/scsi/<driver> is tried first; sysfs is used only when that cannot be listed, and sysfs's
  // errno is recorded when both fail.
  if (kernel_.listDirectory(procDir, entries) != 0) {
    if (kernel_.listDirectory(sysDir, entries) != 0) {
      addOsError(errno);
      return;
    }
    sysfs = true;
  }
#if KV_UPDATE_TOOL_BUILD
  const bool countUp = false;
#else
  const bool countUp = sysfs && !oldKernel_;
#endif
  // One counter serves all hosts of this driver, so each host gets the next node. It counts from 0
  // upward for sysfs on a newer kernel and from 15 downward otherwise.
  int counter = countUp ? 0 : 15;
  const int step = countUp ? 1 : -1;
  for (const std::string& entry : entries) {
    if (entry.empty() || entry[0] == '.') continue;
    long host = -1;
    if (!sysfs) {
      host = decimalName(entry.c_str());
    } else {
      std::string stats;
      // Only the first 16 bytes of the host's stats file are read. The host belongs to this driver
      // when they begin with the driver name, or with "Driver" for vx-nxxx.
      if (kernel_.readFile(sysDir + "/" + entry + "/stats", stats, 16) != 0 || stats.empty()) continue;
      bool ours = stats.compare(0, std::strlen(driver), driver) == 0 ||
                  (std::strcmp(driver, "vx-nxxx") == 0 && stats.compare(0, 6, "Driver") == 0);
      if (!ours) continue;
      // An entry such as "host3" gives host 3; any other name leaves host at -1, so it is skipped.
      if (entry.compare(0, 4, "host") == 0) host = decimalName(entry.c_str() + 4);
    }
    // Only hosts 0-15 have a slot; any other host is passed over.
    if (host < 0 || host >= kMaxControllers) continue;
    mapHost(prefix, host, counter, step);
  }
}

// Returns true once a node opens read-write, and false when the counter leaves 0 to 15. The
// counter moves before the open, so a node that fails to open is used up too.
bool LinuxOsLayer::mapHost(const char* prefix, long host, int& counter, int step) {
  while (counter >= 0 && counter <= 15) {
    std::string path = "/dev/" + std::string(prefix) + std::to_string(counter);
    counter += step;
    int fd = kernel_.open(path, O_RDWR);
    if (fd < 0) continue;
    kernel_.close(fd);
    auto& slot = nodePath_[static_cast<std::size_t>(host)];
    std::snprintf(slot.data(), slot.size(), "%s", path.c_str());
    ++controllerCount_;
    return true;
  }
  return false;
}

std::string LinuxOsLayer::nodePath(int slot) const {
  if (slot < 0 || slot >= kMaxControllers) return {};
  return nodePath_[static_cast<std::size_t>(slot)].data();
}

// Ids come in slot order, one per slot with a node path. The list is built locally and copied only
// when out is not null.
int LinuxOsLayer::listControllers(ObjectIdList16* out) {
  if (unusable_) return ApiError::failApi(106);
  ObjectIdList16 list;
  clearList(list);
  for (int slot = 0; slot < kMaxControllers; ++slot) {
    if (nodePath_[static_cast<std::size_t>(slot)][0] == '\0') continue;
    kv_make_controller_id(static_cast<uint8_t>(slot), &list.ids[list.count]);
    ++list.count;
  }
  if (out) std::memcpy(out, &list, sizeof list);
  return 0;
}

int LinuxOsLayer::openController(const ObjectId* id, int* fd) {
  // A controller byte outside the 16 slots names no node; opening it fails
  // like opening an empty path.
  std::string path = id && hasValidSlot(*id) ? nodePath(controllerOf(*id)) : std::string();
  if (path.empty()) return ApiError::failOs(ENOENT);
  int d = kernel_.open(path, O_RDWR);
  if (d < 0) return ApiError::failOs(errno);
  *fd = d;
  return 0;
}

int LinuxOsLayer::closeController(int fd) {
  if (kernel_.close(fd) != 0) return ApiError::failOs(errno);
  return 0;
}

int LinuxOsLayer::sendTolvaCommand(int* fd, uint8_t* packet, void* data, uint32_t dataLength, uint8_t commandClass) {
  std::vector<uint8_t> buffer;
  try {
    // A failed allocation gives API error 7 before anything is sent.
    buffer.assign(std::size_t{dataLength} + 1024, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(7);
  }
  // Layout: bytes 0-3 hold the data length in host order, 512-1023 the packet and 1024 on the
  // data, so 100 data bytes make a 1124-byte buffer.
  std::memcpy(buffer.data(), &dataLength, 4);
  std::memcpy(buffer.data() + 512, packet, kTolvaPacketSize);
  if (data && dataLength) std::memcpy(buffer.data() + 1024, data, dataLength);

  errno = 0;
  int rc = kernel_.ioctl(*fd, commandClass, buffer.data());
  int err = errno;
  // The packet is copied back whatever the ioctl returned, so the caller always sees the
  // controller's status bytes.
  std::memcpy(packet, buffer.data() + 512, kTolvaPacketSize);

  const uint8_t status = packet[4];
  // The status code is little-endian in bytes 4 and 5, so 0x12 and 0x01 give 0x0112.
  const int32_t code = packet[5] * 256 + packet[4];
  int result = 0;
  bool cleared = false;
  // An ioctl failure with a zero controller status is reported as the OS error, with the ioctl's
  // return value as the result.
  if (rc != 0 && status == 0) {
    ApiError::failOs(err);
    cleared = true;
    result = rc;
  }
  // A nonzero controller status fails the request even when the ioctl succeeded, and the record
  // then holds a controller error carrying the code.
  if (status != 0) {
    result = -1;
    if (!cleared) ApiError::clear();
    ApiError::set(KV_ERR_CONTROLLER | KV_ERR_TOLVA, 0, 0, 0, code, nullptr, nullptr);
  }
  if (result == 0 && data && dataLength) std::memcpy(data, buffer.data() + 1024, dataLength);
  return result;
}

int LinuxOsLayer::sendNessaCommand(int* fd, NessaDriverHeader* header, uint8_t* packet, void* data,
                                   uint32_t dataLength, uint8_t, uint8_t) {
  std::vector<uint8_t> buffer;
  try {
    buffer.assign(std::size_t{dataLength} + 1536, 0);
  } catch (const std::bad_alloc&) {
    return ApiError::failApi(7);
  }
  // The caller's header is copied with bufferLength set to dataLength. The buffer then holds the
  // header at 0, the packet at 512-1535 and the data from 1536.
  NessaDriverHeader h = *header;
  h.bufferLength = dataLength;
  std::memcpy(buffer.data(), &h, sizeof h);
  std::memcpy(buffer.data() + 512, packet, kNessaPacketSize);
  buffer[512 + 124] = 0x80;
  if (data && dataLength) std::memcpy(buffer.data() + 1536, data, dataLength);

  // The driver's "busy" and "out of memory" answers are retried; when every
  // try gets one of them the request fails with that errno.
  int rc = -1;
  int err = 0;
  // Up to 1000 tries about 1 ms apart; any other errno fails at once.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    errno = 0;
    rc = kernel_.ioctl(*fd, header->controlCode, buffer.data());
    if (rc != -1) break;
    err = errno;
    if (err != EBUSY && err != ENOMEM) return ApiError::failOs(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (rc == -1) return ApiError::failOs(err);

  std::memcpy(header, buffer.data(), sizeof *header);
  const uint32_t status = header->status;
  // The two no-event statuses succeed without copying the packet or data back.
  if (status == kDriverStatusNoMoreEvents || status == kDriverStatusNoEvents) return 0;
  if (status != 0) {
    ApiError::clear();
    ApiError::set(KV_ERR_DRIVER | KV_ERR_NESSA, 0, 0, static_cast<int32_t>(status), 0, nullptr, nullptr);
    return -1;
  }
  std::memcpy(packet, buffer.data() + 512, kNessaPacketSize);
  if (packet[132] != 0) {
    const int32_t code = packet[22] | (packet[23] << 8);
    // Two NUL-terminated texts from byte 26, both inside the reply area.
    char first[128] = {};
    char second[128] = {};
    constexpr std::size_t kTextEnd = 124;
    std::size_t pos = 26;
    // strnlen stops at byte 124, so an unterminated text ends there. With a first text of "abc", n
    // is 3 and the second text starts at byte 30.
    std::size_t n = strnlen(reinterpret_cast<const char*>(packet + pos), kTextEnd - pos);
    std::memcpy(first, packet + pos, std::min(n, sizeof first - 1));
    pos += n + 1;
    if (pos < kTextEnd) {
      std::size_t m = strnlen(reinterpret_cast<const char*>(packet + pos), kTextEnd - pos);
      std::memcpy(second, packet + pos, std::min(m, sizeof second - 1));
    }
    ApiError::clear();
    ApiError::set(KV_ERR_CONTROLLER | KV_ERR_NESSA, 0, 0, 0, code, first, second);
    return -1;
  }
  if (data && dataLength) std::memcpy(data, buffer.data() + 1536, dataLength);
  return 0;
}

ControllerFamily LinuxOsLayer::getFamily(ObjectId id) {
  // Families are detected on first use when start-up left them unknown, and a failed detection
  // gives unknown.
  if (!familiesKnown_ && (detectFamily() != 0 || !familiesKnown_)) return KV_FAMILY_UNKNOWN;
  // No family is known for a slot without a controller.
  if (!hasValidSlot(id) || nodePath_[controllerOf(id)][0] == '\0') return KV_FAMILY_UNKNOWN;
  return family_[controllerOf(id)];
}

// Sets familiesKnown_ once every mapped slot has been asked, even when a query gave unknown; with
// no controllers it records API error 1 instead.
int LinuxOsLayer::detectFamily() {
  if (controllerCount_ == 0) {
    familiesKnown_ = 0;
    return ApiError::failApi(1);
  }
  for (int slot = 0; slot < kMaxControllers; ++slot) {
    if (nodePath_[static_cast<std::size_t>(slot)][0] == '\0') continue;
    ObjectId id;
    kv_make_controller_id(static_cast<uint8_t>(slot), &id);
    queryFamily(id, &family_[static_cast<std::size_t>(slot)]);
  }
  familiesKnown_ = 1;
  return 0;
}

int LinuxOsLayer::queryFamily(ObjectId id, ControllerFamily* out) {
  std::string path = hasValidSlot(id) ? nodePath(controllerOf(id)) : std::string();
  // "/dev/kv" then the driver's letter.
  const char letter = path.size() > 7 ? path[7] : '\0';
  ControllerFamily family = KV_FAMILY_UNKNOWN;
  if (letter == 'e') {
    family = KV_FAMILY_TOLVA;
  } else if (letter == 'a' || letter == 'n') {
    uint32_t arch = 0;
    NessaFamily nessa(this);
    nessa.getParam(id, &arch, sizeof arch, 0x402, 14, 4);
    family = NessaFamily::familyOfArchitecture(arch);
  }
  *out = family;
  return 0;
}

int OsLayer::findOsDevice(int, int, int) { return ApiError::failApi(2); }

// For "  ab\n" the length is 5, start is 2 and end is 4, so "ab" moves to the front and 3 is
// returned; an all-blank string becomes empty.
int trim_blanks(char* text) {
  if (text == nullptr) return 1;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t len = std::strlen(text);
  std::size_t start = 0;
  while (start < len && blank(text[start])) ++start;
  std::size_t end = len;
  while (end > start && blank(text[end - 1])) --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return static_cast<int>(len - (end - start));
}

}  // namespace kv
