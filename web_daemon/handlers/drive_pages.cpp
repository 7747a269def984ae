// The drive and phy information pages and their actions: the identify LED
// of a drive's slot ("BlinkDrive=") and the link limit of a phy
// ("SetPhyLinkspeed="). Both actions are open to every logged-in user.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "pages/html_page.h"
#include "snapshots/controller_snapshot.h"

namespace {

constexpr int32_t kNoControllers = -888;

// A decimal number from the start of the text; 0 when it does not start with
// one. Values beyond the range of long are clamped, never wrapped.
long leadingNumber(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace

int PageController::handlePage1_2(HtmlPage& page, const char* url) {
  ObjectIdList16 list{};
  const int32_t controller = selectController(url, list);
  if (controller < 0) return page.buildPage1_2(kNoControllers, kNoControllers, &list, nullptr);

  char value[128] = {};
  if (get_query_value(this, url, "BlinkDrive=", value, sizeof value) != nullptr) {
    const long port = leadingNumber(value);
    char on[8] = {};
    // Without "On=" the LED is turned off.
    const bool turnOn = get_query_value(this, url, "On=", on, sizeof on) != nullptr && on[0] == '1';
    uint8_t number = 0xFF;
    kv_get_controller_number(list.ids[controller], &number);
    bool done = false;
    ObjectId portId{};
    // A port number outside 0-255 is refused rather than taken modulo 256,
    // which would turn another drive's LED on or off.
    if (port >= 0 && port <= 255 && kv_make_port_id(number, static_cast<uint8_t>(port), &portId) == 0)
      done = actionLog()->identifyPort(portId, turnOn ? 1 : 0) == 0;
    const char* text = turnOn ? (done ? "Blinking LED for drive " : "Failed to start blinking LED for drive ")
                              : (done ? "Stopped blinking LED for drive " : "Failed to stop blinking LED for drive ");
    const std::string message = std::string(text) + std::to_string(port);
    return page.buildMessage("/page1_2.html", message.c_str(), 0);
  }

  const int32_t drive = getDriveParam(url);
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(controller)];
  if (s.unitList.count > 0 && s.unitList.count <= 128) {
    s.units = std::make_unique<UnitSnapshot[]>(s.unitList.count);
    collectUnits(s.unitList, s.units.get(), s, 0);
  }
  if (s.portList.count > 0 && s.portList.count <= 128) {
    s.drives = std::make_unique<DriveSnapshot[]>(s.portList.count);
    collectDrives(s.portList, s.drives.get(), s, 1);
  }
  return page.buildPage1_2(controller, drive, &list, snapshots.data());
}

int PageController::handlePage1_0_1(HtmlPage& page, const char* url) {
  ObjectIdList16 list{};
  const int32_t controller = selectController(url, list);
  if (controller < 0) return page.buildPage1_0_1(kNoControllers, kNoControllers, &list, nullptr);
  const int32_t phy = getPhyParam(url);

  char value[128] = {};
  if (get_query_value(this, url, "SetPhyLinkspeed=", value, sizeof value) != nullptr) {
    const long limit = leadingNumber(value);
    uint8_t number = 0xFF;
    kv_get_controller_number(list.ids[controller], &number);
    bool done = false;
    ObjectId phyId{};
    // Neither the phy nor the limit is taken modulo 256: a phy outside 0-254
    // (-1 when "&y=" is missing) or a limit outside 0-255 is refused without a
    // request, instead of changing some other phy or limit.
    if (phy >= 0 && phy < 255 && limit >= 0 && limit <= 255 &&
        kv_make_phy_id(number, static_cast<uint8_t>(phy), &phyId) == 0)
      done = kv_set_phy_link_limit(phyId, static_cast<uint8_t>(limit)) == 0;
    std::string message;
    if (!done) {
      message = "Failed to set link limit for phy " + std::to_string(phy);
    } else {
      message = "Set phy " + std::to_string(phy) + " link limit to ";
      if (limit == 0) message += "Auto";
      if (limit == 1) message += "1.5 Gbps";
      if (limit == 2) message += "3.0 Gbps";
    }
    return page.buildMessage("/page1_0_1.html", message.c_str(), 0);
  }

  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  ControllerSnapshot& s = snapshots[static_cast<std::size_t>(controller)];
  if (s.phyList.count > 0 && s.phyList.count <= 128) {
    s.phys = std::make_unique<PhySnapshot[]>(s.phyList.count);
    collectPhys(s.phyList, s.phys.get(), -1);
  }
  return page.buildPage1_0_1(controller, phy, &list, snapshots.data());
}
