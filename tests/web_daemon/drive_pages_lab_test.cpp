// The drive and phy pages over the lab: identify on a drive in the vantor's
// enclosure slot, the drive table of a family-6 controller, the slot texts of
// drives inside and outside its enclosure, and the yelva's phy table with its
// link-limit action; numbers outside their range reach no controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

std::function<void(Json&)> only(std::string name) {
  return [name](Json& scenario) {
    Json kept = Json::array();
    for (Json& c : scenario["controllers"])
      if (c.value("name", "") == name) kept.push_back(c);
    scenario["controllers"] = kept;
  };
}

class DrivePages : public kvtest::NewerLab {
protected:
  explicit DrivePages(const std::string& name = "vantor") : NewerLab(only(name)), name_(name) {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }
  std::string serve(int (PageController::*handler)(HtmlPage&, const char*), const std::string& url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(1);
    EXPECT_EQ((controller.get()->*handler)(page, url.c_str()), 0);
    return page.text().c_str();
  }
  std::string drives(const std::string& url) { return serve(&PageController::handlePage1_2, url); }
  std::string phys(const std::string& url) { return serve(&PageController::handlePage1_0_1, url); }
  Json identify() { return controllerState(name_)["enclosures"][0].value("identify", Json::array()); }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
  std::string name_;
};

TEST_F(DrivePages, IdentifyTurnsTheSlotLedOfTheDriveOnAndOff) {
  std::string page = drives("/page1_2.html?BlinkDrive=4&On=1&c=0");
  EXPECT_NE(page.find("Blinking LED for drive 4"), std::string::npos) << page;
  EXPECT_NE(page.find("\"/page1_2.html?c=\" + encodeURIComponent(parent.cur_controller)"), std::string::npos);
  ASSERT_GT(identify().size(), 4u);
  EXPECT_EQ(identify()[4], 1);
  EXPECT_NE(drives("/page1_2.html?BlinkDrive=4&On=0&c=0").find("Stopped blinking LED for drive 4"), std::string::npos);
  EXPECT_EQ(identify()[4], 0);
}

TEST_F(DrivePages, APortNumberOutsideItsRangeReachesNoController) {
  kernel_.clearRequestLog();
  EXPECT_NE(drives("/page1_2.html?BlinkDrive=260&On=1&c=0").find("Failed to start blinking LED for drive 260"),
            std::string::npos);
  EXPECT_NE(drives("/page1_2.html?BlinkDrive=-1&On=0&c=0").find("Failed to stop blinking LED for drive -1"),
            std::string::npos);
  EXPECT_TRUE(requests("vantor").empty());
}

TEST_F(DrivePages, DriveTableOfAFamily6Controller) {
  drives("/page1_2.html?BlinkDrive=4&On=1&c=0");
  const std::string page = drives("/page1_2.html?c=0&d=2");
  EXPECT_NE(page.find("<td colspan=\"9\" class=\"tabletitle14\">Drive Information (Controller ID 3)</td>"),
            std::string::npos) << page;
  EXPECT_NE(page.find("class=\"tableheadercenter\">Port</td>"), std::string::npos);
  EXPECT_NE(page.find(">Slot</td>"), std::string::npos);
  EXPECT_EQ(page.find(">Serial #</td>"), std::string::npos);
  // Port 4: its SAF-TE slot (enclosure index 0 + 16 x 3), its unit 1, its LED on.
  EXPECT_NE(page.find(">Enclosure 48 Slot 4</td>"), std::string::npos);
  EXPECT_NE(page.find("javascript:goto_unit(1)"), std::string::npos);
  EXPECT_NE(page.find("name=\"identify4\" checked onClick=\"blink_drive(4, 0)\""), std::string::npos);
  EXPECT_NE(page.find("name=\"identify5\" onClick=\"blink_drive(5, 1)\""), std::string::npos);
  EXPECT_NE(page.find("javascript:smart_data(0, 2)\"><font color=\"#0000FF\"><u><b>2</b>"), std::string::npos);
  EXPECT_NE(page.find("class=\"tabledatacenter\" style=\"background-color: #FFFF00\">"), std::string::npos);
  EXPECT_NE(page.find("function blink_drive(port, on) {"), std::string::npos);
}

// The content of the Slot cell in the drive table's row of the port.
std::string slotCell(const std::string& page, int port) {
  const std::size_t row = page.find("javascript:smart_data(0, " + std::to_string(port) + ")");
  const std::size_t cell = page.find("<td width=\"150\"", row);
  if (row == std::string::npos || cell == std::string::npos) return "(no row)";
  const std::size_t start = page.find('>', cell) + 1;
  return page.substr(start, page.find("</td>", start) - start);
}

// The vantor's enclosure has slots for drives 0 to 7; drives 8 and 9 are in
// no enclosure, and their slot decodes to index 255, slot 255.
TEST_F(DrivePages, ADriveInNoEnclosureShowsDashesInItsSlotColumn) {
  const std::string page = drives("/page1_2.html?c=0");
  for (int port = 0; port < 8; ++port)
    EXPECT_EQ(slotCell(page, port), "Enclosure 48 Slot " + std::to_string(port)) << page;
  for (int port : {8, 9}) {
    EXPECT_EQ(slotCell(page, port), "--") << page;
    // Its identify box is disabled for the same reason.
    EXPECT_NE(page.find("name=\"identify" + std::to_string(port) + "\" disabled"), std::string::npos);
  }
  EXPECT_EQ(page.find("Slot 255"), std::string::npos);
}

TEST_F(DrivePages, TheLabsDrivesReportOkAndItsEmptyPortsNotPresent) {
  const std::string page = drives("/page1_2.html?c=0");
  const std::string ok = "<b><font color=\"#009900\">OK</font></b>";
  std::size_t count = 0;
  for (std::size_t at = page.find(ok); at != std::string::npos; at = page.find(ok, at + 1)) ++count;
  EXPECT_EQ(count, 10u) << page;  // the ten drives on ports 0-9
  EXPECT_EQ(page.find("UNKNOWN"), std::string::npos);
  EXPECT_NE(page.find("<font color=\"#FF0000\">NOT PRESENT</font>"), std::string::npos);
}

class PhyPages : public DrivePages {
protected:
  PhyPages() : DrivePages("yelva") {}
};

TEST_F(PhyPages, PhyTableAndLinkLimit) {
  std::string page = phys("/page1_0_1.html?SetPhyLinkspeed=2&y=3&c=0");
  EXPECT_NE(page.find("Set phy 3 link limit to 3.0 Gbps"), std::string::npos) << page;
  page = phys("/page1_0_1.html?c=0&y=3");
  EXPECT_NE(page.find("Controller Phy Summary (Controller ID 4)"), std::string::npos) << page;
  EXPECT_NE(page.find("set_phy_linkspeed(3, this.options[this.selectedIndex].value)\"><option value=\"0\">Auto"
                      "</option><option value=\"1\">1.5 Gbps</option><option value=\"2\" selected>"),
            std::string::npos);
  EXPECT_NE(page.find("function set_phy_linkspeed(phy, value) {"), std::string::npos);

  // Without "&y=" no phy is asked for; a limit does not wrap around.
  kernel_.clearRequestLog();
  EXPECT_NE(phys("/page1_0_1.html?SetPhyLinkspeed=1&c=0").find("Failed to set link limit for phy -1"),
            std::string::npos);
  EXPECT_NE(phys("/page1_0_1.html?SetPhyLinkspeed=258&y=3&c=0").find("Failed to set link limit for phy 3"),
            std::string::npos);
  EXPECT_TRUE(requests("yelva").empty());
}

}  // namespace
