// The enclosure monitor over the simulated lab: the baseline of the SES
// enclosure (family 8) beside a family-6 controller, each element change
// posted once as a controller event, the mapping of changes to events and
// notices, and the monitor thread's share (notices, countdown, refresh).
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "enclosure_lab.h"
#include "monitor/enclosure_monitor.h"
#include "monitor/event_monitor.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using namespace enclosuretest;

// A function-local static, so the capture buffer exists on first use. It is shared by every test,
// so the fixture clears it in its constructor.
std::vector<std::pair<int, std::string>>& loggedLines() {
  static std::vector<std::pair<int, std::string>> lines;
  return lines;
}

// Installed as the enclosure log writer. It records each line's syslog priority and text in the
// order the lines were written.
void captureLine(int priority, const char* line) { loggedLines().emplace_back(priority, line); }

// Fan 1 not installed; everything else OK.
const SesStates kStart = {
    {kSesFan, {"01000000", "05000000"}},
    {kSesSensor, {"01003900", "01003900"}},
    {kSesSupply, {"01000000", "01000000"}},
};

// Runs over only vantor and yelva. Yelva starts from kStart, with fan 1 not installed.
class EnclosureMonitorLab : public EnclosureLab {
protected:
  // The refresh flag, the per-controller baseline refresh flags and the log writer are global.
  // They are reset here and again in the destructor, so no test sees another's state.
  EnclosureMonitorLab() : EnclosureLab(kStart, {"vantor", "yelva"}) {
    loggedLines().clear();
    set_enclosure_log_writer(captureLine);
    refresh_armed() = 0;
    baseline_refresh_flags().fill(0);
    std::memset(&list, 0, sizeof list);
    // The lab order is not fixed. Each controller's list index is found from the slot byte of its
    // ObjectId, and the tests index the baseline with `yelva` and `vantor`.
    EXPECT_EQ(kv_get_controller_list(&list), 0);
    EXPECT_EQ(list.count, 2u);
    for (uint32_t i = 0; i < list.count; ++i)
      (list.ids[i].bytes[1] == kvtest::kYelvaSlot ? yelva : vantor) = i;
    // The lab's event history is there before the monitor posts anything.
    seen = postedEvents("yelva").size();
    vantorEvents = postedEvents("vantor").size();
  }
  // Unhooks the capture writer and clears the shared refresh state, so later tests start from
  // zero.
  ~EnclosureMonitorLab() override {
    set_enclosure_log_writer(nullptr);
    refresh_armed() = 0;
    baseline_refresh_flags().fill(0);
  }

  // The events posted to yelva since the last call: code, severity, parameter, message.
  std::vector<std::string> newEvents() {
    const Json events = postedEvents("yelva");
    std::vector<std::string> out;
    for (std::size_t i = seen; i < events.size(); ++i) {
      const Json& e = events[i];
      char code[8];
      std::snprintf(code, sizeof code, "%04X", e["code"].get<int>());
      out.push_back(std::string(code) + " " + std::to_string(e["severity"].get<int>()) + " " +
                    e["parameter"].get<std::string>() + " | " + e["message"].get<std::string>());
    }
    seen = events.size();
    return out;
  }

  ObjectIdList16 list{};
  uint32_t yelva = 0, vantor = 0;
  std::size_t seen = 0, vantorEvents = 0;
};

using Events = std::vector<std::string>;

// The baseline keeps an enclosure snapshot only for yelva (family 8). Vantor (family 6) gets its
// family but an empty enclosure list and a null first entry.
TEST_F(EnclosureMonitorLab, BaselineHoldsTheEnclosuresOfControllersAboveFamilySixOnly) {
  EnclosureBaseline baseline;
  build_enclosure_baseline(list, baseline);
  EXPECT_EQ(baseline[vantor].family, 6);
  EXPECT_EQ(baseline[vantor].enclosureList.count, 0u);
  EXPECT_EQ(baseline[vantor].enclosures[0], nullptr);
  EXPECT_EQ(baseline[yelva].family, 8);
  EXPECT_EQ(baseline[yelva].controllerNumber, kvtest::kYelvaSlot);
  ASSERT_EQ(baseline[yelva].enclosureList.count, 1u);
  const EnclosureSnapshot* e = baseline[yelva].enclosures[0].get();
  ASSERT_NE(e, nullptr);
  // The snapshot records its controller's index in the list. Yelva's slot 0 has no element, and
  // fan 1 holds the not-installed status 2 from kStart.
  EXPECT_EQ(e->controllerIndex, static_cast<int32_t>(yelva));
  EXPECT_EQ(e->slots[0], nullptr);
  ASSERT_NE(e->fans[1], nullptr);
  EXPECT_EQ(e->fans[1]->status, 2);

  // Nothing changed: nothing is posted, to either controller.
  check_enclosures(list, baseline);
  EXPECT_EQ(newEvents(), Events{});
  EXPECT_EQ(postedEvents("vantor").size(), vantorEvents);
}

TEST_F(EnclosureMonitorLab, EachElementChangeIsPostedOnceWithItsEventAndParameter) {
  EnclosureBaseline baseline;
  build_enclosure_baseline(list, baseline);

  // Three elements change at once, and one event is posted per element in the order fan, sensor,
  // supply. Fan 1 going from not installed to OK gives "fan added" with severity 3; the others get
  // severity 1.
  changeSesStates({{kSesFan, {"01000000", "01000000"}}, {kSesSensor, {"01003908", "01003900"}},
                   {kSesSupply, {"01000800", "01000000"}}});
  run_enclosure_check(list, baseline);
  EXPECT_EQ(newEvents(), (Events{"8003 3 encl=0, fan=1 | Enclosure fan added",
                                 "8024 1 encl=0, temperature sensor=0 | Enclosure temperature too high",
                                 "8041 1 encl=0, power supply=0 | Enclosure power supply voltage high"}));

  // The baseline took the new values: the same state posts nothing again.
  run_enclosure_check(list, baseline);
  EXPECT_EQ(newEvents(), Events{});

  // Fan failure; the flags drop back to 0; under- and over-voltage together count as under-voltage.
  changeSesStates({{kSesFan, {"01000000", "01000040"}}, {kSesSensor, {"01003900", "01003900"}},
                   {kSesSupply, {"01000c00", "01000000"}}});
  run_enclosure_check(list, baseline);
  EXPECT_EQ(newEvents(), (Events{"8001 1 encl=0, fan=1 | Enclosure fan error",
                                 "8028 2 encl=0, temperature sensor=0 | Enclosure temperature status unknown",
                                 "8042 1 encl=0, power supply=0 | Enclosure power supply voltage low"}));
}

// Changes are reported to an empty controller slot, so every post fails. The fixed arguments 3 and
// 2 appear as "encl=3" and the element index "=2" in the logged text.
TEST_F(EnclosureMonitorLab, ChangesMapToTheirEventRowsAndFailedPostsToTheSystemLog) {
  // A controller that cannot take the event: each post fails and is logged
  // with the row's text and the parameter.
  const ObjectId absent = kvtest::controllerId(kvtest::kEmptySlot);
  struct Case {
    int change, oldValue, newValue;
    const char* line;
  };
  const Case cases[] = {
      {kFanStatusChange, 0, 1, "Enclosure fan error: encl=3, fan=2"},
      {kFanStatusChange, 0, 2, "Enclosure fan removed: encl=3, fan=2"},
      {kFanStatusChange, 2, 0, "Enclosure fan added: encl=3, fan=2"},
      {kFanStatusChange, 128, 0, "Enclosure fan normal: encl=3, fan=2"},
      {kFanStatusChange, 0, 3, "Enclosure fan off: encl=3, fan=2"},
      {kFanStatusChange, 0, 128, "Enclosure fan status unknown: encl=3, fan=2"},
      {kSensorStatusChange, 0, 1, "Enclosure temperature sensor error: encl=3, temperature sensor=2"},
      {kSensorStatusChange, 0, 2, "Enclosure temperature sensor removed: encl=3, temperature sensor=2"},
      {kSensorStatusChange, 2, 0, "Enclosure temperature sensor added: encl=3, temperature sensor=2"},
      {kSensorStatusChange, 1, 0, "Enclosure temperature normal: encl=3, temperature sensor=2"},
      {kSensorStatusChange, 0, 128, "Enclosure temperature status unknown: encl=3, temperature sensor=2"},
      {kSensorAlarmChange, 0, 1, "Enclosure temperature low: encl=3, temperature sensor=2"},
      {kSensorAlarmChange, 0, 4, "Enclosure temperature high: encl=3, temperature sensor=2"},
      {kSensorAlarmChange, 0, 2, "Enclosure temperature too low: encl=3, temperature sensor=2"},
      {kSensorAlarmChange, 4, 0, "Enclosure temperature status unknown: encl=3, temperature sensor=2"},
      {kSupplyStatusChange, 0, 1, "Enclosure power supply failed: encl=3, power supply=2"},
      {kSupplyStatusChange, 0, 2, "Enclosure power supply removed: encl=3, power supply=2"},
      {kSupplyStatusChange, 2, 0, "Enclosure power supply added: encl=3, power supply=2"},
      {kSupplyStatusChange, 3, 0, "Enclosure power supply normal: encl=3, power supply=2"},
      {kSupplyStatusChange, 0, 3, "Enclosure power supply off: encl=3, power supply=2"},
      {kSupplyStatusChange, 0, 7, "Enclosure power supply status unknown: encl=3, power supply=2"},
      {kSupplyVoltageChange, 2, 0, "Enclosure power supply voltage normal: encl=3, power supply=2"},
      {kSupplyVoltageChange, 0, 6, "Enclosure power supply voltage status unknown: encl=3, power supply=2"},
      {kSupplyCurrentChange, 0, 1, "Enclosure power supply current high: encl=3, power supply=2"},
      {kSupplyCurrentChange, 1, 0, "Enclosure power supply current normal: encl=3, power supply=2"},
      {kSupplyCurrentChange, 0, 2, "Enclosure power supply current status unknown: encl=3, power supply=2"},
  };
  for (const Case& c : cases) {
    loggedLines().clear();
    // Each failed post returns 1. It writes exactly one LOG_NOTICE line: a fixed prefix, then the
    // event row's message and the parameter text.
    EXPECT_EQ(report_enclosure_change(&absent, c.change, 0, 3, 2, c.oldValue, c.newValue), 1) << c.line;
    ASSERT_EQ(loggedLines().size(), 1u) << c.line;
    EXPECT_EQ(loggedLines()[0].first, LOG_NOTICE);
    EXPECT_EQ(loggedLines()[0].second, std::string("ENCL: Failed to ping FW for AEN -- ") + c.line);
  }
  // Rows 5 and 6 carry their codes out of order.
  EXPECT_EQ(monitor_event_row(5).code, 0x8006);
  EXPECT_EQ(monitor_event_row(6).code, 0x8005);

  loggedLines().clear();
  // The three notices need no controller, return 0 and only log. An unknown change code (99)
  // returns 2 and logs nothing, so the expected log holds three lines.
  EXPECT_EQ(report_enclosure_change(nullptr, kMonitorStartedNotice, -1, -1, -1, -1, -1), 0);
  EXPECT_EQ(report_enclosure_change(nullptr, kMonitorEnabledNotice, -1, -1, -1, -1, -1), 0);
  EXPECT_EQ(report_enclosure_change(nullptr, kLockFailedNotice, -1, -1, -1, -1, -1), 0);
  EXPECT_EQ(report_enclosure_change(&absent, 99, 0, 0, 0, 0, 1), 2);
  EXPECT_EQ(loggedLines(), (std::vector<std::pair<int, std::string>>{
                               {LOG_INFO, "ENCL: Monitoring service started.\n"},
                               {LOG_INFO, "ENCL: Enclosure Monitoring service is enabled.\n"},
                               {LOG_NOTICE, "ENCL: Failed to get the enclosure lock. \n"}}));
}

// A sleep of 2 minutes gives a countdown of 120000. Starting with monitoring on logs two lines:
// started and enabled.
TEST_F(EnclosureMonitorLab, WatchChecksWhenTheCountdownRunsOutAndRebuildsFlaggedEntries) {
  TempDir dir;
  dir.write("zorim2.conf", "EnclosureMonitor 1\nEnclMonitorSleepMinutes 2\n");
  Settings settings{dir.file("zorim2.conf")};
  settings.load();
  EnclosureWatch watch;
  watch.start(list, &settings);
  EXPECT_EQ(loggedLines().size(), 2u);  // started, enabled
  EXPECT_EQ(watch.countdown(), 120000);

  changeSesStates({{kSesFan, {"01000000", "01000000"}}});
  // Eight polls bring the countdown to 0 without checking. The ninth poll runs the check, posts
  // the fan change, arms the refresh flag and restarts the countdown at 120000.
  for (int pass = 0; pass < 8; ++pass) watch.afterPoll(list);
  EXPECT_EQ(watch.countdown(), 0);
  EXPECT_EQ(refresh_armed(), 0);
  EXPECT_EQ(newEvents(), Events{});
  watch.afterPoll(list);  // the ninth pass checks
  EXPECT_EQ(newEvents(), Events{"8003 3 encl=0, fan=1 | Enclosure fan added"});
  EXPECT_EQ(refresh_armed(), 1);
  EXPECT_EQ(watch.countdown(), 120000);

  // A flagged controller's entry is rebuilt from the enclosure as it is now.
  changeSesStates({{kSesFan, {"01000000", "05000000"}}});
  baseline_refresh_flags()[yelva] = 1;
  watch.afterPoll(list);
  EXPECT_EQ(baseline_refresh_flags()[yelva], 0);
  EXPECT_EQ(watch.baseline()[yelva].enclosures[0]->fans[1]->status, 2);
}

// With "EnclosureMonitor 0", start() logs only the started line but still builds the baseline.
TEST_F(EnclosureMonitorLab, WatchWithMonitoringOffOnlyBuildsTheBaseline) {
  TempDir dir;
  dir.write("zorim2.conf", "EnclosureMonitor 0\n");
  Settings settings{dir.file("zorim2.conf")};
  settings.load();
  EnclosureWatch watch;
  watch.start(list, &settings);
  EXPECT_EQ(loggedLines(), (std::vector<std::pair<int, std::string>>{{LOG_INFO, "ENCL: Monitoring service started.\n"}}));
  ASSERT_NE(watch.baseline()[yelva].enclosures[0], nullptr);
  changeSesStates({{kSesFan, {"01000000", "01000000"}}});
  baseline_refresh_flags()[yelva] = 1;
  // Neither a state change nor a set flag has any effect here. No event is posted, refresh_armed
  // stays 0 and yelva's flag stays 1.
  watch.afterPoll(list);
  EXPECT_EQ(newEvents(), Events{});
  EXPECT_EQ(refresh_armed(), 0);
  EXPECT_EQ(baseline_refresh_flags()[yelva], 1);
}

}  // namespace
