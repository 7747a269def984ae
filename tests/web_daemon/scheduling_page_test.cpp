// The scheduling page over built snapshot records: times of day in both
// clocks, the follow/ignore switch, the basic verify table, the self-test
// task boxes and the choice of schedule.
#include <gtest/gtest.h>

#include <string>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// One snapshot, controller number 4 of family 6, in a list of count 1; each test sets schedule
// fields on it before building.
class SchedulingPage : public ::testing::Test {
protected:
  SchedulingPage() {
    snapshot[0].listIndex = 0;
    snapshot[0].number = 4;
    snapshot[0].family = 6;
    list.count = 1;
  }
  std::string build(int32_t schedule) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(2);
    // The call must return 0; its schedule argument picks the table shown.
    EXPECT_EQ(page.buildPage2_1(0, -2, &list, snapshot, schedule), 0);
    return page.text().c_str();
  }
  static bool has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }
  // Returns a reference, so a test sets a slot of the snapshot itself before building.
  ScheduleSlot& slot(int i) { return snapshot[0].scheduleTasks[i]; }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  ObjectIdList16 list{};
  ControllerSnapshot snapshot[1];
};

// Starts are minutes from Sunday 0:00, so 2280 is day 1 plus 840 minutes: Monday, 2:00pm. A
// duration of 240 minutes shows as 4. Starts 0 and 720 are Sunday midnight and noon in the 12-hour
// clock.
TEST_F(SchedulingPage, TaskTimesInTheTwelveAndTwentyFourHourClock) {
  slot(0).rebuildStart = 2280;
  slot(0).rebuildDuration = 240;
  slot(1).rebuildStart = 0;
  slot(1).rebuildDuration = 60;
  slot(2).rebuildStart = 720;
  slot(2).rebuildDuration = 120;
  const std::string page = build(0);
  EXPECT_TRUE(has(page, "<input type=\"checkbox\" name=\"sched\" value=\"0\"><b>1.</b></td><td class=\"tabledata\">"
                        "Monday</td><td class=\"tabledata\">2:00pm</td><td class=\"tabledata\">4</td>"));
  EXPECT_TRUE(has(page, "Sunday</td><td class=\"tabledata\">12:00am</td>"));
  EXPECT_TRUE(has(page, "Sunday</td><td class=\"tabledata\">12:00pm</td>"));
  // Slot index 3, which the test left alone, is shown as number 4 with "--" in every cell.
  EXPECT_TRUE(has(page, "<b>4.</b></td><td class=\"tabledata\">--</td><td class=\"tabledata\">--</td><td "
                        "class=\"tabledata\">--</td>"));

  // Language 1, loaded from the file, turns the same 840 minutes into "14:00".
  dir.write("zorim2.conf", "Language 1\n");
  settings.load();
  EXPECT_TRUE(has(build(0), "<td class=\"tabledata\">14:00</td>"));
}

TEST_F(SchedulingPage, TheSwitchNeedsATaskAndTheAddControlsAreAlwaysThere) {
  // With no task the follow/ignore switch is replaced by a red note, yet the add button and the
  // duration list are still there.
  const std::string empty = build(0);
  EXPECT_TRUE(has(empty, "<font color=\"#FF0000\">Ignored until at least one schedule slot is set below</font>"));
  EXPECT_FALSE(has(empty, "enable_sched(0"));
  EXPECT_TRUE(has(empty, "onClick=\"add_sched(0)\""));
  EXPECT_TRUE(has(empty, "<select name=\"duration\">"));

  // One task and schedule state 1 show Follow checked, with Ignore calling enable_sched(0, 0).
  slot(3).rebuildStart = 100;
  snapshot[0].rebuildScheduleState = 1;
  const std::string followed = build(0);
  EXPECT_TRUE(has(followed, "<input type=\"radio\" name=\"follow\" checked>Follow Schedule <input type=\"radio\" "
                            "name=\"follow\" onClick=\"enable_sched(0, 0)\">Ignore Schedule"));
}

TEST_F(SchedulingPage, BasicVerifyTable) {
  snapshot[0].newFeaturesSupported = 1;
  // 3060 minutes is day 2 at hour 3, which the checks below find as the selected Tuesday and
  // 3:00am.
  snapshot[0].basicVerifyStart = 1440 * 2 + 60 * 3;
  slot(5).verifyStart = 300;
  slot(5).verifyDuration = 60;
  // Basic mode: the start boxes are live, no add controls and no remove button.
  const std::string basic = build(1);
  EXPECT_TRUE(has(basic, "<option value=\"2\" selected>Tuesday</option>"));
  EXPECT_TRUE(has(basic, "<option value=\"3\" selected>3:00am</option>"));
  EXPECT_TRUE(has(basic, "onChange=\"set_basicverify_day_time(0)\">"));
  EXPECT_TRUE(has(basic, "<input type=\"checkbox\" name=\"sched\" value=\"5\" disabled>"));
  EXPECT_FALSE(has(basic, "add_sched(1)"));
  EXPECT_FALSE(has(basic, "delete_sched(1)"));

  // Followed with a single task: add controls, but the last task cannot be removed.
  snapshot[0].verifyScheduleState = 1;
  // State 1 disables the basic day and time list while the add controls appear.
  const std::string advanced = build(1);
  EXPECT_TRUE(has(advanced, "onChange=\"set_basicverify_day_time(0)\" disabled>"));
  EXPECT_TRUE(has(advanced, "<input type=\"checkbox\" name=\"sched\" value=\"5\" disabled>"));
  EXPECT_TRUE(has(advanced, "add_sched(1)"));
  EXPECT_FALSE(has(advanced, "delete_sched(1)"));

  // A second verify task enables slot 5's box and brings the delete button.
  slot(6).verifyStart = 400;
  const std::string two = build(1);
  EXPECT_TRUE(has(two, "<input type=\"checkbox\" name=\"sched\" value=\"5\">"));
  EXPECT_TRUE(has(two, "onClick=\"delete_sched(1)\""));

  // Without the newer features the verify table has the follow/ignore switch.
  snapshot[0].newFeaturesSupported = 0;
  EXPECT_TRUE(has(build(1), "Scheduled Verify Mode</b></td><td colspan=\"2\" class=\"tabledata\"><input type=\"radio\""));
}

TEST_F(SchedulingPage, SelftestTasksOfFamily4AndLater) {
  // 10020 minutes is day 6 at 23:00, which shows as Saturday 11:00pm. Flags 2 check the SMART box,
  // while family 6 shows no UDMA box and no duration list.
  slot(0).selftestStart = 10020;
  snapshot[0].selftestFlags = 2;
  const std::string later = build(2);
  EXPECT_TRUE(has(later, "Saturday</td><td class=\"tabledata\">11:00pm</td><td rowspan=\"7\""));
  EXPECT_FALSE(has(later, "name=\"SelfTestUDMA\""));
  EXPECT_TRUE(has(later, "name=\"SelfTestCheckSmart\" value=\"2\" checked onClick=\"change_sched_tasks()\">"));
  EXPECT_FALSE(has(later, "name=\"duration\""));

  // Family 4 adds the UDMA box with value 1, unchecked because flags 2 lacks that bit.
  snapshot[0].family = 4;
  EXPECT_TRUE(has(build(2), "name=\"SelfTestUDMA\" value=\"1\" onClick=\"change_sched_tasks()\">"));
}

TEST_F(SchedulingPage, ScheduleNumberChoosesTheTable) {
  // Schedule 7 still shows the heading with controller number 4, but no table is selected in the
  // list.
  const std::string seven = build(7);
  EXPECT_TRUE(has(seven, "Schedule Rebuild/Migrate Tasks (Controller ID 4)"));
  EXPECT_FALSE(has(seven, " selected>Rebuild/Migrate Tasks"));
  EXPECT_TRUE(has(build(0), "<option value=\"0\" selected>Rebuild/Migrate Tasks</option>"));

  // Family 3 gets the not-supported notice and no schedule form.
  snapshot[0].family = 3;
  const std::string older = build(0);
  EXPECT_TRUE(has(older, "Scheduling is not supported on this controller model"));
  EXPECT_FALSE(has(older, "<form name=\"selform\">"));
}

}  // namespace
