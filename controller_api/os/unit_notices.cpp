// Operating-system unit notices: the SCSI layer learns of a unit that
// appeared or disappears through "/proc/scsi/scsi" where the kernel offers
// it, else through the sysfs scan and delete files.
#include <fcntl.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "os/linux_os_layer.h"

namespace kv {

namespace {

constexpr int32_t kApiNotifyFailed = 21;
constexpr int32_t kApiRemoveNodeFailed = 69;
constexpr int32_t kApiAddNodeFailed = 70;
constexpr const char* kProcScsi = "/proc/scsi/scsi";
constexpr std::size_t kLineLimit = 199;

// A SCSI layer file held open for writing, closed on every way out.
class WriteOnlyFile {
public:
  explicit WriteOnlyFile(Kernel& kernel) : kernel_(kernel) {}
  ~WriteOnlyFile() { close(); }
  WriteOnlyFile(const WriteOnlyFile&) = delete;
  WriteOnlyFile& operator=(const WriteOnlyFile&) = delete;

  bool open(const std::string& path) {
    close();
    fd_ = kernel_.open(path, O_WRONLY);
    return fd_ >= 0;
  }
  void close() {
    if (fd_ >= 0) kernel_.close(fd_);
    fd_ = -1;
  }

private:
  Kernel& kernel_;
  int fd_ = -1;
};

}  // namespace

int LinuxOsLayer::isScsiDevicePresent(uint8_t host, uint8_t target, uint8_t lun, uint8_t* present) {
  if (present == nullptr) return ApiError::failApi(122);
  *present = 0;
  std::string text;
  if (kernel_.readFile(kProcScsi, text) != 0) return ApiError::failApi(kApiNotifyFailed);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    const std::size_t at = line.find("Host: scsi");
    if (at == std::string::npos) continue;
    int h = 0, c = 0, i = 0, l = 0;
    if (std::sscanf(line.c_str() + at, "Host: scsi%d Channel: %d Id: %d Lun: %d", &h, &c, &i, &l) != 4)
      return ApiError::failApi(kApiNotifyFailed);
    if (h == host && i == target && l == lun) *present = 1;
  }
  return 0;
}

int LinuxOsLayer::notifyUnitChange(const ObjectId* controller, const ObjectId* unit, int action) {
  if (controller == nullptr || unit == nullptr) return ApiError::failApi(122);
  // How many LUNs the unit has.
  int count = 1;
  const ControllerFamily family = getFamily(*controller);
  if (family == KV_FAMILY_NESSA || family == KV_FAMILY_VANTOR || family == KV_FAMILY_YELVA) {
    int32_t volumes = 0;
    if (NessaFamily::instance().getUnitVolumeCount(*unit, &volumes) == 0) count = volumes;
  } else if (family != KV_FAMILY_TOLVA) {
    return -1;
  }
  if (action != 0 && action != 1) return ApiError::failApi(kApiNotifyFailed);
  const int host = controller->bytes[1];
  const int target = unit->bytes[4];
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "/sys/class/scsi_host/host%d/scan", host);
  const std::string scan = buffer;

  // "/proc/scsi/scsi" is used when the kernel lets it be opened for writing,
  // else the host's sysfs scan file; without either the SCSI layer cannot be
  // told.
  WriteOnlyFile file(kernel_);
  const bool proc = file.open(kProcScsi);
  if (!proc && !file.open(scan)) return ApiError::failApi(kApiNotifyFailed);

  if (proc) {
    for (int lun = 0; lun < count; ++lun) {
      uint8_t present = 0;
      if (isScsiDevicePresent(static_cast<uint8_t>(host), static_cast<uint8_t>(target), static_cast<uint8_t>(lun),
                              &present) != 0)
        return -1;
      if (action == 1) {
        if (present) return 0;
        std::snprintf(buffer, sizeof buffer, "scsi add-single-device %d 0 %d %d", host, target, lun);
      } else {
        if (!present) return 0;
        std::snprintf(buffer, sizeof buffer, "scsi remove-single-device %d 0 %d %d", host, target, lun);
      }
      if (kernel_.writeFile(kProcScsi, buffer) != 0)
        return ApiError::failApi(action == 1 ? kApiAddNodeFailed : kApiRemoveNodeFailed);
    }
    return 0;
  }
  if (action == 1) {
    for (int lun = 0; lun < count; ++lun) {
      std::snprintf(buffer, sizeof buffer, "0 %d %d", target, lun);
      if (kernel_.writeFile(scan, buffer) != 0) return ApiError::failApi(kApiAddNodeFailed);
    }
    return 0;
  }
  // A removal goes through each device's own delete file.
  file.close();
  for (int lun = 0; lun < count; ++lun) {
    std::snprintf(buffer, sizeof buffer, "/sys/bus/scsi/devices/%d:0:%d:%d/delete", host, target, lun);
    if (kernel_.writeFile(buffer, "1") != 0) return ApiError::failApi(kApiRemoveNodeFailed);
  }
  return 0;
}

}  // namespace kv
