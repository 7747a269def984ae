// The summary page over a small simulated machine (one newer-family
// controller): its row of versions, the controller status derived from the
// collected units, and the page of a machine without controllers.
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

// The serial joins "DRV" to the port, so each of the six drives differs.
Json drive(int port) {
  return Json{{"port", port},  {"model", "KX-D1000"}, {"serial", "DRV" + std::to_string(port)}, {"firmware", "D100"},
              {"capacity", 976773168}, {"status", 129}, {"flags", 1}};
}

// Builds a RAID 5 unit over three consecutive ports starting at first. The status and member come
// from the caller, and the member defaults to 255.
Json raid5(int number, int first, int status, int member = 255) {
  return Json{{"number", number}, {"type", 5},       {"stripe", 7},   {"drives", {first, first + 1, first + 2}},
              {"status", status}, {"member", member}, {"progress", 0}, {"name", ""}};
}

// Keeps only "nessa" (family 4) with six drives and the given units; or no controller.
std::function<void(Json&)> machine(bool withController, Json units) {
  // Units is captured by value because the lambda runs later, when the lab builds its scenario.
  // With withController false, no controller passes the test, and the list ends empty.
  return [withController, units](Json& scenario) {
    Json kept = Json::array();
    for (Json& c : scenario["controllers"]) {
      if (!withController || c.value("name", "") != "nessa") continue;
      c["drives"] = Json::array({drive(0), drive(1), drive(2), drive(3), drive(4), drive(5)});
      c["units"] = units;
      kept.push_back(c);
    }
    scenario["controllers"] = kept;
  };
}

class SummaryPage : public kvtest::NewerLab {
protected:
  // The scenario filter goes to the lab's constructor, before the fixture's own members are used.
  explicit SummaryPage(bool withController = true, Json units = Json::array())
      : NewerLab(machine(withController, std::move(units))) {
    // The file is written before load() so that load reads it. With Refresh 5, the summary page's
    // expected TimeOut of 300000 equals 5 × 60 × 1000.
    dir.write("zorim2.conf", "CommandLog 0\nRefresh 5\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  std::string summary() { return serve(&PageController::handlePage0, "/page0.html"); }
  // The handler is chosen through a member pointer, so one helper serves every page. The page is
  // served at level 1, and the handler must return 0.
  std::string serve(int (PageController::*handler)(HtmlPage&, const char*), const char* url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(1);
    EXPECT_EQ((controller.get()->*handler)(page, url), 0);
    const auto* p = static_cast<const char*>(page.getBody());
    // The body is copied by getBodyLength rather than read up to a NUL. A null body gives an empty
    // string.
    return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(page.getBodyLength()));
  }
  // Builds the exact status cell the summary writes, from a colour and a word.
  static std::string statusCell(const char* colour, const char* word) {
    return std::string("<td width=\"100\" class=\"tabledata\"><b><font color=\"") + colour + "\">" + word +
           "</font></b></td>";
  }

  // The dir member is declared before settings because settings is initialised from dir.file, and
  // members are built in declaration order.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

// The lab's "vantor" alone, with its units and its enclosure's drive slots.
class EnclosedUnits : public kvtest::NewerLab {
protected:
  EnclosedUnits()
      : NewerLab([](Json& scenario) {
          Json kept = Json::array();
          for (Json& c : scenario["controllers"])
            if (c.value("name", "") == "vantor") kept.push_back(c);
          scenario["controllers"] = kept;
        }) {
    dir.write("zorim2.conf", "CommandLog 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }
  std::string blink(const char* url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(1);
    EXPECT_EQ(controller->handlePage1_1(page, url), 0);
    // Returns page.text() rather than the body that serve reads.
    return page.text().c_str();
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

TEST_F(EnclosedUnits, UnitIdentifyTurnsTheLedsOnAndOff) {
  EXPECT_NE(blink("/page1_1.html?BlinkUnit=0&On=1&c=0").find("Blinking LED for unit 0"), std::string::npos);
  EXPECT_NE(blink("/page1_1.html?BlinkUnit=0&On=0&c=0").find("Stopped blinking LED for unit 0"), std::string::npos);
}

class SummaryWithoutControllers : public SummaryPage {
protected:
  SummaryWithoutControllers() : SummaryPage(false) {}
};

// Neither unit exists on the machine: both requests fail.
TEST_F(SummaryPage, UnitIdentifyRequestAnswersWithAMessagePageBackToTheUnitPage) {
  const std::string on = serve(&PageController::handlePage1_1, "/page1_1.html?BlinkUnit=2&On=1&c=0");
  EXPECT_NE(on.find("Failed to start blinking LED for unit 2"), std::string::npos) << on;
  EXPECT_NE(on.find("/page1_1.html"), std::string::npos);
  // The unit "40x" is read as 40, as the expected message shows, even though there is no c
  // parameter.
  const std::string off = serve(&PageController::handlePage1_1, "/page1_1.html?BlinkUnit=40x&On=0");
  EXPECT_NE(off.find("Failed to stop blinking LED for unit 40"), std::string::npos) << off;
}

TEST_F(SummaryWithoutControllers, OneRedRowSaysNoControllers) {
  const std::string page = summary();
  EXPECT_NE(page.find("<tr><td colspan=\"6\"><b><font color=\"#FF0000\">NO CONTROLLERS</font></b></td></tr>"),
            std::string::npos);
  // With no controllers, the page has no link to any controller.
  EXPECT_EQ(page.find("javascript:goto_controller("), std::string::npos);
}

class DegradedUnitMachine : public SummaryPage {
protected:
  // A single RAID 5 unit over ports 0 to 2, with status 239 and member 1, is what the pages below
  // show as ERROR and DEGRADED.
  DegradedUnitMachine() : SummaryPage(true, Json::array({raid5(0, 0, 239, 1)})) {}
};

TEST_F(DegradedUnitMachine, ControllerRowShowsItsVersionsAndTheDegradedUnitAsError) {
  const std::string page = summary();
  EXPECT_NE(page.find("<td colspan=\"6\" class=\"tabletitle14\"><b>Controller Summary</b></td>"), std::string::npos);
  EXPECT_NE(page.find("<td width=\"60\" class=\"tableheadercenter\">ID</td>"), std::string::npos);
  // The link uses the controller's list index 0, while the blue cell shows its ID 2.
  EXPECT_NE(page.find("javascript:goto_controller(0)"), std::string::npos);
  EXPECT_NE(page.find("<font color=\"#0000FF\"><u><b>2</b></u></font>"), std::string::npos);
  EXPECT_NE(page.find("<td width=\"125\" class=\"tabledata\">KX-4008</td>"), std::string::npos);
  EXPECT_NE(page.find("<td width=\"135\" class=\"tabledata\">N4008B0002345</td>"), std::string::npos);
  EXPECT_NE(page.find("<td width=\"125\" class=\"tabledata\">FW 4.06.00.004</td>"), std::string::npos);
  EXPECT_NE(page.find(statusCell("#FF0000", "ERROR")), std::string::npos);
  EXPECT_NE(page.find("function goto_controller(i) {"), std::string::npos);
  EXPECT_NE(page.find("\"/page1_1.html?c=\" + encodeURIComponent(parent.cur_controller) + \"&u=-2\""),
            std::string::npos);
  EXPECT_NE(page.find("var TimeOut = 300000"), std::string::npos);
}

TEST_F(DegradedUnitMachine, UnitPageForAnAbsentUnitOfAnUnlistedControllerShowsTheFirstControllersUnits) {
  // Controller 5 is not listed and unit 3 does not exist, yet the page falls back to the first
  // controller (ID 2) and lists its unit 0.
  const std::string page = serve(&PageController::handlePage1_1, "/page1_1.html?c=5&u=3");
  EXPECT_NE(page.find("Unit Information (Controller ID 2)</td></tr>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"javascript:goto_unit(0)\">"), std::string::npos);
  EXPECT_NE(page.find("<td width=\"150\" class=\"tabledata\">RAID 5</td>"), std::string::npos);
  EXPECT_NE(page.find("<b><font color=\"#FF0000\">DEGRADED</font></b>"), std::string::npos);
  EXPECT_NE(page.find("function blink_unit(unit, on) {"), std::string::npos);
}

}  // namespace
