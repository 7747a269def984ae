// Firmware upload and update of a newer-family controller in three requests:
// the check of an uploaded image ("/fwcheck.html"), the flash of the image
// stored by the check ("/fwupdate.html", administrator only) and the cancel
// ("/fwupdate_canceled.html"). Between the requests the image lives in one
// file per controller index and client address in the image directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "core/action_log.h"
#include "dispatch/page_controller.h"
#include "http_request.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr const char* kSettingsPage = "/page2_0.html";
// An upload is never larger than the largest request body the connection takes.
constexpr int32_t kLargestImage = HttpRequest::kLargestContentLength;
// The longest address text of a connection (an IPv6 address with its zone).
constexpr std::size_t kLongestAddress = 64;

bool noControllers(const ObjectIdList16& list) { return list.count < 1 || list.count > 16; }

int32_t clampIndex(int32_t index, const ObjectIdList16& list) {
  return index < 0 || index >= static_cast<int32_t>(list.count) ? 0 : index;
}

// The address becomes part of a file name: only the characters of an IPv4
// or IPv6 address text are taken, so it can never name another directory.
bool isAddressText(const char* address) {
  if (address == nullptr || address[0] == '\0') return false;
  const std::size_t n = std::strlen(address);
  if (n > kLongestAddress) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = address[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
  }
  return true;
}

// Writes all n bytes; false on any failure.
bool writeAll(int fd, const uint8_t* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, bytes + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Opens the stored image for writing: created private to the daemon, never
// through a symbolic link.
int openImageForWriting(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The recommendation code of a compatibility report: 3 to 6, or 0 for a pair
// outside the table.
int32_t checkResult(const FirmwareCompatibility& report) {
  const uint8_t api = report.apiCompatible;
  const uint8_t driver = report.driverCompatibility;
  const bool driverOk = driver == 1 || driver == 2;
  if (api == 1 && driverOk) return 3;
  if (api == 1 && driver == 0) return 4;
  if (api == 0 && driverOk) return 5;
  if (api == 0 && driver == 0) return 6;
  return 0;
}

// The last library error in the configured language.
std::string lastErrorText(const Settings& settings) {
  ::ApiError error{};
  const std::string directory = settings.getMsgPath();
  kv_get_last_error_localized(&error, settings.catalogueLanguage(), directory.c_str());
  error.text[sizeof error.text - 1] = '\0';
  return error.text;
}

}  // namespace

int PageController::firmwareImagePath(int32_t controllerIndex, const char* clientAddress, char* path) const {
  if (path == nullptr) return 1;
  path[0] = '\0';
  if (!isAddressText(clientAddress)) return 1;
  const std::string directory = settings_->getImgPath();
  const int n = std::snprintf(path, kFirmwarePathSize, "%s/c%d-%s.tmp", directory.c_str(), controllerIndex,
                              clientAddress);
  if (n < 0 || static_cast<std::size_t>(n) >= kFirmwarePathSize) {
    // A name that does not fit is refused, never cut: a cut name could be
    // another client's image.
    path[0] = '\0';
    return 1;
  }
  return 0;
}

int PageController::saveFirmwareImage(int32_t controllerIndex, const char* clientAddress, const ByteBuffer& content) {
  char path[kFirmwarePathSize];
  if (firmwareImagePath(controllerIndex, clientAddress, path) != 0) return 0;
  const int fd = openImageForWriting(path);
  if (fd < 0) return 0;
  const bool written = writeAll(fd, content.data(), static_cast<std::size_t>(content.size()));
  const bool closed = ::close(fd) == 0;
  if (written && closed) return 1;
  // A partly written image is no image: nothing is left behind.
  ::unlink(path);
  return 0;
}

int PageController::removeFirmwareImage(int32_t controllerIndex, const char* clientAddress) {
  char path[kFirmwarePathSize] = {};
  if (controllerIndex == -1) {
    const std::string directory = settings_->getImgPath();
    const int n = std::snprintf(path, sizeof path, "%s/*.tmp", directory.c_str());
    // The name is taken literally: no pattern is expanded.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof path) ::unlink(path);
    return 1;
  }
  if (firmwareImagePath(controllerIndex, clientAddress, path) != 0) return 1;
  const int fd = openImageForWriting(path);
  if (fd >= 0) {
    const uint8_t zeros[100] = {};
    writeAll(fd, zeros, sizeof zeros);
    ::fsync(fd);
    ::close(fd);
  }
  ::unlink(path);
  return 1;
}

int PageController::handleFwcheck(HtmlPage& page, const char* url, int32_t /*level*/, const char* clientAddress,
                                  const ByteBuffer& multipartBody) {
  ObjectIdList16 list = PageController::readControllerList();
  // Without a controller there is nothing to check the image against.
  if (noControllers(list)) return page.buildMessage(kSettingsPage, text(19, 1), 1);
  // The upload is refused or checked before anything is collected for the page.
  const int32_t index = clampIndex(getControllerParam(url), list);
  if (multipartBody.size() <= 0 || multipartBody.size() > kLargestImage)
    return page.buildMessage(kSettingsPage, text(19, 373), 0);
  if (saveFirmwareImage(index, clientAddress, multipartBody) == 0)
    return page.buildMessage(kSettingsPage, text(19, 509), 0);

  char path[kFirmwarePathSize];
  firmwareImagePath(index, clientAddress, path);
  FirmwareCompatibility report{};
  if (kv_get_firmware_compatibility_from_file(list.ids[index], path, 0, &report) != 0) {
    removeFirmwareImage(index, clientAddress);
    const std::string message = lastErrorText(*settings_) + " : " + text(19, 374);
    return page.buildMessage(kSettingsPage, message.c_str(), 0);
  }
  const int32_t code = checkResult(report);
  if (code == 0) {
    removeFirmwareImage(index, clientAddress);
    const std::string message = std::string(text(19, 449)) + "[API:" + std::to_string(report.apiCompatible) +
                                " , DRV:" + std::to_string(report.driverCompatibility) + "].";
    return page.buildMessage(kSettingsPage, message.c_str(), 0);
  }

  // The controller settings page with the check's pop-up; the image stays
  // for the update.
  const int32_t unit = getUnitParam(url);
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(index)];
  if (s.unitList.count > 0 && s.unitList.count <= 128) {
    s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
    s.cacheStates = std::make_unique<UnitCacheState[]>(s.unitList.count);
    collectUnits(s.unitList, s.units.get(), s, 0);
    collectUnitCacheStates(s.unitList, s.cacheStates.get());
  }
  s.bbu = std::make_unique<BbuSnapshot>();
  collectBbu(list.ids[index], *s.bbu);

  s.compatibility = report;
  return page.buildPage2_0(index, unit, &list, snapshots.data(), code, "");
}

int PageController::handleFwupdate(HtmlPage& page, const char* url, int32_t level, const char* clientAddress) {
  ObjectIdList16 list = PageController::readControllerList();
  if (noControllers(list)) return page.buildMessage(kSettingsPage, text(19, 1), 1);
  const int32_t index = clampIndex(getControllerParam(url), list);
  if (level != 2) {
    removeFirmwareImage(index, clientAddress);
    const std::string message = std::string(text(12, 17)) + " : " + text(19, 374);
    return page.buildMessage(kSettingsPage, message.c_str(), 1);
  }
  char path[kFirmwarePathSize];
  std::string message;
  if (firmwareImagePath(index, clientAddress, path) != 0) {
    message = std::string(text(19, 509)) + " : " + text(19, 374);
  } else {
    // The stored image is checked again right before the flash: only an
    // image whose driver check allows an update is ever sent.
    FirmwareCompatibility report{};
    const bool checked = kv_get_firmware_compatibility_from_file(list.ids[index], path, 0, &report) == 0;
    const int32_t code = checked ? checkResult(report) : 0;
    if (!checked) {
      message = lastErrorText(*settings_) + " : " + text(19, 374);
    } else if (code != 3 && code != 5) {
      message = std::string(text(19, 449)) + "[API:" + std::to_string(report.apiCompatible) +
                " , DRV:" + std::to_string(report.driverCompatibility) + "]. : " + text(19, 374);
    } else if (actionLog()->downloadFirmware(list.ids[index], path) == 0) {
      message = text(19, 375);
    } else {
      message = lastErrorText(*settings_) + " : " + text(19, 374);
    }
  }
  removeFirmwareImage(index, clientAddress);
  return page.buildMessage(kSettingsPage, message.c_str(), 0);
}

int PageController::handleFwupdateCanceled(HtmlPage& page, const char* url, int32_t /*level*/,
                                           const char* clientAddress) {
  // The check stored the image under the index it used, so an index outside
  // the controller list names the image of the first controller here too.
  ObjectIdList16 list = PageController::readControllerList();
  int32_t index = getControllerParam(url);
  if (!noControllers(list)) index = clampIndex(index, list);
  removeFirmwareImage(index, clientAddress);
  return page.buildMessage(kSettingsPage, text(19, 462), 0);
}
