// The enclosure handlers: the summary of a controller's enclosures
// ("/page3_2.html"), one enclosure's details with its element actions
// ("/page3_3.html") and the enclosure diagnostic log download
// ("encl_diaglog_"). Snapshots are built while the enclosure lock is held, so
// that they never interleave with the monitor thread's enclosure check; the
// lock is released before any action is sent or any page is written. Every
// logged-in user may use every action here.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "snapshots/enclosure_snapshot.h"

namespace {

// Marks a list as having no usable entries for the page builders; stored in the unsigned count
// field it wraps to a large value, outside the 1-16 range that every list here is checked against.
constexpr int32_t kNoControllers = -888;
// The argument handed to lockEnclosure; only a return of 1 counts as the lock being held.
constexpr int kLockWaiting = 1;
constexpr const char* kLockFailed = "Failed to get the enclosure lock";
// The diagnostic log's header labels are padded to this width.
constexpr int kLabelWidth = 25;
// Each field of the download name is collected in a buffer of 28 characters.
constexpr std::size_t kNameField = 28;

// Fills every id with 0xFF bytes and sets the count to zero, so a list that the library leaves
// unwritten still reads as empty and fails the 1-16 checks below.
template <typename List>
List emptyList() {
  List list;
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  return list;
}

// A decimal number as the C library's integer conversion reads it, held to
// the range of an int so that a long run of digits cannot overflow.
int decimal(const char* text) {
  // strtol clamps an overflowing value to LONG_MIN or LONG_MAX, and the two tests then narrow it
  // to int: "99999999999" gives INT_MAX, "-7x" gives -7, "abc" gives 0.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// An index into a list of count entries: out of range selects entry 0.
int32_t bounded(int32_t index, uint32_t count) {
  // Out of range falls back to the first entry instead of failing: with count 3, index 5 and index
  // -1 both select 0. Counts reaching here have passed the 1-16 checks, so the signed cast keeps
  // them.
  return index < 0 || index >= static_cast<int32_t>(count) ? 0 : index;
}

// Builds the snapshots under the enclosure lock; false when it was not taken.
template <typename Build>
bool underEnclosureLock(Settings* settings, Build build) {
  // When the lock is not taken, build never runs and nothing is unlocked; when it is, build runs
  // entirely while the lock is held.
  if (settings->lockEnclosure(kLockWaiting) != 1) return false;
  build();
  settings->unlockEnclosure();
  return true;
}

// The address a message page returns to, the detail page of the same enclosure; 48 bytes hold the
// prefix and any int.
std::string pageTarget(int32_t enclosure) {
  char target[48];
  std::snprintf(target, sizeof target, "/page3_3.html?e=%d", enclosure);
  return target;
}

// Pads the label on the right to 25 columns: "### Slots:" (10 characters) gets 15 spaces. A label
// of 25 or more characters is written unpadded, and the 64-byte line holds all the labels used
// below.
void appendLabel(std::string& out, const char* label, const std::string& value) {
  char line[64];
  std::snprintf(line, sizeof line, "%-*s", kLabelWidth, label);
  out += line;
  out += value;
  out += "\r\n";
}

// The common start of the enclosure pages: the controllers, their
// snapshots, the selected controller and its enclosure list.
struct EnclosureRequest {
  // Both lists start as emptyList, so a failed library call leaves a count of 0 rather than
  // leftover memory.
  ObjectIdList16 list = emptyList<ObjectIdList16>();
  std::vector<ControllerSnapshot> controllers;
  int32_t controller = 0;
  ObjectIdList16 enclosures = emptyList<ObjectIdList16>();
};

// Reads the controller list; false (and the no-controllers page) when there
// is no usable list.
bool startEnclosureRequest(PageController& pages, HtmlPage& page, const char* url, EnclosureRequest& request,
                           int& result) {
  kv_get_controller_list(&request.list);
  if (request.list.count < 1 || request.list.count > 16) {
    // A count of 0 or above 16 becomes the no-controllers marker, and the first page is built in
    // its place.
    request.list.count = static_cast<uint32_t>(kNoControllers);
    result = page.buildPage0(kNoControllers, kNoControllers, &request.list, nullptr);
    return false;
  }
  request.controllers.resize(request.list.count);
  pages.collectControllers(request.list, request.controllers.data());
  // The controller from the address, or controller 0 when it is missing or beyond the list.
  request.controller = bounded(pages.getControllerParam(url), request.list.count);
  // Only the selected controller's enclosures are listed; the other controllers are just
  // snapshotted for the page's menu.
  kv_get_enclosure_list(request.list.ids[request.controller], &request.enclosures);
  return true;
}

}  // namespace

// Builds one slot-only snapshot per enclosure of the selected controller, all under a single hold
// of the lock, then writes the summary page after the lock is released.
int PageController::handlePage3_2(HtmlPage& page, const char* url, int32_t /*level*/) {
  EnclosureRequest request;
  int result = 0;
  if (!startEnclosureRequest(*this, page, url, request, result)) return result;
  const ControllerSnapshot& controller = request.controllers[static_cast<std::size_t>(request.controller)];

  // owned keeps the snapshots alive until buildPage3_2 returns; snapshots is the array of plain
  // pointers the builder reads, in list order.
  std::vector<std::unique_ptr<EnclosureSnapshot>> owned;
  std::vector<const EnclosureSnapshot*> snapshots;
  const uint32_t count = request.enclosures.count;
  // An empty or oversized enclosure list still yields the summary page, with the marker count and
  // no snapshots.
  if (count < 1 || count > 16) {
    request.enclosures.count = static_cast<uint32_t>(kNoControllers);
  } else {
    const bool locked = underEnclosureLock(settings_, [&] {
      for (uint32_t j = 0; j < count; ++j) {
        owned.push_back(std::make_unique<EnclosureSnapshot>(request.enclosures.ids[j], static_cast<int32_t>(j),
                                                            request.controller, controller.number, kReadSlots));
        snapshots.push_back(owned.back().get());
      }
    });
    // A lock that cannot be taken gives a message instead of a page with only part of the
    // snapshots.
    if (!locked) return page.buildMessage("/page3_2.html", kLockFailed, 0);
  }
  return page.buildPage3_2(request.controller, &request.list, request.controllers.data(), &request.enclosures,
                           snapshots.empty() ? nullptr : snapshots.data());
}

// Either shows one enclosure's details or performs a single element action on it, building the
// snapshot under the lock and sending the action after the lock is released.
int PageController::handlePage3_3(HtmlPage& page, const char* url, int32_t /*level*/) {
  EnclosureRequest request;
  int result = 0;
  if (!startEnclosureRequest(*this, page, url, request, result)) return result;
  const ControllerSnapshot& controller = request.controllers[static_cast<std::size_t>(request.controller)];

  // Without enclosures the summary page's empty view is shown in place of the detail page.
  if (request.enclosures.count < 1 || request.enclosures.count > 16) {
    request.enclosures.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage3_2(request.controller, &request.list, request.controllers.data(), &request.enclosures,
                             nullptr);
  }
  const int32_t enclosure = bounded(getEnclosureParam(url), request.enclosures.count);
  const ObjectId enclosureId = request.enclosures.ids[enclosure];
  std::unique_ptr<EnclosureSnapshot> snapshot;
  // Each call replaces the snapshot; flags choose which element kinds are read, so an action reads
  // only the kind it touches while the plain page reads everything.
  auto build = [&](uint32_t flags) {
    return underEnclosureLock(settings_, [&] {
      snapshot = std::make_unique<EnclosureSnapshot>(enclosureId, enclosure, request.controller, controller.number,
                                                     flags);
    });
  };
  const std::string target = pageTarget(enclosure);

  // The actions, the first key found winning.
  enum class Kind { FanSpeed, PowerState, FanState, Slot, SupplyIdentify, SensorIdentify, FanIdentify };
  struct Action {
    const char* key;
    Kind kind;
    uint32_t flags;
  };
  // Scanned in this order, so an address holding both "SetFanSpeed=" and "BlinkSlot=" only sets
  // the fan speed.
  static const Action actions[] = {
      {"SetFanSpeed=", Kind::FanSpeed, kReadFans},           {"SetPowerState=", Kind::PowerState, kReadPowerSupplies},
      {"SetFanState=", Kind::FanState, kReadFans},           {"BlinkSlot=", Kind::Slot, kReadSlots},
      {"BlinkPSSlot=", Kind::SupplyIdentify, kReadPowerSupplies}, {"BlinkTSSlot=", Kind::SensorIdentify, kReadSensors},
      {"BlinkFanSlot=", Kind::FanIdentify, kReadFans},
  };
  char value[128] = {};
  const Action* action = nullptr;
  for (const Action& a : actions) {
    if (get_query_value(this, url, a.key, value, sizeof value) != nullptr) {
      action = &a;
      break;
    }
  }

  // No action key: the detail page, with the slot from the address passed on for the builder.
  if (action == nullptr) {
    const int32_t slot = getSlotParam(url);
    if (!build(kReadEverything)) return page.buildMessage("/page3_2.html", kLockFailed, 0);
    return page.buildPage3_3(request.controller, &request.list, request.controllers.data(), *snapshot, slot);
  }

  // For the three set actions this is the new setting; for the identify actions it is the
  // element's position.
  const int setting = decimal(value);
  std::string message;
  if (action->kind == Kind::FanSpeed || action->kind == Kind::PowerState || action->kind == Kind::FanState) {
    const bool fan = action->kind != Kind::PowerState;
    const int32_t requested = fan ? getFanParam(url) : getPowerSupplyParam(url);
    if (!build(action->flags)) return page.buildMessage(target.c_str(), kLockFailed, 0);
    const std::string e = std::to_string(static_cast<int>(snapshot->number));
    // Only exactly 1 means on; 0, 2 or text that is not a number all switch the element off.
    const bool on = setting == 1;
    bool done = false;
    int number = -1;
    if (fan) {
      // The fan position from the address goes through bounded, so one beyond the usable fans acts
      // on the first fan.
      const FanSnapshot* record = snapshot->fans[static_cast<std::size_t>(bounded(requested, usable_count(snapshot->fanIds)))].get();
      if (record != nullptr) {
        number = record->number;
        if (action->kind == Kind::FanSpeed)
          done = kv_set_fan_speed(record->id, static_cast<uint8_t>(setting)) == 0;
        else
          done = (on ? kv_turn_fan_on(record->id) : kv_turn_fan_off(record->id)) == 0;
      }
    } else {
      const PowerSupplySnapshot* record =
          snapshot->supplies[static_cast<std::size_t>(bounded(requested, usable_count(snapshot->supplyIds)))].get();
      if (record != nullptr) {
        number = record->number;
        done = (on ? kv_turn_power_supply_on(record->id) : kv_turn_power_supply_off(record->id)) == 0;
      }
    }
    // Without an element of the kind nothing is sent; the message names the
    // position that was asked for.
    const std::string element = number >= 0 ? std::to_string(number) : std::to_string(requested);
    message = std::string(done ? "Changed " : "Failed to set ") + "the Enclosure " + e + (fan ? ", Fan " : ", Power Supply ") +
              element;
    if (action->kind == Kind::FanSpeed)
      message += " speed to " + std::to_string(setting);
    else
      message += on ? " state to On" : " state to Off";
    return page.buildMessage(target.c_str(), message.c_str(), 0);
  }

  // The identify switches: the value is the element's position in its list.
  const int32_t index = setting;
  char on[128] = {};
  // Without "On=" the LED is switched off.
  const bool turnOn = get_query_value(this, url, "On=", on, sizeof on) != nullptr && on[0] == '1';
  if (!build(action->flags)) return page.buildMessage(target.c_str(), kLockFailed, 0);
  const uint8_t state = turnOn ? 1 : 0;
  bool done = false;
  const char* word = "";
  // Unlike bounded, a position out of range is refused: index 7 among 4 slots sends nothing and
  // reports a failure.
  auto inRange = [index](uint32_t count) { return index >= 0 && index < static_cast<int32_t>(count); };
  // The wrapped value of a negative index is used only after inRange has passed, so it never
  // indexes.
  const auto at = static_cast<std::size_t>(index);
  switch (action->kind) {
    case Kind::Slot:
      word = " Slot ";
      if (inRange(usable_count(snapshot->slotIds)) && snapshot->slots[at] != nullptr)
        done = kv_set_slot_identify(snapshot->slots[at]->id, state) == 0;
      break;
    case Kind::SupplyIdentify:
      word = " Power Supply ";
      if (inRange(usable_count(snapshot->supplyIds)) && snapshot->supplies[at] != nullptr)
        done = kv_set_power_supply_identify(snapshot->supplies[at]->id, state) == 0;
      break;
    case Kind::SensorIdentify:
      word = " Temperature Sensor ";
      if (inRange(usable_count(snapshot->sensorIds)) && snapshot->sensors[at] != nullptr)
        done = kv_set_temp_sensor_identify(snapshot->sensors[at]->id, state) == 0;
      break;
    // Reached only for the fan identify action; the set actions returned earlier.
    default:
      word = " Fan ";
      if (inRange(usable_count(snapshot->fanIds)) && snapshot->fans[at] != nullptr)
        done = kv_set_fan_identify(snapshot->fans[at]->id, state) == 0;
      break;
  }
  const char* opening = turnOn ? (done ? "Blinking LED for Enclosure " : "Failed to start blinking LED for Enclosure ")
                               : (done ? "Stopped blinking LED for Enclosure " : "Failed to stop blinking LED for Enclosure ");
  message = std::string(opening) + std::to_string(static_cast<int>(snapshot->number)) + word + std::to_string(index);
  return page.buildMessage(target.c_str(), message.c_str(), 0);
}

// Answers an address that does not contain the prefix with 1 and builds no page; otherwise sends a
// text log of the enclosure's header data followed by its help text.
int PageController::handleEnclDiaglog(HtmlPage& page, const char* url) {
  // "encl_diaglog_c<controller>e<enclosure>.dat": the character after the
  // prefix (the "c") is skipped; each "e" closes the controller field.
  const char* at = url != nullptr ? std::strstr(url, "encl_diaglog_") : nullptr;
  if (at == nullptr) return 1;
  at += std::strlen("encl_diaglog_");
  // The end of the text is not skipped, so the loop below stops at once for an address that ends
  // at the prefix.
  if (*at != '\0') ++at;
  char field[kNameField] = {};
  std::size_t length = 0;
  bool sawE = false;
  int controllerParam = 0;
  // Tracing "c2e5.dat": the 'c' is skipped, "2" is collected, 'e' stores controller 2 and clears
  // the field, "5" is collected, and '.' stops the loop with enclosure 5. With "c1e2e3" the last
  // 'e' wins: controller 2, enclosure 3.
  for (;; ++at) {
    const char ch = *at;
    if (ch == 'e') {
      controllerParam = decimal(field);
      sawE = true;
      length = 0;
      field[0] = '\0';
      continue;
    }
    if (ch == '.' || ch == '\0') break;
    // A field longer than the buffer keeps its first characters.
    if (length + 1 < sizeof field) {
      field[length++] = ch;
      field[length] = '\0';
    }
  }
  if (!sawE) return page.buildMessage("/page1_1.html", "The diagnostic log address names no enclosure", 2);
  if (length == 0) return page.buildMessage("/page1_1.html", "The diagnostic log address has no enclosure number", 2);
  const int enclosureParam = decimal(field);

  ObjectIdList16 list = emptyList<ObjectIdList16>();
  kv_get_controller_list(&list);
  if (list.count < 1 || list.count > 16) return page.buildMessage("/page0.html", text(19, 1), 1);
  // Controller and enclosure numbers outside their lists select the first entry.
  const int32_t controller = bounded(controllerParam, list.count);
  ObjectIdList16 enclosures = emptyList<ObjectIdList16>();
  kv_get_enclosure_list(list.ids[controller], &enclosures);
  if (enclosures.count < 1 || enclosures.count > 16) return page.buildMessage("/page3_2.html", text(19, 431), 1);
  const int32_t enclosure = bounded(enclosureParam, enclosures.count);

  uint8_t number = 0xFF;
  kv_get_controller_number(list.ids[controller], &number);
  char stamp[64] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the local time cannot be read, the stamp stays empty and the header line carries no value.
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%H:%M.%S %d-%b-%Y", &local);

  std::unique_ptr<EnclosureSnapshot> snapshot;
  const bool locked = underEnclosureLock(settings_, [&] {
    snapshot = std::make_unique<EnclosureSnapshot>(enclosures.ids[enclosure], enclosure, controller, number, kReadSlots);
  });
  if (!locked) return page.buildMessage(pageTarget(enclosure).c_str(), kLockFailed, 0);
  // Counts into the snapshot's own driveCount the slots whose statusFlags has bit 0x01 set; this
  // is done after the lock is released, on the private copy.
  const uint32_t slots = usable_count(snapshot->slotIds);
  for (uint32_t s = 0; s < slots; ++s)
    if (snapshot->slots[s] != nullptr && (snapshot->slots[s]->statusFlags & 0x01) != 0) ++snapshot->driveCount;

  std::string log;
  appendLabel(log, "### Zorim Version:", HtmlPage::kDaemonVersion);
  appendLabel(log, "### API Version:", kv_get_api_version());
  appendLabel(log, "### Time Stamp:", stamp);
  appendLabel(log, "### Host Name:", getHostName());
  appendLabel(log, "### OS Version:", getOsText());
  appendLabel(log, "### Enclosure Number:", std::to_string(static_cast<int>(snapshot->number)));
  appendLabel(log, "### Enclosure Vendor:", snapshot->vendor);
  appendLabel(log, "### Enclosure Model:", snapshot->product);
  appendLabel(log, "### Enclosure Revision:", snapshot->revision);
  appendLabel(log, "### Slots:", std::to_string(snapshot->slotIds.count));
  appendLabel(log, "### Drives:", std::to_string(snapshot->driveCount));
  appendLabel(log, "### Fans:", std::to_string(snapshot->fanIds.count));
  appendLabel(log, "### Temperature Sensors:", std::to_string(snapshot->sensorIds.count));
  appendLabel(log, "### Power Supplies:", std::to_string(snapshot->supplyIds.count));
  log += "\r\n### BEGIN Enclosure Diagnostic Log\r\n";

  // The help text: the first call yields its length, the second the text.
  // An enclosure without one (SAF-TE, or no such page) adds nothing.
  constexpr int32_t kMaxHelpText = 1 << 20;
  int32_t size = 0;
  // The first call passes no buffer and only reads the length into size.
  kv_get_enclosure_help_text(snapshot->id, nullptr, &size);
  // A length of zero or less, or one above 1 MiB, leaves the log without help text.
  if (size > 0 && size <= kMaxHelpText) {
    // Example: size 100 gives a zeroed 102-byte buffer and a room of 101; whatever room the
    // library reports back, at most 101 bytes are appended.
    std::vector<char> help(static_cast<std::size_t>(size) + 2, '\0');
    int32_t room = size + 1;
    if (kv_get_enclosure_help_text(snapshot->id, help.data(), &room) == 0 && room > 0)
      log.append(help.data(), static_cast<std::size_t>(room <= size + 1 ? room : size + 1));
  }
  log += "\r\n### END Enclosure Diagnostic Log\r\n";
  // The log is passed with its length, so the daemon does not depend on a terminating zero inside
  // it.
  return page.sendEnclDiaglog(log.data(), static_cast<int32_t>(log.size()));
}
