// The information pages: each request reads the controller list, collects
// the snapshots its page needs and hands them to the page generator.
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "pages/html_page.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr int32_t kNoControllers = -888;
constexpr uint32_t kMaxListedUnits = 32;

}  // namespace

ObjectIdList16 PageController::readControllerList() {
  ObjectIdList16 list{};
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  kv_get_controller_list(&list);
  return list;
}

// Reads a fresh list into the caller's list, then takes the controller index from the URL. Returns
// -1 when the count is 0 or above 16, and the count then holds kNoControllers. An index outside
// [0, count) falls back to 0: with 3 controllers, a parameter of 5 or -1 gives 0 and a parameter
// of 2 gives 2.
int32_t PageController::selectController(const char* url, ObjectIdList16& list) {
  list = readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return -1;
  }
  const int32_t controller = getControllerParam(url);
  return controller < 0 || controller >= static_cast<int32_t>(list.count) ? 0 : controller;
}

int PageController::handlePage0(HtmlPage& page, const char* url) {
  ObjectIdList16 list{};
  const int32_t controller = selectController(url, list);
  // With no usable controller list the page is still built, with kNoControllers as both indices
  // and no snapshots.
  if (controller < 0) return page.buildPage0(kNoControllers, kNoControllers, &list, nullptr);
  const int32_t unit = getUnitParam(url);
  // One snapshot per listed controller, so snapshots[controller] belongs to the selected index.
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  // Page 0 collects units for every controller. A controller listing 0 or more than
  // kMaxListedUnits units gets kUnusableUnitCount and no unit snapshots.
  for (ControllerSnapshot& c : snapshots) {
    if (c.unitList.count < 1 || c.unitList.count > kMaxListedUnits) {
      c.unitList.count = kUnusableUnitCount;
      continue;
    }
    c.units = std::make_unique<UnitSnapshot[]>(c.unitList.count);
    collectUnits(c.unitList, c.units.get(), c, 0);
  }
  return page.buildPage0(controller, unit, &list, snapshots.data());
}

int PageController::handlePage1_0(HtmlPage& page, const char* url) {
  ObjectIdList16 list{};
  const int32_t controller = selectController(url, list);
  if (controller < 0) return page.buildPage1_0(kNoControllers, kNoControllers, &list, nullptr);
  const int32_t unit = getUnitParam(url);
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  // Only the selected controller gets unit, per-unit drive-list and drive snapshots; the other
  // snapshots keep what collectControllers wrote.
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(controller)];
  // This bound is 128, not kMaxListedUnits, so up to 128 units are collected here. With 0 or more
  // than 128, units and unitDriveLists stay null.
  if (s.unitList.count > 0 && s.unitList.count <= 128) {
    s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
    collectUnits(s.unitList, s.units.get(), s, 0);
    s.unitDriveLists = std::make_unique<ObjectIdList128[]>(s.unitList.count);
    // Each per-unit list starts as emptyObjectIdList128(), so a unit that collectUnitRecords does
    // not fill keeps an empty list.
    for (uint32_t i = 0; i < s.unitList.count; ++i) s.unitDriveLists[i] = emptyObjectIdList128();
    collectUnitRecords(s.unitList, s.unitDriveLists.get());
  }
  if (s.portList.count > 0 && s.portList.count <= 128) {
    s.drives = std::make_unique<DriveSnapshot[]>(s.portList.count);
    collectDrives(s.portList, s.drives.get(), s, 0);
  }
  // Both counts run even when no units or drives were collected above.
  countUnitDrives(s);
  countActiveUnits(s);
  return page.buildPage1_0(controller, unit, &list, snapshots.data());
}

int PageController::handlePage1_1(HtmlPage& page, const char* url) {
  ObjectIdList16 list{};
  const int32_t controller = selectController(url, list);
  if (controller < 0) return page.buildPage1_1(kNoControllers, kNoControllers, &list, nullptr);

  char value[128] = {};
  // A BlinkUnit request turns one unit's identify LEDs on or off. It answers with a message page
  // instead of the unit view and collects no snapshots.
  if (get_query_value(this, url, "BlinkUnit=", value, sizeof value) != nullptr) {
    const long unit = std::strtol(value, nullptr, 10);
    char on[8] = {};
    // Without "On=" the LEDs are turned off.
    const bool turnOn = get_query_value(this, url, "On=", on, sizeof on) != nullptr && on[0] == '1';
    uint8_t number = 0xFF;
    kv_get_controller_number(list.ids[controller], &number);
    ObjectId unitId{};
    bool done = false;
    // The unit number is reduced modulo 256 to fit the byte field: BlinkUnit=260 addresses unit 4,
    // while the message still says 260. Text that strtol cannot read gives unit 0.
    if (kv_make_unit_id(number, 0xFF, static_cast<uint8_t>(static_cast<unsigned long>(unit) % 256), 0xFF, 0xFF,
                        &unitId) == 0)
      done = kv_set_unit_identify(unitId, turnOn ? 1 : 0) == 0;
    // turnOn picks the on or off wording. done picks success, and it is true only if the id was
    // built and the identify call returned 0.
    const char* text = turnOn ? (done ? "Blinking LED for unit " : "Failed to start blinking LED for unit ")
                              : (done ? "Stopped blinking LED for unit " : "Failed to stop blinking LED for unit ");
    const std::string message = std::string(text) + std::to_string(unit);
    return page.buildMessage("/page1_1.html", message.c_str(), 0);
  }

  int32_t unit = getUnitParam(url);
  ObjectId unitId{};
  // A requested unit counts as absent when its id cannot be built or its status and mode both read
  // 0. unit then becomes -2, and the controller's unit list is shown instead.
  if (unit >= 0) {
    uint8_t number = 0xFF;
    kv_get_controller_number(list.ids[controller], &number);
    uint8_t status = 0, mode = 0;
    if (kv_make_unit_id(number, 0xFF, static_cast<uint8_t>(unit % 256), 0xFF, 0xFF, &unitId) != 0) {
      unit = -2;
    } else {
      kv_get_unit_status(unitId, &status);
      kv_get_unit_mode(unitId, &mode);
      if (status == 0 && mode == 0) unit = -2;
    }
  }

  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(controller)];
  // unit < 0 covers both a missing unit parameter and the -2 fallback above.
  if (unit < 0) {
    if (s.unitList.count < 1 || s.unitList.count > kMaxListedUnits) {
      s.unitList.count = kUnusableUnitCount;
    } else {
      s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
      collectUnits(s.unitList, s.units.get(), s, 0);
    }
  } else {
    // One unit is shown in a single snapshot. Its id is rebuilt from the snapshot's controller
    // number, and collectUnit fills units[0] only if that id can be made.
    s.units = std::make_unique<UnitSnapshot[]>(1);
    if (s.portList.count > 0 && s.portList.count <= 128) {
      s.drives = std::make_unique<DriveSnapshot[]>(s.portList.count);
      collectDrives(s.portList, s.drives.get(), s, 0);
    }
    ObjectId selected{};
    if (kv_make_unit_id(s.number, 0xFF, static_cast<uint8_t>(unit % 256), 0xFF, 0xFF, &selected) == 0)
      collectUnit(selected, s.units[0], 1, s);
  }
  return page.buildPage1_1(controller, unit, &list, snapshots.data());
}
