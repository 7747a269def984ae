// The alarm list frame from a controller's event record file (file order or
// sorted by severity, debug events left out, the texts of either controller
// series, the empty list), the alarms page around it and the battery page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "messages/api_messages.h"
#include "monitor/event_store.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// Checks the alarm pages of HtmlPage against event records kept by EventStore in a temporary
// directory. store() appends a binary record for controller 3 under kSerial, the fixture's
// snapshot carries the same number and serial, and frame() builds the alarm list frame from that
// file, unsorted or sorted, and returns its text. helpOrder() reduces a frame to the order of its
// help codes, so a single string compares the row order. The battery test fills a BbuSnapshot on
// the snapshot and renders the battery page for several families.
constexpr const char* kSerial = "N6016C0003456";

EventRecord event(uint32_t time, uint16_t code, uint8_t severity, const char* parameter, const char* message) {
  // Value-initialised so the unused tails of parameter and message are zero; the lengths come from
  // strlen and no terminator is copied.
  EventRecord e{};
  e.time = time;
  e.code = code;
  e.severity = severity;
  e.parameterLength = static_cast<uint8_t>(std::strlen(parameter));
  std::memcpy(e.parameter, parameter, e.parameterLength);
  e.messageLength = static_cast<uint8_t>(std::strlen(message));
  std::memcpy(e.message, message, e.messageLength);
  return e;
}

class AlarmList : public ::testing::Test {
protected:
  void SetUp() override {
    // store() and frame() both go through these settings, so the records written are the ones read
    // back.
    settings.setEventDir(dir.path());
    list.count = 1;
    controller.family = 6;
    controller.number = 3;
    std::strcpy(controller.serial, kSerial);
  }

  // A failed ASSERT here leaves only this helper, not the test that called it.
  void store(const EventRecord& e) { ASSERT_EQ(EventStore(&settings).appendBinary(3, kSerial, e, controller.family), 0); }

  std::string frame(uint8_t sorted) {
    HtmlPage page(&settings, &catalogue);
    EXPECT_EQ(page.buildAlarmsdata(0, -2, &list, &controller, sorted), 0);
    return page.text().c_str();
  }
  // The help numbers of the rows in page order.
  static std::string helpOrder(const std::string& page) {
    std::string order;
    // Offset 15 is the length of goto_aen_help(' and the next 4 characters are the code, so a row
    // for 0x0B adds "000B "; the script's own goto_aen_help(aen_num) has no quote after the
    // parenthesis and is not counted.
    for (std::size_t at = page.find("goto_aen_help('"); at != std::string::npos;
         at = page.find("goto_aen_help('", at + 1))
      order += page.substr(at + 15, 4) + " ";
    return order;
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  ObjectIdList16 list{};
  ControllerSnapshot controller;
};

TEST_F(AlarmList, RowsInFileOrderOrBySeverityWithoutDebugEvents) {
  store(event(100, 0x0B, 3, "unit 0", "Rebuild started"));
  store(event(200, 0x21, 1, "", "Drive error"));
  store(event(300, 0x30, 4, "", "Debug trace"));
  store(event(400, 0x22, 2, "", "Unit degraded"));
  store(event(500, 0x23, 5, "", "Odd severity"));

  const std::string plain = frame(0);
  // Rows come newest first: records stored at times 100 to 500 read 0023 0022 0021 000B, and the
  // severity-4 record 0x30 is left out.
  EXPECT_EQ(helpOrder(plain), "0023 0022 0021 000B ");
  EXPECT_NE(plain.find("bgcolor=\"brown\""), std::string::npos);
  EXPECT_NE(plain.find("bgcolor=\"#D8D800\""), std::string::npos);
  EXPECT_NE(plain.find("(0x04:0x000B): Rebuild started</font>"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Debug trace"), std::string::npos);
  EXPECT_NE(plain.find("function goto_aen_help(aen_num) {"), std::string::npos);

  // Sorted by severity the rows read 1, 2, 3 (0021 0022 000B), and the severity-5 record 0x23 that
  // the unsorted frame shows is left out as well.
  EXPECT_EQ(helpOrder(frame(1)), "0021 0022 000B ");
}

// The library gives a newer-family event without a firmware text the
// catalogue's text, which already begins with the code prefix: the row shows
// the prefix once.
TEST_F(AlarmList, AStoredTextThatCarriesItsPrefixShowsItOnce) {
  // The first record's text already begins with its own code's prefix, so no second copy is added;
  // the second carries code 0x15 with the prefix of 0x14, which stays as text behind the 0x15
  // prefix, with its apostrophe escaped.
  store(event(100, 0x14, 2, "", "(0x04:0x0014): Battery charge below threshold"));
  store(event(200, 0x15, 2, "", "(0x04:0x0014): another code's prefix"));
  const std::string page = frame(0);
  EXPECT_NE(page.find(">(0x04:0x0014): Battery charge below threshold</font>"), std::string::npos) << page;
  EXPECT_EQ(page.find("(0x04:0x0014): (0x04:0x0014)"), std::string::npos) << page;
  EXPECT_NE(page.find(">(0x04:0x0015): (0x04:0x0014): another code&#39;s prefix</font>"), std::string::npos) << page;
}

TEST_F(AlarmList, NoRowsSaysNoAlarmsFound) {
  EXPECT_NE(frame(0).find("NO ALARMS FOUND"), std::string::npos);  // no file yet
  store(event(300, 0x30, 4, "", "Debug trace"));
  // A file holding only a debug record lists no rows in either order.
  EXPECT_NE(frame(0).find("NO ALARMS FOUND"), std::string::npos);
  EXPECT_NE(frame(1).find("NO ALARMS FOUND"), std::string::npos);
}

TEST_F(AlarmList, CatalogueTextsStandInForMissingMessagesAndControllerTextsAreNotMarkup) {
  controller.family = 3;
  // Family 3 with an empty message: the row falls back to the catalogue's text for code 2 with the
  // parameter filled in, shown as Unit #3, while the controller's own angle brackets are escaped.
  store(event(100, 2, 1, "3", ""));
  store(event(200, 11, 3, "<b>0</b>", "Rebuild <started>"));
  const std::string page = frame(0);
  EXPECT_NE(page.find(">(0x0F:0x0002): Unit degraded: Unit #3</font>"), std::string::npos) << page;
  EXPECT_NE(page.find(">Rebuild &lt;started&gt;</font>"), std::string::npos);
  EXPECT_EQ(page.find("<started>"), std::string::npos);
}

TEST_F(AlarmList, AlarmsPageFramesTheSortedOrUnsortedList) {
  HtmlPage sorted(&settings, &catalogue);
  sorted.buildPage3_0(0, -2, &list, &controller, 1);
  const std::string page = sorted.text().c_str();
  // The sorted page adds SortBy=sev to the frame's source URL; the unsorted one leaves it off.
  EXPECT_NE(page.find("src=\"/alarmsdata.html?c=0&auto=1&SortBy=sev\""), std::string::npos) << page;
  EXPECT_NE(page.find("javascript:sort_alarms(1)"), std::string::npos);
  EXPECT_NE(page.find("onClick=\"clear_alarms();\""), std::string::npos);
  EXPECT_NE(page.find("/page3_0.html?ClearAlarms=1&c="), std::string::npos);
  HtmlPage unsorted(&settings, &catalogue);
  unsorted.buildPage3_0(0, -2, &list, &controller, 0);
  EXPECT_NE(std::string(unsorted.text().c_str()).find("src=\"/alarmsdata.html?c=0&auto=1\""), std::string::npos);
}

TEST_F(AlarmList, BatteryPageRowsFollowWhatWasRead) {
  auto battery = [this](int32_t family, const BbuSnapshot& b) {
    controller.family = family;
    controller.bbu = std::make_unique<BbuSnapshot>(b);
    HtmlPage page(&settings, &catalogue);
    page.buildPage3_1(0, &list, &controller);
    return std::string(page.text().c_str());
  };
  // Counts the cells holding only --, one for each row left without a value.
  auto dashes = [](const std::string& page) {
    std::size_t n = 0;
    for (std::size_t at = page.find(">--</td>"); at != std::string::npos; at = page.find(">--</td>", at + 1)) ++n;
    return n;
  };
  BbuSnapshot disabled;
  disabled.onlineState = 0;
  std::string page = battery(6, disabled);
  EXPECT_NE(page.find("<font color=\"#FF0000\">DISABLED</font>"), std::string::npos) << page;
  EXPECT_EQ(dashes(page), 9u);

  BbuSnapshot noPack;
  noPack.onlineState = 1;
  noPack.present = 1;
  noPack.ready = 8;
  noPack.status = 0;
  // Present but with no battery pack: 5 rows stay -- and no test link is offered.
  page = battery(8, noPack);
  EXPECT_NE(page.find("<font color=\"#009900\">PRESENT</font>"), std::string::npos);
  EXPECT_NE(page.find("<font color=\"#009900\">Ready</font>"), std::string::npos);
  EXPECT_EQ(dashes(page), 5u);
  EXPECT_EQ(page.find("test_bbu()\""), std::string::npos);

  BbuSnapshot full = noPack;
  full.batteryPresent = 1;
  full.capacityHours = 72;
  full.voltageState = 0;
  full.temperatureState = 3;
  // With the pack present every row has a value, the capacity reads 72 hours and the test link
  // appears.
  page = battery(6, full);
  EXPECT_EQ(dashes(page), 0u);
  EXPECT_NE(page.find(">72 hours</td>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"javascript:test_bbu()\">"), std::string::npos);

  // Family 3 gets the not-supported text even with a full snapshot.
  EXPECT_NE(battery(3, full).find("Battery Backup is not supported on this controller model"), std::string::npos);
}

}  // namespace
