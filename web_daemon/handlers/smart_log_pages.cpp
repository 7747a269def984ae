// The pages that show or hand out raw information: help and about, a drive's
// SMART window and SMART bytes, and the controller log download.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "core/action_log.h"
#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "pages/html_page.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Handed to the page builder as controller, unit and list count when the controller list is
// unusable.
constexpr int32_t kNoControllers = -888;
// The SMART buffer size: what getDriveSmartData fills and what sendSmartDat always sends in full.
constexpr int kSmartSize = 512;
// Each firmware log read gets a buffer of this size, and the whole buffer is appended, unfilled
// NUL bytes included.
constexpr int kErrorLogSize = 32768;
// The index text of a log download name has room for 27 characters.
constexpr std::size_t kLogIndexSize = 28;

// A count outside 1 to 16 is treated as having no controllers.
bool noControllers(const ObjectIdList16& list) { return list.count < 1 || list.count > 16; }

int32_t clampIndex(int32_t index, const ObjectIdList16& list) {
  // A negative or too large index selects the first controller.
  return index < 0 || index >= static_cast<int32_t>(list.count) ? 0 : index;
}

// The port of "p=": 0 with the port, 1 when the key is missing or its value
// is not a plain decimal number.
int readPort(const PageController* controller, const char* url, int32_t& port) {
  char value[8] = {};
  if (get_query_value(controller, url, "p=", value, sizeof value) == nullptr) return 1;
  if (value[0] == '\0') return 1;
  for (const char* p = value; *p != '\0'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p)) == 0) return 1;
  // Only digits reach strtol here. For example, "p=12" gives 12, while "p=-1" or "p=1a" gives 1
  // (refused).
  port = static_cast<int32_t>(std::strtol(value, nullptr, 10));
  return 0;
}

void appendText(ByteBuffer& out, const char* text) {
  out.append(text, static_cast<int32_t>(std::strlen(text)));
}

void appendLine(ByteBuffer& out, const char* label, const char* value) {
  appendText(out, label);
  appendText(out, value);
  appendText(out, "\r\n");
}

}  // namespace

// The controller number goes to the builder without the range check the other handlers apply.
int PageController::handlePage5(HtmlPage& page, const char* url) {
  const int32_t controller = getControllerParam(url);
  getUnitParam(url);
  return page.buildPage5(controller);
}

int PageController::handleSmart(HtmlPage& page, const char* url) {
  ObjectIdList16 list = PageController::readControllerList();
  if (noControllers(list)) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage1_2(kNoControllers, kNoControllers, &list, nullptr);
  }
  // A request without a usable port number is refused before anything is read.
  int32_t port = 0;
  // A refused port returns 1 without building any page.
  if (readPort(this, url, port) != 0) return 1;
  std::vector<ControllerSnapshot> snapshots(list.count);
  const int32_t index = clampIndex(getControllerParam(url), list);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(index)];
  // The window shows the record at the port's position: a port without one
  // is not a drive of this controller.
  if (s.portList.count < 1 || s.portList.count > 128 || port >= static_cast<int32_t>(s.portList.count)) return 1;
  // Drive snapshots are allocated to the port count and filled before the window is built.
  s.drives = std::make_unique<DriveSnapshot[]>(s.portList.count);
  collectDrives(s.portList, s.drives.get(), s, 0);
  ObjectId drive{};
  uint8_t smart[kSmartSize] = {};
  // read stays -1 when the drive id cannot be built, and buildSmart then gets no SMART data.
  int read = -1;
  if (kv_make_drive_id(s.number, static_cast<uint8_t>(port), &drive) == 0)
    read = actionLog()->getDriveSmartData(drive, smart);
  return page.buildSmart(getHostName(), port, s, read == 0 ? smart : nullptr);
}

int PageController::handleSmartDat(HtmlPage& page, const char* url) {
  ObjectIdList16 list = PageController::readControllerList();
  if (noControllers(list)) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage1_2(kNoControllers, kNoControllers, &list, nullptr);
  }
  int32_t port = 0;
  // A port above 255 is refused because it is cast to 8 bits for the drive id. Unlike the SMART
  // window, this download does not check the port against the port list.
  if (readPort(this, url, port) != 0 || port > 255) return 1;
  std::vector<ControllerSnapshot> snapshots(list.count);
  const int32_t index = clampIndex(getControllerParam(url), list);
  collectControllers(list, snapshots.data());
  const ControllerSnapshot& s = snapshots[static_cast<std::size_t>(index)];
  uint8_t smart[kSmartSize] = {};
  ObjectId drive{};
  if (kv_make_drive_id(s.number, static_cast<uint8_t>(port), &drive) == 0) {
    // A failed read sends zeros. If the id cannot be built, the buffer is still all zeros from its
    // initializer, so 512 bytes are always sent.
    if (actionLog()->getDriveSmartData(drive, smart) != 0) std::memset(smart, 0, sizeof smart);
  }
  return page.sendSmartDat(smart, kSmartSize);
}

int PageController::handleErrorlog(HtmlPage& page, const char* url) {
  ObjectIdList16 list = PageController::readControllerList();
  if (noControllers(list)) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage1_2(kNoControllers, kNoControllers, &list, nullptr);
  }
  // The index text: after the first "errorlog_" up to the next '.'.
  const char* start = std::strstr(url, "errorlog_");
  // Without "errorlog_", start points at the end of the URL; the length is then 0 and a message
  // page follows. For example, "/errorlog_2.txt" gives "2".
  start = start != nullptr ? start + 9 : url + std::strlen(url);
  const char* dot = std::strchr(start, '.');
  const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - start) : std::strlen(start);
  if (length == 0 || length >= kLogIndexSize)
    return page.buildMessage("/page1_1.html", "No controller log for this name", 1);
  char indexText[kLogIndexSize] = {};
  std::memcpy(indexText, start, length);
  // Only the leading digits count.
  long value = 0;
  // Stopping once past 16 keeps the value small. For example, "99999" stops at 99, and "12abc"
  // gives 12.
  for (const char* p = indexText; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 16) break;
  }
  // An index at or above the controller count falls back to controller 0.
  const int32_t index = value < static_cast<long>(list.count) ? static_cast<int32_t>(value) : 0;

  ControllerSnapshot s;
  // Only the selected controller is collected for the header lines.
  collectController(index, list.ids[index], s);

  ByteBuffer out;
  char when[64] = {};
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // Hour:minute.second, then day, abbreviated month and year, in local time.
  std::strftime(when, sizeof when, "%H:%M.%S %d-%b-%Y", &local);
  char memory[32] = {};
  HtmlPage::formatMemorySize(s.memorySize, memory, sizeof memory);
  appendLine(out, "### Zorim Version:    ", HtmlPage::kDaemonVersion);
  appendLine(out, "### Time Stamp:     ", when);
  appendLine(out, "### Host Name:      ", getHostName());
  appendLine(out, "### OS Version:     ", getOsText());
  appendLine(out, "### Driver Version: ", s.driverVersion);
  appendLine(out, "### Controller ID:  ", std::to_string(s.number).c_str());
  appendLine(out, "### Model:          ", s.model);
  appendLine(out, "### Firmware:       ", s.firmwareVersion);
  appendLine(out, "### BIOS:           ", s.biosVersion);
  appendLine(out, "### Serial #:       ", s.serial);
  appendLine(out, "### Memory:         ", memory);
  // The bus lines are written only for a family above 4.
  if (s.family > 4) {
    char protocol[32] = {}, width[32] = {}, speed[32] = {};
    HtmlPage::formatBusInfo(s.busInfo, protocol, width, speed, sizeof protocol);
    appendLine(out, "### Bus Protocol:   ", protocol);
    appendLine(out, "### Bus Width:      ", width);
    appendLine(out, "### Bus Speed:      ", speed);
  }
  appendText(out, "\r\n");

  // Zero-filled so the bytes the library leaves are NUL. The buffer is cleared again before the
  // second read.
  std::vector<uint8_t> log(kErrorLogSize, 0);
  appendText(out, "### BEGIN Firmware Print Log\r\n");
  actionLog()->getErrorLogController(list.ids[index], log.data());
  out.append(log.data(), kErrorLogSize);
  appendText(out, "\r\n### END Firmware Print Log\r\n");
  // The second buffer is read only for a family above 3.
  if (s.family > 3) {
    std::fill(log.begin(), log.end(), 0);
    appendText(out, "\r\n### BEGIN Firmware Print Buffer\r\n");
    actionLog()->getErrorLogControllerAlt(list.ids[index], log.data());
    out.append(log.data(), kErrorLogSize);
    appendText(out, "\r\n### END Firmware Print Buffer\r\n");
  }
  return page.sendErrorlog(out.data(), out.size());
}
