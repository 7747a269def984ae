// The maintenance handler over the simulated lab: units created, deleted
// and verified in the simulated controller's state, the answers on the
// message page, and requests that are refused without touching anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "byte_buffer.h"
#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

// Tests the unit maintenance handler, handlePage2_2, over the simulated lab of NewerLab. machine()
// builds a scenario edit that keeps only the named controller, gives it six drives made by drive()
// on ports 0 to 5, replaces its units and merges in parameter values; each fixture passes that
// edit to NewerLab and then builds a PageController. serve() has the handler write its page at a
// login level and returns the text, and units(), unit() and controllerState() read the simulated
// controller's state afterwards to see what changed.
Json drive(int port, int flags = 0) {
  return Json{{"port", port},  {"model", "SIM-DISK 500GB"}, {"serial", "SD" + std::to_string(port)},
              {"firmware", "SD1.04"}, {"capacity", 976773168}, {"flags", flags}};
}

// The lab's controller of the given name alone, with six drives and the units given.
std::function<void(Json&)> machine(const std::string& name, Json units, Json params) {
  // The name, units and parameters are captured by value, so the edit stays valid after machine
  // returns.
  return [name, units, params](Json& scenario) {
    Json kept = Json::array();
    // Controllers of other names are dropped, leaving only this one, or none when no controller
    // has the name, as MaintenanceWithoutControllers uses with none.
    for (Json& c : scenario["controllers"]) {
      if (c.value("name", "") != name) continue;
      c["drives"] = Json::array({drive(0), drive(1), drive(2), drive(3), drive(4), drive(5)});
      c["units"] = units;
      c.erase("enclosures");
      // Values are set one at a time by table and parameter name, so the controller's other
      // parameters stay as they were.
      for (auto& [table, values] : params.items())
        for (auto& [parameter, value] : values.items()) c["params"][table][parameter] = value;
      kept.push_back(c);
    }
    scenario["controllers"] = kept;
  };
}

Json raid5On012() {
  // Drives 0 to 2 form unit 0 of type 5 with stripe 7, named data, which leaves drives 3, 4 and 5
  // free.
  return Json::array({Json{{"number", 0}, {"type", 5}, {"stripe", 7}, {"drives", {0, 1, 2}}, {"name", "data"}}});
}

class Maintenance : public kvtest::NewerLab {
protected:
  explicit Maintenance(const std::string& name = "nessa", Json units = raid5On012(), Json params = Json::object())
      : NewerLab(machine(name, std::move(units), std::move(params))), name_(name) {
    // Command logging is off and Refresh is 0 for every fixture.
    dir.write("zorim2.conf", "CommandLog 0\nRefresh 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  // The page or message page the handler writes for the URL at the level.
  std::string serve(const std::string& url, int32_t level = 2) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    // The handler returns 0 for every request here, refused ones included; the answer is read from
    // the page afterwards.
    EXPECT_EQ(controller->handlePage2_2(page, url.c_str(), level), 0);
    return page.text().c_str();
  }
  Json units() const { return controllerState(name_).value("units", Json::array()); }
  // The unit of the given number in the simulated state, or null.
  Json unit(int number) const {
    // Units without a number read as -1, so they never match the numbers asked for here.
    for (const Json& u : units())
      if (u.value("number", -1) == number) return u;
    return nullptr;
  }

  std::string name_;
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

// The remaining fields a creation form needs; AvailListSort=3 has to come back in the link to the
// page.
constexpr const char* kCreateTail =
    "&UnitName=new&CreateStripe=9&CreateDperS=0&CacheOn=1&AutoVerify=1&IgnoreECC=0&Queuing=1&Pellow=&c=0&Fennix=0"
    "&AvailListSort=3";

TEST_F(Maintenance, CreateMakesAMirrorFromTwoFreeDrivesAndReturnsToThePage) {
  const std::string answer = serve(std::string("/page2_2.html?CreateDrives=3,4&CreateType=RAID%201") + kCreateTail);
  EXPECT_NE(answer.find("Successfully created unit(s): 1 as RAID 1"), std::string::npos) << answer;
  EXPECT_NE(answer.find("/page2_2.html?AvailListSort=3&c="), std::string::npos);
  const Json created = unit(1);
  ASSERT_FALSE(created.is_null()) << units().dump();
  // The form's RAID 1 is stored as type 2 in the controller state.
  EXPECT_EQ(created.value("type", -1), 2);
  EXPECT_EQ(created["drives"], Json::array({3, 4}));
  EXPECT_EQ(created.value("name", ""), "new");
}

TEST_F(Maintenance, SpareDiskOnThreeDrivesMakesThreeUnitsNamedInOneMessage) {
  const std::string answer = serve(std::string("/page2_2.html?CreateDrives=3,4,5&CreateType=Spare%20Disk") + kCreateTail);
  EXPECT_NE(answer.find("Successfully created unit(s): 1, 2, 3 as Spare Disk"), std::string::npos) << answer;
  for (int n : {1, 2, 3}) {
    ASSERT_FALSE(unit(n).is_null()) << n;
    // Spare Disk makes one unit of type 13 for each drive.
    EXPECT_EQ(unit(n).value("type", -1), 13);
    EXPECT_EQ(unit(n)["drives"].size(), 1u);
  }
}

TEST_F(Maintenance, DeleteRemovesTheUnitFromTheController) {
  const std::string answer = serve("/page2_2.html?DeleteUnits=0&c=0&AvailListSort=1");
  EXPECT_NE(answer.find("Successfully deleted unit(s)  0"), std::string::npos) << answer;
  EXPECT_TRUE(unit(0).is_null());
}

TEST_F(Maintenance, DeletingAnAbsentUnitReportsTheLibraryErrorAndWhatSucceededBefore) {
  const std::string answer = serve("/page2_2.html?DeleteUnits=0,7&c=0");
  // Unit 0 goes first and stays deleted; the failure for 7 follows after a " : " separator.
  EXPECT_NE(answer.find("Successfully deleted unit(s)  0 : "), std::string::npos) << answer;
  EXPECT_NE(answer.find(" : Failed to delete unit 7"), std::string::npos) << answer;
  EXPECT_TRUE(unit(0).is_null());
}

TEST_F(Maintenance, StopVerifyStopsAndDoesNotStartAVerify) {
  EXPECT_NE(serve("/page2_2.html?VerifyUnit=0&c=0").find("Successfully started Verify on Unit 0"), std::string::npos);
  // Starting a verify sets status 251; stopping it returns the status to 255.
  EXPECT_EQ(unit(0).value("status", 255), 251);
  const std::string answer = serve("/page2_2.html?StopVerifyUnit=0&c=0");
  EXPECT_NE(answer.find("Successfully stopped Verify on Unit 0"), std::string::npos) << answer;
  EXPECT_EQ(unit(0).value("status", 255), 255);
}

// Each request is refused or fails before any change: the controller's units stay as they were.
TEST_F(Maintenance, RefusedRequestsTouchNothing) {
  // Levels 1 and 0 are refused administrator actions; unit and drive numbers outside 0 to 255 are
  // refused by value; an unknown type and an empty drive list are refused before anything is sent.
  const struct {
    const char* url;
    int32_t level;
    const char* answer;
  } cases[] = {
      {"/page2_2.html?CreateDrives=3,4&CreateType=RAID%201&c=0", 1,
       "Not logged in as Administrator : Cannot create units"},
      {"/page2_2.html?RescanController=1&c=0", 0, "Not logged in as Administrator : Cannot Rescan controller"},
      // 256 and 300 would name unit 0 and port 44 by their low bytes.
      {"/page2_2.html?DeleteUnits=256&c=0", 2, "Invalid unit ID : Failed to delete unit 256"},
      {"/page2_2.html?RemoveUnits=1,0,-1&c=0", 2, "Invalid unit ID : Failed to remove unit -1"},
      {"/page2_2.html?CreateDrives=3,300&CreateType=RAID%201&c=0", 2, "Invalid drive ID : Failed to create unit with drive 300"},
      {"/page2_2.html?RemoveDrive=256&c=0", 2, "Invalid drive ID : Failed to remove drive from Port 256"},
      {"/page2_2.html?CreateDrives=3,4&CreateType=RAID%207&c=0", 2, "Unknown type of unit to create"},
      {"/page2_2.html?CreateDrives=&CreateType=RAID%201&c=0", 2, "Please select at least one drive to create a unit"},
      {"/page2_2.html?RemoveDrives=&c=0", 2, "Please select at least one drive to create a unit"},
      {"/page2_2.html?ModifyUnit=0&ModifyDrives=3&ModifyType=RAID%207&c=0", 2, "Unknown type of unit to Migrate"},
  };
  // Every case is compared with the state taken before the first, so a change made by any case
  // would also fail all later ones.
  const Json before = controllerState("nessa");
  for (const auto& c : cases) {
    const std::string answer = serve(c.url, c.level);
    EXPECT_NE(answer.find(c.answer), std::string::npos) << c.url << "\n" << answer;
    EXPECT_EQ(controllerState("nessa")["units"], before["units"]) << c.url;
    EXPECT_EQ(controllerState("nessa")["drives"], before["drives"]) << c.url;
  }
}

TEST_F(Maintenance, MarkupInAnEchoedValueIsShownAsText) {
  const std::string answer = serve("/page2_2.html?StopVerifyUnit=9<b>x&c=0");
  // The echoed < and > come back as \x26lt; and \x26gt;: HTML entities whose ampersand is written
  // as a JavaScript hex escape.
  EXPECT_NE(answer.find("Failed to stop Verify on Unit 9\\x26lt;b\\x26gt;x"), std::string::npos) << answer;
}

TEST_F(Maintenance, RemovedDrivesAreNamedAndARescanFindsThemAgain) {
  // The ports are named in the order given, 4 then 3.
  const std::string removed = serve("/page2_2.html?RemoveDrives=4,3&c=0&AvailListSort=1");
  EXPECT_NE(removed.find("Successfully removed drive from Port 4 ,3.  You may now unplug it from the controller"),
            std::string::npos)
      << removed;
  // Six drives minus the two removed leaves four.
  EXPECT_EQ(controllerState("nessa")["drives"].size(), 4u);
  const std::string rescan = serve("/page2_2.html?RescanController=1&c=0");
  EXPECT_NE(rescan.find("Rescan found the following unit(s): "), std::string::npos) << rescan;
  EXPECT_NE(rescan.find(" : Found the following drives(s): "), std::string::npos) << rescan;
  // The rescan finds both removed drives again, back to six.
  EXPECT_EQ(controllerState("nessa")["drives"].size(), 6u) << controllerState("nessa").dump();
}

TEST_F(Maintenance, AMixedRemovalReportsTheFailedAndTheRemovedPortsApart) {
  // Port 7 holds no drive; 4 and 3 are free drives and go.
  const std::string answer = serve("/page2_2.html?RemoveDrives=4,7,3&c=0&AvailListSort=1");
  // The failure for the empty port 7 comes first, then the ports that succeeded, still in the
  // order given.
  EXPECT_NE(answer.find("Port empty : Failed to remove drive from Port 7 : "
                        "Successfully removed drive from Port 4 ,3.  You may now unplug it from the controller"),
            std::string::npos)
      << answer;
  EXPECT_EQ(controllerState("nessa")["drives"].size(), 4u);
  // Only failures: no separator is left at the end.
  const std::string failed = serve("/page2_2.html?RemoveDrives=7&c=0&AvailListSort=1");
  EXPECT_NE(failed.find("Port empty : Failed to remove drive from Port 7"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("Failed to remove drive from Port 7 :"), std::string::npos) << failed;
}

class MaintenanceWithDiskUnit : public Maintenance {
protected:
  MaintenanceWithDiskUnit()
      : Maintenance("nessa", Json::array({Json{{"number", 0}, {"type", 5}, {"stripe", 7}, {"drives", {0, 1, 2}}},
                                          Json{{"number", 1}, {"type", 12}, {"drives", {5}}}})) {}
};

TEST_F(MaintenanceWithDiskUnit, StandAloneDriveUnitIsFreedForTheNewUnit) {
  // Drive 5 is held by unit 1, yet creation on 4 and 5 succeeds: afterwards no type 12 unit
  // remains and exactly one type 0 unit holds drives 4 and 5.
  const std::string answer = serve(std::string("/page2_2.html?CreateDrives=4,5&CreateType=RAID%200") + kCreateTail);
  EXPECT_NE(answer.find("Successfully created unit(s): "), std::string::npos) << answer;
  int raid0 = 0;
  for (const Json& u : units()) {
    EXPECT_NE(u.value("type", -1), 12) << units().dump();
    if (u.value("type", -1) == 0) {
      ++raid0;
      EXPECT_EQ(u["drives"], Json::array({4, 5}));
    }
  }
  EXPECT_EQ(raid0, 1);
}

TEST_F(MaintenanceWithDiskUnit, PageListsTheDiskUnitsDriveAsAvailableAndNotTheUnit) {
  // c=-1 and sort column 9 are out of range; the page is still written, for controller ID 2.
  const std::string page = serve("/page2_2.html?c=-1&AvailListSort=9", 2);
  EXPECT_NE(page.find("Unit Maintenance (Controller ID 2)"), std::string::npos) << page;
  // The RAID 5 unit gets a link, the drive unit does not; its drive 5 is listed among the three
  // available drives, third after 3 and 4.
  EXPECT_NE(page.find("javascript:goto_unit(0)"), std::string::npos);
  EXPECT_EQ(page.find("javascript:goto_unit(1)"), std::string::npos);
  // Drives 3, 4 and 5 are available; 5 belongs to the stand-alone drive unit.
  EXPECT_NE(page.find("var numavaildrives = 3;"), std::string::npos);
  EXPECT_NE(page.find("availdrivelist[2] = 5;"), std::string::npos);
  // An unknown sort column comes back as the first.
  EXPECT_NE(page.find("availTableCells.sort(sorttablecolumn1);"), std::string::npos);
}

// A RAID 5 unit missing its third member, and a stand-alone drive unit on port 5.
class MaintenanceWithDegradedUnit : public Maintenance {
protected:
  MaintenanceWithDegradedUnit()
      : Maintenance("nessa", Json::array({Json{{"number", 0}, {"type", 5}, {"stripe", 7}, {"drives", {0, 1, 255}},
                                               {"status", 239}, {"member", 2}},
                                          Json{{"number", 1}, {"type", 12}, {"drives", {5}}}})) {}
};

TEST_F(MaintenanceWithDegradedUnit, RebuildStartsOnTheChosenDrive) {
  const std::string answer = serve("/page2_2.html?RebuildUnit=0&RebuildDrives=5&ignoreECC=0&c=0&AvailListSort=1");
  EXPECT_NE(answer.find("Successfully started Rebuild on Unit 0"), std::string::npos) << answer;
  // The rebuild is seen only as 223 appearing somewhere in the unit's dumped state.
  EXPECT_NE(unit(0).dump().find("223"), std::string::npos) << unit(0).dump();
}

class MaintenanceWithoutControllers : public Maintenance {
protected:
  // No controller is named none, so machine() leaves the scenario without controllers.
  MaintenanceWithoutControllers() : Maintenance("none", Json::array()) {}
};

TEST_F(MaintenanceWithoutControllers, PageSaysNoControllers) {
  const std::string page = serve("/page2_2.html?c=0");
  EXPECT_NE(page.find("<font color=\"#FF0000\">NO CONTROLLERS</font>"), std::string::npos) << page;
}

// A family-8 controller whose mirror is on SAS drives 0 and 1; drive 4 is
// SATA, drive 5 SAS (parameter 24 of a drive's table is its interface).
class MaintenanceOnYelva : public Maintenance {
protected:
  MaintenanceOnYelva()
      : Maintenance("yelva", Json::array({Json{{"number", 0}, {"type", 2}, {"drives", {0, 1}}}}),
                    Json{{"0x0200", {{"24", 3}}}, {"0x0201", {{"24", 3}}}, {"0x0204", {{"24", 1}}},
                         {"0x0205", {{"24", 7}}}}) {}
};

TEST_F(MaintenanceOnYelva, MigratingASasUnitWithASataDriveIsRefusedAndStartsNothing) {
  const Json before = controllerState("yelva");
  // Drives 5 and 4 together mix SAS and SATA against the unit's SAS drives, so the migration is
  // refused and the units stay as they were.
  const std::string answer =
      serve("/page2_2.html?ModifyUnit=0&ModifyDrives=5,4&ModifyType=RAID%205&ModifyStripe=7&ModifyDperS=0&c=0");
  EXPECT_NE(answer.find("Selected drive(s) has different types than the ones in the unit.  Failed to migrate unit."),
            std::string::npos)
      << answer;
  EXPECT_EQ(controllerState("yelva")["units"], before["units"]);
}

TEST_F(MaintenanceOnYelva, MigratingWithADriveOfTheSameKindStartsTheMigration) {
  const std::string answer =
      serve("/page2_2.html?ModifyUnit=0&ModifyDrives=5&ModifyType=RAID%205&ModifyStripe=7&ModifyDperS=0&c=0");
  EXPECT_NE(answer.find("Successfully started Migrate on unit 0"), std::string::npos) << answer;
  // This checks only that a 5 appears somewhere in the dumped units.
  EXPECT_NE(controllerState("yelva")["units"].dump().find("5"), std::string::npos);
}

TEST_F(MaintenanceOnYelva, SplittingTheMirrorNamesBothUnits) {
  // An empty drive list with Single Disk splits the mirror; the answer names unit 0 and then the
  // unit split off.
  const std::string answer = serve("/page2_2.html?ModifyUnit=0&ModifyDrives=&ModifyType=Single%20Disk&c=0");
  EXPECT_NE(answer.find("Split RAID 1 mirror into Single Disks: units 0, "), std::string::npos) << answer;
}

}  // namespace
