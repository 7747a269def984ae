// The whole lab reacting to what a person does through the daemon's pages:
// a verify started on the maintenance page reaches the alarms page through
// the event monitor and ends with the simulated clock; a removed mirror
// drive brings the hot spare in; a RAID-10 unit that loses a drive is
// degraded in the simulator's own state; a new mirror initialises with the
// clock; rescans take in what they find and
// then find nothing new; the schedule and the event history are what the
// library decodes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "monitor/event_monitor.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "settings.h"
#include "sim_controller.h"
#include "sim_units.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

// The controllers' positions in the daemon's list: the lab's hosts in order.
constexpr int kNessa = 1, kVantor = 2, kYelva = 3;

class LabReactions : public kvtest::NewerLab {
protected:
  LabReactions() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dir.write("zorim2.conf", "CommandLog 0\nRefresh 0\n");
    settings.load();
    std::filesystem::create_directory(dir.file("events"));
    settings.setEventDir(dir.file("events"));
    set_monitor_settings(&settings);
    refresh_armed() = 0;
    baseline_refresh_flags().fill(0);
    controller = std::make_unique<PageController>(&settings, &catalogue);
    EXPECT_EQ(kv_get_controller_list(&list), 0);
    EXPECT_EQ(list.count, 5u);
  }
  ~LabReactions() override {
    set_monitor_settings(nullptr);
    refresh_armed() = 0;
  }

  std::string serve(int (PageController::*handler)(HtmlPage&, const char*, int32_t), const std::string& url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    EXPECT_EQ((controller.get()->*handler)(page, url.c_str(), 2), 0) << url;
    return page.text().c_str();
  }
  std::string maintenance(const std::string& query) { return serve(&PageController::handlePage2_2, "/page2_2.html?" + query); }
  std::string unitsPage(int c) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    EXPECT_EQ(controller->handlePage1_1(page, ("/page1_1.html?c=" + std::to_string(c)).c_str()), 0);
    return page.text().c_str();
  }
  // The alarms of one controller as the alarms page lists them, after a monitor pass.
  std::string alarms(int c) {
    poll_controller_events(list, lastSequence, firstEvent);
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    EXPECT_EQ(controller->handleAlarmsdata(page, ("/alarmsdata.html?c=" + std::to_string(c)).c_str()), 0);
    return page.text().c_str();
  }

  Json unit(const std::string& name, int number) const {
    const Json state = controllerState(name);
    for (const Json& u : state["units"])
      if (u.value("number", -1) == number) return u;
    return nullptr;
  }
  // The controller's events from the given sequence number on, as "code severity parameter".
  std::vector<std::string> eventsSince(const std::string& name, int seq) const {
    std::vector<std::string> out;
    const Json state = controllerState(name);
    for (const Json& e : state["events"])
      if (e.value("seq", 0) >= seq)
        out.push_back(std::to_string(e.value("code", 0)) + " " + std::to_string(e.value("severity", 0)) + " " +
                      e.value("parameter", std::string()));
    return out;
  }
  int lastSeq(const std::string& name) const {
    const Json events = controllerState(name)["events"];
    return events.empty() ? 0 : events.back().value("seq", 0);
  }
  std::int64_t timeOf(const std::string& name, int code) const {
    const Json state = controllerState(name);
    for (const Json& e : state["events"])
      if (e.value("code", 0) == code) return e.value("time", std::int64_t{0});
    return -1;
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
  ObjectIdList16 list{};
  uint32_t lastSequence[16] = {};
  uint8_t firstEvent[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

TEST_F(LabReactions, AVerifyStartedOnTheMaintenancePageReachesTheAlarmsAndTheClockEndsIt) {
  EXPECT_NE(alarms(kNessa).find("NO ALARMS FOUND"), std::string::npos);
  EXPECT_NE(maintenance("VerifyUnit=0&c=1").find("Successfully started Verify on Unit 0"), std::string::npos);
  alarms(kNessa);
  const std::string started = alarms(kNessa);
  EXPECT_NE(started.find("Verify started: unit=0"), std::string::npos) << started;
  EXPECT_EQ(started.find("Verify completed"), std::string::npos) << started;

  kernel_.advanceClock(kvsim::kVerifyMs);
  // The monitor reads events only; that is enough for the controller to finish the task.
  const std::string ended = alarms(kNessa);
  EXPECT_NE(ended.find("Verify completed: unit=0"), std::string::npos) << ended;
  EXPECT_EQ(unit("nessa", 0).value("status", 0), 255);
  // Dated when the clock finished it, not when the monitor looked.
  EXPECT_EQ(timeOf("nessa", 0x2B) - timeOf("nessa", 0x29), kvsim::kVerifyMs / 1000);
}

TEST_F(LabReactions, AVerifyStoppedOnThePageIsPostedAsPaused) {
  const int before = lastSeq("nessa");
  maintenance("VerifyUnit=1&c=1");
  maintenance("StopVerifyUnit=1&c=1");
  EXPECT_EQ(eventsSince("nessa", before + 1), (std::vector<std::string>{"41 3 unit=1", "61 3 unit=1"}));
}

TEST_F(LabReactions, ARaid10UnitVerifiesThroughItsSubunitsAndPostsEachStepOnce) {
  const int before = lastSeq("vantor");
  EXPECT_NE(maintenance("VerifyUnit=0&c=2").find("Successfully started Verify on Unit 0"), std::string::npos);
  EXPECT_EQ(unit("vantor", 0).value("status", 0), 251);
  kernel_.advanceClock(kvsim::kVerifyMs);
  EXPECT_NE(alarms(kVantor).find("Verify completed: unit=0"), std::string::npos);
  EXPECT_EQ(eventsSince("vantor", before + 1), (std::vector<std::string>{"41 3 unit=0", "43 3 unit=0"}));
  EXPECT_EQ(unit("vantor", 0).value("status", 0), 255);
}

TEST_F(LabReactions, ANewMirrorInitialisesWithTheClockAndItsDeletionIsPosted) {
  const int before = lastSeq("yelva");
  const std::string answer = maintenance(
      "CreateDrives=1,2&CreateType=RAID%201&UnitName=new&CreateStripe=9&CreateDperS=0&CacheOn=1&AutoVerify=1"
      "&IgnoreECC=0&Queuing=1&Pellow=&c=3&Fennix=0&AvailListSort=3");
  EXPECT_NE(answer.find("Successfully created unit(s): 1 as RAID 1"), std::string::npos) << answer;
  EXPECT_EQ(unit("yelva", 1).value("status", 0), 247);
  EXPECT_NE(unitsPage(kYelva).find("INITIALIZING"), std::string::npos);
  kernel_.advanceClock(kvsim::kInitializeMs);
  const std::string page = alarms(kYelva);
  for (const char* text : {"Unit operational: unit=1", "Initialize started: unit=1", "Initialize completed: unit=1"})
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  EXPECT_EQ(unit("yelva", 1).value("status", 0), 255);
  EXPECT_NE(maintenance("DeleteUnits=1&c=3&AvailListSort=1").find("Successfully deleted unit(s)"), std::string::npos);
  EXPECT_EQ(eventsSince("yelva", before + 1),
            (std::vector<std::string>{"31 3 unit=1", "12 3 unit=1", "7 3 unit=1", "13 3 unit=1"}));
}

TEST_F(LabReactions, ARemovedMirrorDriveBringsTheHotSpareInAndTheRebuildEndsWithTheClock) {
  const int before = lastSeq("yelva");
  const std::string answer = maintenance("RemoveDrive=15&c=3");
  EXPECT_NE(answer.find("Successfully removed drive from Port 15"), std::string::npos) << answer;
  // The spare on port 17 took the removed drive's place and rebuilds.
  const Json home = unit("yelva", 6);
  EXPECT_EQ(home["drives"], Json::array({17, 16}));
  EXPECT_EQ(home.value("status", 0), 223);
  EXPECT_TRUE(unit("yelva", 7).is_null());
  EXPECT_EQ(eventsSince("yelva", before + 1),
            (std::vector<std::string>{"25 2 port=15", "2 1 unit=6", "11 3 unit=6, port=17"}));
  EXPECT_NE(unitsPage(kYelva).find("REBUILDING 0%"), std::string::npos);
  const std::string page = alarms(kYelva);
  for (const char* text : {"Drive removed: port=15", "Degraded unit: unit=6", "Rebuild started: unit=6, port=17"})
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;

  kernel_.advanceClock(kvsim::kRebuildMs);
  EXPECT_NE(alarms(kYelva).find("Rebuild completed: unit=6"), std::string::npos);
  EXPECT_EQ(unit("yelva", 6).value("status", 0), 255);
  const std::string units = unitsPage(kYelva);
  EXPECT_EQ(units.find("REBUILDING 0%"), std::string::npos) << units;
}

TEST_F(LabReactions, ARaid10UnitThatLosesADriveIsDegradedInTheStateAsOnThePage) {
  maintenance("RemoveDrive=0&c=2");
  // Without a spare on this controller the unit stays degraded.
  EXPECT_EQ(unit("vantor", 0).value("status", 0), 239);
  EXPECT_EQ(unit("vantor", 0)["subunits"][0]["drives"], Json::array({255, 1}));
  const std::string page = unitsPage(kVantor);
  const std::size_t row = page.find("mirror set");
  ASSERT_NE(row, std::string::npos) << page;
  EXPECT_NE(page.find("DEGRADED", row), std::string::npos) << page;
  EXPECT_NE(alarms(kVantor).find("Degraded unit: unit=0"), std::string::npos);
}

TEST_F(LabReactions, ARescanTakesInWhatItFindsAndTheNextFindsNothingNew) {
  // Port 3 keeps the exported unit "scratch": the first rescan brings it back.
  const std::string first = maintenance("RescanController=1&c=3");
  EXPECT_NE(first.find("Rescan found the following unit(s): 1"), std::string::npos) << first;
  const Json scratch = unit("yelva", 1);
  ASSERT_FALSE(scratch.is_null());
  EXPECT_EQ(scratch.value("name", ""), "scratch");
  EXPECT_EQ(scratch["drives"], Json::array({3}));
  EXPECT_NE(alarms(kYelva).find("Unit operational: unit=1"), std::string::npos);
  for (int i = 0; i < 2; ++i) {
    const std::string again = maintenance("RescanController=1&c=3");
    EXPECT_NE(again.find("Rescan found the following unit(s): [none] : Found the following drives(s): [none]"),
              std::string::npos)
        << again;
  }

  // A removed drive comes back once and is then part of the controller again.
  maintenance("RemoveDrive=1&c=3");
  EXPECT_NE(maintenance("RescanController=1&c=3").find("Found the following drives(s): 1"), std::string::npos);
  EXPECT_NE(maintenance("RescanController=1&c=3").find("Found the following drives(s): [none]"), std::string::npos);
  EXPECT_NE(alarms(kYelva).find("Drive inserted: port=1"), std::string::npos);
}

TEST_F(LabReactions, TheScheduleAndTheHistoryAreWhatTheLibraryDecodes) {
  uint16_t start = 0, duration = 0;
  ASSERT_EQ(kv_get_verify_task(kvtest::controllerId(kvtest::kVantorSlot), 0, &start, &duration), 0);
  EXPECT_EQ(start, 60);
  EXPECT_EQ(duration, 240);
  for (uint16_t slot = 1; slot < 7; ++slot) {
    ASSERT_EQ(kv_get_verify_task(kvtest::controllerId(kvtest::kVantorSlot), slot, &start, &duration), 0);
    EXPECT_EQ(start, 0xFFFF) << slot;
    EXPECT_EQ(duration, 0) << slot;
  }
  const std::string page = serve(&PageController::handlePage2_1, "/page2_1.html?WhichSched=1&c=2");
  EXPECT_NE(page.find("<td class=\"tabledata\">Sunday</td><td class=\"tabledata\">1:00am</td>"
                      "<td class=\"tabledata\">4</td>"),
            std::string::npos)
      << page;
  // Every event of the history lies within the hours before the clock.
  const std::int64_t now = kernel_.nowMs() / 1000;
  for (const char* name : {"vantor", "yelva", "latest"}) {
    const Json state = controllerState(name);
    for (const Json& e : state["events"]) {
      EXPECT_LE(e.value("time", std::int64_t{0}), now) << name << " " << e.dump();
      EXPECT_GE(e.value("time", std::int64_t{0}), now - 4 * 3600) << name << " " << e.dump();
    }
  }
}

}  // namespace
