// The scheduling handler over the simulated lab: slots chosen for new
// tasks, deletions that switch a schedule off, the administrator gate, the
// schedule the message page goes back to, and the older series, which has
// no schedules.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

// Returns a scenario edit that keeps only the controllers whose "name" equals name; a controller
// with no name counts as an empty one.
std::function<void(kvsim::Json&)> only(const std::string& name) {
  return [name](kvsim::Json& scenario) {
    kvsim::Json kept = kvsim::Json::array();
    for (kvsim::Json& c : scenario["controllers"])
      if (c.value("name", "") == name) kept.push_back(c);
    scenario["controllers"] = kept;
  };
}

class Scheduling : public kvtest::NewerLab {
protected:
  // The file is written and loaded before the controller is made, so controller is a pointer
  // filled in here.
  explicit Scheduling(const std::string& name = "nessa") : NewerLab(only(name)) {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  std::string serve(const std::string& url, int32_t level = 2) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    // Every request must be handled with result 0; the page text is what the checks search.
    EXPECT_EQ(controller->handlePage2_1(page, url.c_str(), level), 0);
    return page.text().c_str();
  }
  // Finds a message as the page writes it inside a script string: HTML-escaped, then
  // script-escaped, after eight non-breaking spaces and before the escaped closing font tag.
  static bool says(const std::string& page, const std::string& text) {
    return page.find("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;" + script_string(html_text(text)) +
                     "<\\/font>") != std::string::npos;
  }
  // Finds the script line that reloads the scheduling page on the given schedule for the current
  // controller.
  static bool goesBackTo(const std::string& page, int schedule) {
    return page.find("var url = \"/page2_1.html?WhichSched=" + std::to_string(schedule) +
                     "&c=\" + encodeURIComponent(parent.cur_controller);") != std::string::npos;
  }
  std::string ui(uint32_t id) { return catalogue.getText(19, id, "", 0); }

  // Sets the rebuild starts of the seven slots (0xFFFF: no task).
  static void rebuildStarts(const std::array<uint16_t, 7>& starts) {
    for (uint16_t slot = 0; slot < 7; ++slot) ASSERT_EQ(kv_set_rebuild_task(id(), slot, starts[slot], 60), 0);
  }
  static ObjectId id() { return kvtest::controllerId(kvtest::kNessaSlot); }
  static std::array<ScheduleSlot, 7> slots() {
    std::array<ScheduleSlot, 7> s{};
    EXPECT_EQ(kv_get_schedule_tasks(id(), s.data()), 0);
    return s;
  }

  // dir is declared before settings, so the file path settings is built with already names the
  // temporary directory.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

// Slots 0 and 2 are taken, so the task lands in slot 1. Day 1 at hour 14 is 1 × 1440 + 14 × 60 =
// 2280 minutes, and 4 hours are 240. Slot 3 staying free shows that only one slot is written.
TEST_F(Scheduling, ANewTaskTakesTheFirstFreeSlot) {
  rebuildStarts({60, 0xFFFF, 200, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  const std::string page = serve("/page2_1.html?RebuildSchedAddDay=1&Hour=14&Duration=4&WhichSched=0&c=0");
  EXPECT_TRUE(says(page, ui(60))) << page;
  EXPECT_TRUE(goesBackTo(page, 0));
  std::array<ScheduleSlot, 7> s = slots();
  EXPECT_EQ(s[1].rebuildStart, 2280);
  EXPECT_EQ(s[1].rebuildDuration, 240);
  EXPECT_EQ(s[3].rebuildStart, 0xFFFF);

  for (uint16_t slot = 0; slot < 7; ++slot) ASSERT_EQ(kv_set_selftest_task(id(), slot, 0xFFFF), 0);
  // Day 6 at hour 23 is 6 × 1440 + 23 × 60 = 10020; it lands in slot 0 because every self-test
  // slot was cleared.
  const std::string selftest = serve("/page2_1.html?SelftestSchedAddDay=6&Hour=23&Duration=0&WhichSched=2&c=0");
  EXPECT_TRUE(says(selftest, ui(68)));
  EXPECT_TRUE(goesBackTo(selftest, 2));
  EXPECT_EQ(slots()[0].selftestStart, 10020);
}

TEST_F(Scheduling, NoFreeSlotAndTimesOutOfRangeAreAnsweredWithoutAWrite) {
  rebuildStarts({0, 1, 2, 3, 4, 5, 6});
  // Seven starts fill every slot, so there is no free slot to take.
  EXPECT_TRUE(says(serve("/page2_1.html?RebuildSchedAddDay=1&Hour=14&Duration=4&c=0"), ui(58)));
  rebuildStarts({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  // Day 7 would name no weekday; 46 days would wrap round to a Sunday in 16 bits.
  EXPECT_TRUE(says(serve("/page2_1.html?RebuildSchedAddDay=46&Hour=0&Duration=4&c=0"), ui(59)));
  // The out-of-range request wrote nothing: every start is still 0xFFFF.
  for (const ScheduleSlot& s : slots()) EXPECT_EQ(s.rebuildStart, 0xFFFF);
}

TEST_F(Scheduling, DeletingTheLastTasksSwitchesTheScheduleOff) {
  rebuildStarts({60, 0xFFFF, 0xFFFF, 1500, 0xFFFF, 0xFFFF, 0xFFFF});
  ASSERT_EQ(kv_enable_rebuild_schedule(id()), 0);
  // Slot 9 does not exist and is left alone.
  const std::string page = serve("/page2_1.html?RebuildSchedDelete=0,3,9,&c=0");
  EXPECT_TRUE(says(page, ui(49))) << page;
  EXPECT_TRUE(goesBackTo(page, 0));
  for (const ScheduleSlot& s : slots()) EXPECT_EQ(s.rebuildStart, 0xFFFF);
  // Starting at 1 makes a read that writes nothing fail the check; any state but 1 is accepted.
  uint8_t state = 1;
  kv_get_rebuild_schedule_state(id(), &state);
  EXPECT_TRUE(state == 0 || state == 2) << int(state);
}

TEST_F(Scheduling, VerifyScheduleSwitchForAdministratorAndUser) {
  // At level 1 the switch is refused with a two-part message, and the reply still returns to
  // schedule 1. The verify schedule is enabled only afterwards, so the level-2 request has
  // something to switch off.
  const std::string user = serve("/page2_1.html?VerifySchedEnable=0&c=0", 1);
  EXPECT_TRUE(says(user, std::string(catalogue.getText(12, 17, "", 0)) + " : " + ui(44))) << user;
  EXPECT_TRUE(goesBackTo(user, 1));
  ASSERT_EQ(kv_enable_verify_schedule(id()), 0);

  EXPECT_TRUE(says(serve("/page2_1.html?VerifySchedEnable=0&c=0"), ui(45)));
  uint8_t state = 1;
  kv_get_verify_schedule_state(id(), &state);
  EXPECT_TRUE(state == 0 || state == 2) << int(state);
}

TEST_F(Scheduling, WithoutActionKeyTheAskedScheduleIsShown) {
  const std::string page = serve("/page2_1.html?WhichSched=2&c=0");
  EXPECT_NE(page.find(ui(200) + " (" + ui(3) + " 2)"), std::string::npos) << page;
  EXPECT_NE(page.find("name=\"SelfTestUDMA\""), std::string::npos);
}

class OlderScheduling : public Scheduling {
protected:
  OlderScheduling() : Scheduling("older") {}
};

TEST_F(OlderScheduling, TheOlderSeriesHasNoSchedules) {
  // On the controller named "older" an action is answered as unsupported, and a plain request
  // shows catalogue text 12/23.
  const std::string page = serve("/page2_1.html?RebuildSchedEnable=1&c=0");
  EXPECT_NE(page.find("Feature not supported : " + ui(43) + "<\\/font>"), std::string::npos) << page;
  EXPECT_NE(serve("/page2_1.html?c=0").find(catalogue.getText(12, 23, "", 0)), std::string::npos);
}

}  // namespace
