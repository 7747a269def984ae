// The enclosure pages over the simulated lab: the summary and details pages
// of the SES enclosure (family 8) and the SAF-TE enclosure (family 6), the
// element actions with their messages, and the diagnostic log download.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dispatch/page_controller.h"
#include "enclosure_lab.h"
#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using namespace enclosuretest;

// Fan 0 OK without a speed reading, fan 1 off at 12960 rpm; sensor 0 at 23
// degrees, sensor 1 not installed; supply 0 OK, supply 1 off; slots 0 and 2
// hold a device.
const SesStates kStates = {
    {kSesFan, {"01000000", "01051013"}},
    {kSesSensor, {"01002b00", "05000000"}},
    {kSesSupply, {"01000000", "01000010"}},
    {kSesSlot, {"01000000", "00000000", "01000000", "00000400"}},
};

// Each page collects every listed controller: the machines keep only the
// controllers a test needs.
class EnclosurePages : public EnclosureLab {
protected:
  // The configuration is written before settings.load(), and the PageController is created after
  // it. Each name's list index is stored as a string for the URLs; a controller left out of the
  // machine keeps an empty string.
  explicit EnclosurePages(std::vector<std::string> names = {"yelva"}) : EnclosureLab(kStates, std::move(names)) {
    dir.write("zorim2.conf", "CommandLog 0\nRefresh 0\n");
    settings.load();
    controller = std::make_unique<PageController>(&settings, &catalogue);
    ObjectIdList16 list;
    std::memset(&list, 0, sizeof list);
    EXPECT_EQ(kv_get_controller_list(&list), 0);
    for (uint32_t i = 0; i < list.count; ++i) {
      if (list.ids[i].bytes[1] == kvtest::kYelvaSlot) yelva = std::to_string(i);
      if (list.ids[i].bytes[1] == kvtest::kVantorSlot) vantor = std::to_string(i);
      if (list.ids[i].bytes[1] == kvtest::kNessaSlot) nessa = std::to_string(i);
    }
  }

  // What a handler produced: its return code, the page's content type, and the body bytes.
  struct Answer {
    int result;
    int32_t type;
    std::string body;
  };
  // Routes by URL prefix, since rfind(prefix, 0) == 0 is a starts-with test. Any other URL goes to
  // the diagnostic log handler. The user level is given to both the page and the page handlers.
  Answer serve(const std::string& url, int32_t level = 1) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    Answer a;
    if (url.rfind("/page3_2.html", 0) == 0)
      a.result = controller->handlePage3_2(page, url.c_str(), level);
    else if (url.rfind("/page3_3.html", 0) == 0)
      a.result = controller->handlePage3_3(page, url.c_str(), level);
    else
      a.result = controller->handleEnclDiaglog(page, url.c_str());
    a.type = page.getContentType();
    const auto* p = static_cast<const char*>(page.getBody());
    // A null body becomes an empty string. Otherwise the body is copied by its length, so a
    // download with embedded bytes stays whole.
    a.body = p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(page.getBodyLength()));
    return a;
  }
  std::string page(const std::string& url) {
    const Answer a = serve(url);
    EXPECT_EQ(a.result, 0) << url;
    return a.body;
  }
  // The message that a message page shows (between the menu frame's style
  // and its end), as the script string holds it.
  static std::string shownMessage(const std::string& body) {
    const std::string start = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
    const std::size_t at = body.find(start);
    if (at == std::string::npos) return {};
    const std::size_t from = at + start.size();
    return body.substr(from, body.find("<\\/font>", from) - from);
  }
  // Reads yelva's fan speed straight from the API, so a test can check what an action changed. The
  // code starts at 0xFF.
  static uint8_t fanSpeed(uint8_t fan) {
    ObjectId id;
    EXPECT_EQ(kv_make_fan_id(firstEnclosure(kvtest::kYelvaSlot), fan, &id), 0);
    uint8_t code = 0xFF;
    EXPECT_EQ(kv_get_fan_speed(id, &code), 0);
    return code;
  }
  // Reads a slot's identify state from yelva's first enclosure, the same way fanSpeed reads a fan.
  static uint8_t slotIdentify(uint8_t slot) {
    ObjectId id;
    EXPECT_EQ(kv_make_slot_id(firstEnclosure(kvtest::kYelvaSlot), slot, &id), 0);
    uint8_t on = 0xFF;
    EXPECT_EQ(kv_get_slot_identify(id, &on), 0);
    return on;
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
  std::string yelva, vantor, nessa;
};

class SaftePages : public EnclosurePages {
protected:
  SaftePages() : EnclosurePages({"vantor"}) {}
};

class PagesWithoutEnclosures : public EnclosurePages {
protected:
  PagesWithoutEnclosures() : EnclosurePages({"nessa"}) {}
};

// Builds the exact markup of one table cell, so a test can match a whole row byte for byte.
std::string cellOf(const char* width, const char* cls, const std::string& content) {
  return std::string("<td width=\"") + width + "\" class=\"" + cls + "\">" + content + "</td>";
}

// The summary row holds the vendor and model with their trailing spaces, then the counts: 4 slots,
// then 2 for each of the other four columns.
TEST_F(EnclosurePages, SummaryListsTheEnclosureWithItsCountsAndThePowerSupplyColumn) {
  const std::string ses = page("/page3_2.html?c=" + yelva);
  EXPECT_NE(ses.find("Enclosure Summary"), std::string::npos);
  EXPECT_NE(ses.find("function goto_enclosure(e_index, slot)"), std::string::npos);
  EXPECT_NE(ses.find("<a href=\"javascript:goto_enclosure(0, -1)\"><font color=\"#0000FF\"><u><b>0</b></u></font></a>"),
            std::string::npos);
  EXPECT_NE(ses.find(cellOf("100", "tabledata", "SIMENC  ") + cellOf("120", "tabledata", "SIM-SES-12      ") +
                     cellOf("60", "tabledata", "4") + cellOf("60", "tabledata", "2") + cellOf("60", "tabledata", "2") +
                     cellOf("60", "tabledata", "2") + cellOf("60", "tabledata", "2") + "</tr>"),
            std::string::npos);
  EXPECT_NE(ses.find(">Power Supply</td>"), std::string::npos);
}

// Vantor's summary shows its 8 slots and has no Power Supply column.
TEST_F(SaftePages, SummaryOfAFamilySixControllerHasNoPowerSupplyColumn) {
  const std::string safte = page("/page3_2.html?c=" + vantor);
  EXPECT_EQ(safte.find(">Power Supply</td>"), std::string::npos);
  EXPECT_NE(safte.find(cellOf("60", "tabledata", "8")), std::string::npos);
}

// With no enclosures, the summary shows one "NO ENCLOSURES" cell spanning 6 columns but keeps the
// header, Temp Sensor included.
TEST_F(PagesWithoutEnclosures, ControllerWithoutEnclosuresShowsNoEnclosuresOnBothPages) {
  const std::string none = page("/page3_2.html?c=" + nessa);
  EXPECT_NE(none.find("<td colspan=\"6\" class=\"tabledata\"><b><font color=\"#FF0000\">NO ENCLOSURES</font></b>"),
            std::string::npos);
  EXPECT_NE(none.find(">Temp Sensor</td>"), std::string::npos);
  // The details page of a controller without enclosures is the summary.
  EXPECT_NE(page("/page3_3.html?c=" + nessa + "&e=0").find("NO ENCLOSURES"), std::string::npos);
}

TEST_F(EnclosurePages, DetailsOfAnSesEnclosureShowEveryTableAndHighlightTheSelectedSlot) {
  // With slot=2, slot 2's row is highlighted.
  const std::string p = page("/page3_3.html?e=0&c=" + yelva + "&slot=2");
  for (const char* piece : {"Enclosure ID 0", "&nbsp;&nbsp;<b>Vendor</b>", "SIM-SES-12      ",
                            "javascript:download_encl_diag_text(0, " /* controller index follows */,
                            "function blink_ps_slot(e_index, index, on)", "Power Supply Summary", ">VPort</td>",
                            // fan 0 without a speed reading, fan 1 off with an empty status cell
                            "<td width=\"60\" class=\"tabledatacenter\">N/A</td>",
                            "<td width=\"50\" class=\"tabledatacenter\">1</td><td width=\"150\" class=\"tabledata\"></td>",
                            "<td width=\"120\" class=\"tabledatacenter\">Third Lowest</td>",
                            "<td width=\"60\" class=\"tabledatacenter\">12960</td>",
                            // sensor 1 not installed, sensor 0 at 23 degrees
                            "<td width=\"120\" class=\"tabledata\">--</td>",
                            "<td width=\"120\" class=\"tabledata\">23&#176;C ( 73&#176;F) </td>",
                            // supply 1 off, in brown
                            "<font style=\"color: brown; font-weight: bold;\">OFF</font>",
                            "onClick=\"blink_slot(0, 1, 1)\""}) {
    EXPECT_NE(p.find(piece), std::string::npos) << piece;
  }
  // Slot 2 (the third row) is highlighted in each of its four cells; its drive is on port 1.
  const std::string highlight = " style=\"background-color: #FFFF00;\"";
  std::size_t cells = 0;
  for (std::size_t at = p.find(highlight); at != std::string::npos; at = p.find(highlight, at + 1)) ++cells;
  // Exactly four cells are highlighted: the full row of slot 2.
  EXPECT_EQ(cells, 4u);
  EXPECT_NE(p.find("<td width=\"50\" class=\"tabledatacenter\"" + highlight + ">2</td>"), std::string::npos);
  // The highlighted slot's drive links to the drive summary of port 1.
  EXPECT_NE(p.find("javascript:goto_drivesummary(1)"), std::string::npos);
}

TEST_F(SaftePages, DetailsOfAFamilySixEnclosureLeaveOutTheWideRowsAndColumns) {
  // Vantor's details page leaves out the vendor and diagnostic rows, the RPM and State columns,
  // the power supply table, the VPort heading and the sensor identify calls. It still has the Port
  // heading, the temp sensor table and a link back to the controller.
  const std::string p = page("/page3_3.html?e=0&c=" + vantor);
  for (const char* absent : {"<b>Vendor</b>", "<b>Diagnostic</b>", ">RPM</td>", ">State</td>", "Power Supply Summary",
                             ">VPort</td>", "blink_ts_slot(0,"}) {
    EXPECT_EQ(p.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(p.find(">Port</td>"), std::string::npos);
  EXPECT_NE(p.find("Temp Sensor Summary"), std::string::npos);
  EXPECT_NE(p.find("javascript:goto_controller("), std::string::npos);
}

// Every action request collects the controllers first, so the cases are few.
TEST_F(EnclosurePages, ActionsChangeTheElementAndAnswerWithAMessageThatReturnsToTheEnclosure) {
  // Every action URL ends with yelva's controller index.
  const std::string c = "&c=" + yelva;
  struct Case {
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      // Only the first action key counts; a fan index beyond the fans selects fan 0.
      {"/page3_3.html?e=0&BlinkSlot=1&On=1&SetFanSpeed=5&f=9" + c, "Changed the Enclosure 0, Fan 0 speed to 5"},
      // An SES fan refuses speed code 0.
      {"/page3_3.html?e=0&SetFanSpeed=0&f=1" + c, "Failed to set the Enclosure 0, Fan 1 speed to 0"},
      // A user (level 1) may switch a power supply off.
      {"/page3_3.html?e=0&SetPowerState=0&ps=1" + c, "Changed the Enclosure 0, Power Supply 1 state to Off"},
      {"/page3_3.html?BlinkSlot=3&On=1&e=0" + c, "Blinking LED for Enclosure 0 Slot 3"},
      // An identify position outside the list sends nothing.
      {"/page3_3.html?BlinkTSSlot=5&On=0&e=0" + c, "Failed to stop blinking LED for Enclosure 0 Temperature Sensor 5"},
  };
  for (const Case& k : cases) {
    const Answer a = serve(k.url, 1);
    EXPECT_EQ(a.result, 0) << k.url;
    EXPECT_EQ(shownMessage(a.body), script_string(html_text(k.message))) << k.url;
    // Each message page, success or failure, sends the browser back to enclosure 0 of the
    // controller the parent frame has selected.
    EXPECT_NE(a.body.find("var url = \"/page3_3.html?e=0&c=\" + encodeURIComponent(parent.cur_controller);"),
              std::string::npos)
        << k.url;
  }
  // The API state confirms the cases. Fan 0 runs at 5. Slot 1 stays off because the first case's
  // BlinkSlot was ignored. Slot 3 blinks, and supply 1 is off.
  EXPECT_EQ(fanSpeed(0), 5);
  EXPECT_EQ(slotIdentify(1), 0);
  EXPECT_EQ(slotIdentify(3), 1);
  ObjectId supply;
  ASSERT_EQ(kv_make_power_supply_id(firstEnclosure(kvtest::kYelvaSlot), 1, &supply), 0);
  int32_t off = 0;
  ASSERT_EQ(kv_is_power_supply_off(supply, &off), 0);
  EXPECT_EQ(off, 1);
}

TEST_F(EnclosurePages, DiagnosticLogHoldsTheHeaderAndTheEnclosuresHelpText) {
  // Enclosure 9 is beyond yelva's list, so the log is that of enclosure 0. The download has the
  // binary content type.
  const Answer a = serve("/encl_diaglog_c" + yelva + "e9.dat");  // an enclosure beyond the list: enclosure 0
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.type, kContentBinary);
  const std::string& log = a.body;
  // The log must start with the product version line, followed by the API version line.
  EXPECT_EQ(log.rfind("### Zorim Version:       2.08.00.008\r\n### API Version:         ", 0), 0u);
  for (const char* line : {"### Enclosure Number:    0\r\n", "### Enclosure Vendor:    SIMENC  \r\n",
                           "### Enclosure Model:     SIM-SES-12      \r\n", "### Enclosure Revision:  0102\r\n",
                           "### Slots:               4\r\n", "### Drives:              2\r\n",
                           "### Fans:                2\r\n", "### Temperature Sensors: 2\r\n",
                           "### Power Supplies:      2\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The log ends with the power supply count, a blank line, and the enclosure's help text between
  // the BEGIN and END marker lines.
  const std::string tail =
      "### Power Supplies:      2\r\n\r\n### BEGIN Enclosure Diagnostic Log\r\nBay 1: front drive cage\r\n"
      "### END Enclosure Diagnostic Log\r\n";
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

// Vantor's log has only an empty line between its markers, and its header counts 8 slots.
TEST_F(SaftePages, DiagnosticLogOfASafteEnclosureHasNothingBetweenItsBeginAndEndLines) {
  const std::string safte = serve("/encl_diaglog_c" + vantor + "e0.dat").body;
  const std::string empty = "### BEGIN Enclosure Diagnostic Log\r\n\r\n### END Enclosure Diagnostic Log\r\n";
  ASSERT_GE(safte.size(), empty.size());
  EXPECT_EQ(safte.substr(safte.size() - empty.size()), empty);
  EXPECT_NE(safte.find("### Slots:               8\r\n"), std::string::npos);
}

// Each of these names answers with an HTML message page instead of a download.
TEST_F(PagesWithoutEnclosures, MalformedOrUnusableDownloadNamesAnswerWithAMessage) {
  struct Case {
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {"/encl_diaglog_c1.dat", "The diagnostic log address names no enclosure"},
      {"/encl_diaglog_c1e.dat", "The diagnostic log address has no enclosure number"},
      {"/encl_diaglog_", "The diagnostic log address names no enclosure"},
      // A controller that is not listed selects controller 0, which has no enclosure.
      {"/encl_diaglog_c" + std::string(40, '9') + "e0.dat", "NO ENCLOSURES"},
      {"/encl_diaglog_c" + nessa + "e0.dat", "NO ENCLOSURES"},
  };
  // The case with 40 nines relies on the unlisted controller falling back to index 0. That is
  // nessa, the only controller here, so the page shows "NO ENCLOSURES".
  ASSERT_EQ(nessa, "0");
  for (const Case& k : cases) {
    const Answer a = serve(k.url);
    EXPECT_EQ(a.result, 0) << k.url;
    EXPECT_EQ(a.type, kContentHtml) << k.url;
    EXPECT_EQ(shownMessage(a.body), script_string(html_text(k.message))) << k.url;
  }
}

}  // namespace
