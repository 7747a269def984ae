// The alarms page with its alarm list frame and the ClearAlarms action, and
// the battery backup page with its initialisation and capacity test actions.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "monitor/event_store.h"
#include "pages/event_files.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Written into the count of an unusable controller list and passed as the controller and unit
// positions, so the page builders show their no-controllers form.
constexpr int32_t kNoControllers = -888;

// 1 when "SortBy=" is present and its value begins with "sev".
uint8_t sortFlag(const PageController* controller, const char* url) {
  char value[128] = {};
  // The key is matched anywhere in the URL, and any value beginning with "sev" (for example
  // "severity") selects severity sorting.
  if (get_query_value(controller, url, "SortBy=", value, sizeof value) == nullptr) return 0;
  return std::strncmp(value, "sev", 3) == 0 ? 1 : 0;
}

// Empties (or creates empty) one event file; a file that cannot be opened is
// passed over.
void emptyFile(const std::string& path, const char* mode) {
  // Mode "wb" or "w" truncates an existing file to zero length or creates an empty one.
  if (std::FILE* f = std::fopen(path.c_str(), mode); f != nullptr) std::fclose(f);
}

}  // namespace

int PageController::handlePage3_0(HtmlPage& page, const char* url, int32_t level) {
  ObjectIdList16 list = PageController::readControllerList();
  // A count of 0 or above 16, the list's capacity, makes the list unusable. Its count is
  // overwritten with the mark, and the page is built without snapshots.
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage3_0(kNoControllers, kNoControllers, &list, nullptr, 0);
  }
  int32_t controller = getControllerParam(url);
  // A negative or out-of-range position falls back to the first controller: "c=5" with two
  // controllers selects 0.
  if (controller < 0 || controller >= static_cast<int32_t>(list.count)) controller = 0;
  const int32_t unit = getUnitParam(url);
  const uint8_t sorted = sortFlag(this, url);

  char value[128] = {};
  // The clear action is handled before any snapshot is collected, so it answers with a message
  // page only.
  if (get_query_value(this, url, "ClearAlarms=", value, sizeof value) != nullptr) {
    // Only level 2 may clear. Other levels get the refusal message built from catalogue texts,
    // with flag 1.
    if (level != 2) {
      const std::string message = std::string(text(12, 17)) + " : " + text(19, 99);
      return page.buildMessage("/page3_0.html", message.c_str(), 1);
    }
    // The files are named by the serial number, which is all of the
    // controller this action needs.
    char serial[32] = {};
    kv_get_controller_serial(list.ids[controller], serial);
    serial[sizeof serial - 1] = '\0';
    // When the serial is not usable no file is touched, but the success message is still returned.
    if (usable_event_serial(serial)) {
      const EventStore store(settings_);
      // Under the event files' lock, so that a rewrite by the monitor thread
      // cannot bring back what was just emptied.
      std::lock_guard lock(EventStore::filesLock());
      emptyFile(store.binaryPath(serial), "wb");
      emptyFile(store.textPath(serial), "w");
    }
    const std::string message = text(19, 100);
    return page.buildMessage("/page3_0.html", message.c_str(), 0);
  }

  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  return page.buildPage3_0(controller, unit, &list, snapshots.data(), sorted);
}

int PageController::handleAlarmsdata(HtmlPage& page, const char* url) {
  ObjectIdList16 list = PageController::readControllerList();
  // An unusable list gives the full alarms page in its no-controllers form, not the data frame.
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage3_0(kNoControllers, kNoControllers, &list, nullptr, 0);
  }
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  int32_t controller = getControllerParam(url);
  if (controller < 0 || controller >= static_cast<int32_t>(list.count)) controller = 0;
  const int32_t unit = getUnitParam(url);
  return page.buildAlarmsdata(controller, unit, &list, snapshots.data(), sortFlag(this, url));
}

int PageController::handlePage3_1(HtmlPage& page, const char* url, int32_t level) {
  ObjectIdList16 list = PageController::readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage3_1(kNoControllers, &list, nullptr);
  }
  int32_t controller = getControllerParam(url);
  if (controller < 0 || controller >= static_cast<int32_t>(list.count)) controller = 0;
  const ObjectId id = list.ids[controller];

  // Builds a failure text from the library's last error, localised with the message directory,
  // followed by a catalogue text. strnlen keeps the copy within the error buffer even without a
  // terminator.
  auto failure = [this](uint32_t what) {
    ApiError error{};
    const std::string directory = settings_->getMsgPath();
    kv_get_last_error_localized(&error, settings_->catalogueLanguage(), directory.c_str());
    const std::size_t n = strnlen(error.text, sizeof error.text);
    return std::string(error.text, n) + " : " + text(19, what);
  };

  char value[80] = {};
  // InitBBU calls the library directly, while TestBBU goes through the action log and needs level
  // 2.
  if (get_query_value(this, url, "InitBBU=", value, sizeof value) != nullptr) {
    const std::string message = kv_init_bbu(id) == 0 ? std::string(text(19, 101)) : failure(102);
    return page.buildMessage("/page3_1.html", message.c_str(), 0);
  }
  if (get_query_value(this, url, "TestBBU=", value, sizeof value) != nullptr) {
    if (level != 2) {
      const std::string message = std::string(text(12, 17)) + " : " + "Failed to start BBU test";
      return page.buildMessage("/page3_1.html", message.c_str(), 1);
    }
    const std::string message =
        actionLog()->startBbuBatteryTest(id) == 0 ? std::string(text(19, 103)) : failure(104);
    return page.buildMessage("/page3_1.html", message.c_str(), 0);
  }

  std::vector<ControllerSnapshot> snapshots(list.count);
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(controller)];
  // The battery snapshot is attached only to the selected controller's element, before
  // collectControllers runs over the whole list.
  s.bbu = std::make_unique<BbuSnapshot>();
  collectBbu(id, *s.bbu);
  collectControllers(list, snapshots.data());
  return page.buildPage3_1(controller, &list, snapshots.data());
}
