// The alarms and battery handlers over the lab's "vantor" (family 6, with a
// battery backup unit): ClearAlarms for the administrator only, the battery
// capacity test started through the library, the initialisation open to every
// user, and the battery page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// Drives the alarm and battery handlers of PageController against a lab holding only "vantor".
// machine() trims the scenario, the fixture writes a config, points the settings at a fresh event
// directory and builds the controller, and serve() renders one handler call into an HtmlPage at a
// given user level. Level 1 is refused where level 2 is allowed, and the battery state is read
// back from the lab with controllerState(). events() names files after kVantorSerial, so the tests
// that look for those files rely on the lab's vantor keeping this serial when machine() gets an
// empty one.
constexpr const char* kVantorSerial = "N6016C0003456";

// Keeps "vantor" alone, with an idle battery; its serial may be replaced.
std::function<void(Json&)> machine(std::string serial) {
  // The serial is captured by value because the lambda runs later, when the lab builds its
  // scenario.
  return [serial](Json& scenario) {
    Json kept = Json::array();
    for (Json& c : scenario["controllers"]) {
      // value() with a default treats a controller without a name as not vantor, so it is dropped
      // instead of throwing.
      if (c.value("name", "") != "vantor") continue;
      // An empty serial, the default, keeps the scenario's own; HostileSerial passes a path-like
      // one.
      if (!serial.empty()) c["serial"] = serial;
      // Status 0 is the idle state the battery tests start from; a started capacity test reads
      // back as 3.
      c["battery"] = Json{{"status", 0}};
      kept.push_back(c);
    }
    scenario["controllers"] = kept;
  };
}

class AlarmAndBatteryPages : public kvtest::NewerLab {
protected:
  // The config must exist before load() and the event directory before setEventDir(); the
  // PageController is built last so it sees the finished settings.
  explicit AlarmAndBatteryPages(std::string serial = {}) : NewerLab(machine(std::move(serial))) {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
    std::filesystem::create_directory(dir.file("events"));
    settings.setEventDir(dir.file("events"));
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  struct Answer {
    int result;
    std::string text;
  };
  Answer serve(int (PageController::*handler)(HtmlPage&, const char*, int32_t), const std::string& url, int level) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    const int result = (controller.get()->*handler)(page, url.c_str(), level);
    // The same level goes to the page and to the handler, and the text is copied out before the
    // page goes out of scope.
    return {result, page.text().c_str()};
  }
  std::string events(const char* extension) const {
    return dir.file("events") + "/zrm_aen_" + kVantorSerial + extension;
  }
  static std::string c() { return "c=0"; }

  // dir is declared before settings so it already exists when settings' initializer asks it for
  // the config path, since members start in declaration order.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

TEST_F(AlarmAndBatteryPages, OnlyTheAdministratorClearsTheAlarms) {
  // Missing files are created empty.
  Answer a = serve(&PageController::handlePage3_0, "/page3_0.html?ClearAlarms=1&" + c(), 2);
  EXPECT_NE(a.text.find("Cleared Alarms"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("\"/page3_0.html?c=\" + encodeURIComponent(parent.cur_controller)"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(events(".bin")));
  EXPECT_TRUE(std::filesystem::exists(events(".txt")));

  // Non-empty content lets the next checks tell a refused clear, where the sizes are kept, from a
  // done one, where the files are emptied.
  std::ofstream(events(".bin")) << std::string(145, 'x');
  std::ofstream(events(".txt")) << "20260101000000 ERROR some event\n";
  a = serve(&PageController::handlePage3_0, "/page3_0.html?ClearAlarms=1&" + c(), 1);
  EXPECT_NE(a.text.find("Not logged in as Administrator : Cannot clear Alarms"), std::string::npos) << a.text;
  EXPECT_EQ(TempDir::readPath(events(".bin")).size(), 145u);
  EXPECT_FALSE(TempDir::readPath(events(".txt")).empty());

  a = serve(&PageController::handlePage3_0, "/page3_0.html?ClearAlarms=1&" + c(), 2);
  EXPECT_NE(a.text.find("Cleared Alarms"), std::string::npos);
  EXPECT_TRUE(TempDir::readPath(events(".bin")).empty());
  EXPECT_TRUE(TempDir::readPath(events(".txt")).empty());
}

TEST_F(AlarmAndBatteryPages, BatteryTestNeedsTheAdministratorAndStartsTheTest) {
  Answer a = serve(&PageController::handlePage3_1, "/page3_1.html&TestBBU=1?" + c(), 1);
  EXPECT_NE(a.text.find("Not logged in as Administrator : Failed to start BBU test"), std::string::npos) << a.text;
  EXPECT_EQ(controllerState("vantor")["battery"].value("status", 0), 0);

  a = serve(&PageController::handlePage3_1, "/page3_1.html&TestBBU=1?" + c(), 2);
  EXPECT_NE(a.text.find("Successfully started battery capacity test"), std::string::npos) << a.text;
  EXPECT_EQ(controllerState("vantor")["battery"].value("status", 0), 3);

  // A second start while the test runs shows the library's error text.
  a = serve(&PageController::handlePage3_1, "/page3_1.html&TestBBU=1?" + c(), 2);
  EXPECT_NE(a.text.find(" : Failed to start battery capacity test"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("The BBU resource needed is in use"), std::string::npos) << a.text;
}

TEST_F(AlarmAndBatteryPages, BatteryInitialisationIsOpenToUsersAndComesFirst) {
  // With both InitBBU and TestBBU at level 1, the initialisation is handled and no administrator
  // refusal is printed, while the battery stays at status 0, so no test was started; either
  // install outcome is accepted.
  const Answer a = serve(&PageController::handlePage3_1, "/page3_1.html&InitBBU=1&TestBBU=1?" + c(), 1);
  EXPECT_EQ(a.text.find("Failed to start BBU test"), std::string::npos);
  EXPECT_TRUE(a.text.find("Successfully installed new battery") != std::string::npos ||
              a.text.find("Failed to install new battery") != std::string::npos)
      << a.text;
  EXPECT_EQ(controllerState("vantor")["battery"].value("status", 0), 0);
}

TEST_F(AlarmAndBatteryPages, BatteryPageShowsTheUnit) {
  const Answer page = serve(&PageController::handlePage3_1, "/page3_1.html?" + c(), 1);
  EXPECT_NE(page.text.find("Battery Backup Information (Controller ID 3)"), std::string::npos) << page.text;
  EXPECT_NE(page.text.find("<b><font color=\"#009900\">PRESENT</font></b>"), std::string::npos);
  EXPECT_NE(page.text.find("javascript:test_bbu()"), std::string::npos);
}

// A controller serial is outside input: one that climbs out of the event
// directory names no file to empty.
class HostileSerial : public AlarmAndBatteryPages {
protected:
  HostileSerial() : AlarmAndBatteryPages("../../victim") {}
};

TEST_F(HostileSerial, ClearAlarmsTouchesNoFileOutsideTheEventDirectory) {
  // A directory named zrm_aen_.. lets a path joined from this serial pass through an existing
  // entry, so a handler that used it unchecked would reach a real location; victim.bin must keep
  // its text while the page still reports success.
  std::filesystem::create_directory(dir.file("events") + "/zrm_aen_..");
  dir.write("victim.bin", "keep me");
  const Answer a = serve(&PageController::handlePage3_0, "/page3_0.html?ClearAlarms=1&" + c(), 2);
  EXPECT_NE(a.text.find("Cleared Alarms"), std::string::npos);
  EXPECT_EQ(dir.read("victim.bin"), "keep me");
}

}  // namespace
