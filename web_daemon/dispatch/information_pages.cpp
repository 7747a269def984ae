// The information pages: each request reads the controller list, collects
// the snapshots its page needs and hands them to the page generator.
#include <cstring>
#include <memory>
#include <vector>

#include "dispatch/page_controller.h"
#include "pages/html_page.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr int32_t kNoControllers = -888;
constexpr uint32_t kMaxListedUnits = 32;

ObjectIdList16 readControllerList() {
  ObjectIdList16 list{};
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  kv_get_controller_list(&list);
  return list;
}

}  // namespace

int PageController::handlePage0(HtmlPage& page, const char* url) {
  ObjectIdList16 list = readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage0(kNoControllers, kNoControllers, &list, nullptr);
  }
  int32_t controller = getControllerParam(url);
  if (controller < 0 || controller >= static_cast<int32_t>(list.count)) controller = 0;
  const int32_t unit = getUnitParam(url);
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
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
  ObjectIdList16 list = readControllerList();
  if (list.count < 1 || list.count > 16) {
    list.count = static_cast<uint32_t>(kNoControllers);
    return page.buildPage1_0(kNoControllers, kNoControllers, &list, nullptr);
  }
  int32_t controller = getControllerParam(url);
  if (controller < 0 || controller >= static_cast<int32_t>(list.count)) controller = 0;
  const int32_t unit = getUnitParam(url);
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(controller)];
  if (s.unitList.count > 0 && s.unitList.count <= 128) {
    s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
    collectUnits(s.unitList, s.units.get(), s, 0);
    s.unitDriveLists = std::make_unique<ObjectIdList128[]>(s.unitList.count);
    for (uint32_t i = 0; i < s.unitList.count; ++i) s.unitDriveLists[i] = emptyObjectIdList128();
    collectUnitRecords(s.unitList, s.unitDriveLists.get());
  }
  if (s.portList.count > 0 && s.portList.count <= 128) {
    s.drives = std::make_unique<DriveSnapshot[]>(s.portList.count);
    collectDrives(s.portList, s.drives.get(), s, 0);
  }
  countUnitDrives(s);
  countActiveUnits(s);
  return page.buildPage1_0(controller, unit, &list, snapshots.data());
}
