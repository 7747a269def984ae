// The drive and phy tables from snapshots: the columns of each family, empty
// ports, the unit column, the highlighted row, the SAS address and the
// link-limit selector.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// Builds a unit ObjectId that sets only the controller and the unit number. The other three
// arguments are passed as 0xFF, as every test here expects.
ObjectId unitId(uint8_t controller, uint8_t unit) {
  ObjectId id{};
  kv_make_unit_id(controller, 0xFF, unit, 0xFF, 0xFF, &id);
  return id;
}

// Each table() call refills the shared snapshot `c`. Arrays and counts from an earlier call are
// therefore replaced, so one test can render several families in turn.
class DriveTable : public ::testing::Test {
protected:
  // The page builders get a one-entry controller list. That matches listIndex 0, which table()
  // sets on the snapshot.
  DriveTable() { list.count = 1; }

  // Three ports: a drive in unit 3, an empty port (drive removed), a drive
  // that is a unit of its own (type 12, unit 5).
  std::string table(int32_t family, int32_t highlight = -1) {
    c.family = family;
    c.number = 2;
    c.listIndex = 0;
    c.portList.count = 3;
    // The drive array is sized by hand to match portList.count (3). Ports 0-2 are the only rows
    // the builder can emit.
    c.drives = std::make_unique<DriveSnapshot[]>(3);
    for (uint8_t p = 0; p < 3; ++p) {
      c.drives[p].port = p;
      c.drives[p].status = 255;
      std::strcpy(c.drives[p].model, "DISK");
      std::strcpy(c.drives[p].serial, "S1");
    }
    // Drive 0 points at unit 3, which is not in the unit list. Drive 2 points at unit 5, listed
    // with type 12. The tests expect a goto_unit link for 3 and none for 5.
    c.drives[0].unitId = unitId(2, 3);
    // Port 1's status 2 is the empty port. EmptyPortsUnitsAndTheHighlightedRow expects it to
    // render as "DRIVE REMOVED" on family 6 and to have no row on family 8.
    c.drives[1].status = 2;
    c.drives[2].unitId = unitId(2, 5);
    c.unitList.count = 1;
    c.units = std::make_unique<UnitSnapshot[]>(1);
    c.units[0].number = 5;
    c.units[0].type = 12;
    HtmlPage page(&settings, &catalogue);
    page.buildPage1_2(0, highlight, &list, &c);
    // Copies the page text into a std::string. The copy is taken before the HtmlPage goes out of
    // scope at return.
    return page.text().c_str();
  }
  // Counts overlapping matches, because each search restarts one character past the last hit. For
  // example, "aa" in "aaa" counts 2.
  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // The members are constructed in declaration order. The TempDir therefore exists before Settings
  // names a file inside it.
  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  ObjectIdList16 list{};
  ControllerSnapshot c;
};

// Per family, the cases give the title's colspan, the header cell count and whether an Identify
// header appears. Family 4 spans 9 columns but has only 8 header cells.
TEST_F(DriveTable, ColumnsOfEachFamily) {
  const struct {
    int32_t family;
    const char* title;
    std::size_t headers;
    bool identify;
  } cases[] = {{3, "colspan=\"7\"", 7, false}, {4, "colspan=\"9\"", 8, true}, {6, "colspan=\"9\"", 9, true}};
  for (const auto& k : cases) {
    const std::string page = table(k.family);
    EXPECT_NE(page.find(std::string("<td ") + k.title + " class=\"tabletitle14\">Drive Information (Controller ID 2)"),
              std::string::npos)
        << k.family;
    const std::size_t headerRow = page.find("<tr><td width=\"50\" class=\"tableheadercenter\">Port</td>");
    ASSERT_NE(headerRow, std::string::npos) << k.family;
    // Cuts out only the header row, up to its "</tr>", so the "<td " count ignores the data rows.
    const std::string header = page.substr(headerRow, page.find("</tr>", headerRow) - headerRow);
    EXPECT_EQ(count(header, "<td "), k.headers) << k.family;
    EXPECT_EQ(header.find(">Identify<") != std::string::npos, k.identify) << k.family;
  }
}

TEST_F(DriveTable, EmptyPortsUnitsAndTheHighlightedRow) {
  std::string page = table(6, 2);
  // The empty port: its number, the status in the model column, "--" elsewhere
  // and a disabled identify box.
  EXPECT_NE(page.find("<td width=\"70\" class=\"tabledatacenter\">1</td><td width=\"175\" class=\"tabledata\">"
                      "<font color=\"#D8D800\">DRIVE REMOVED</font></td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("name=\"identify1\" disabled onClick=\"blink_drive(1, 1)\""), std::string::npos);
  EXPECT_NE(page.find("javascript:goto_unit(3)"), std::string::npos);
  EXPECT_EQ(page.find("javascript:goto_unit(5)"), std::string::npos);
  // Highlighting port 2 on family 6 colours 9 cells, one per header column. A highlight of 40
  // matches no port and colours nothing.
  EXPECT_EQ(count(page, "style=\"background-color: #FFFF00\""), 9u);
  EXPECT_EQ(count(table(6, 40), "#FFFF00"), 0u);
  // A family-8 controller shows no row for an empty port.
  page = table(8);
  EXPECT_EQ(page.find("DRIVE REMOVED"), std::string::npos);
  EXPECT_NE(page.find("class=\"tableheadercenter\">VPort</td>"), std::string::npos);
}

TEST_F(DriveTable, PhyAddressesLinksAndLimits) {
  c.family = 8;
  c.number = 4;
  c.phyList.count = 2;
  c.phys = std::make_unique<PhySnapshot[]>(2);
  c.phys[0].number = 0;
  // The eight SAS address bytes are printed as 16 uppercase hex digits in byte order: 50 0A 00 01
  // 02 03 04 0F gives "500A00010203040F".
  const uint8_t address[8] = {0x50, 0x0A, 0, 1, 2, 3, 4, 0x0F};
  std::memcpy(c.phys[0].sasAddress, address, 8);
  c.phys[0].deviceType = 1;
  c.phys[0].attachedPort = 6;
  c.phys[0].linkSpeed = 2;
  c.phys[0].linkLimit = 2;
  c.phys[1].number = 1;
  c.phys[1].deviceType = 3;
  c.phys[1].linkLimit = 9;
  HtmlPage page(&settings, &catalogue);
  // The second argument, 1, highlights phy 1's row.
  page.buildPage1_0_1(0, 1, &list, &c);
  const std::string text = page.text().c_str();
  EXPECT_NE(text.find(">500A00010203040F</td>"), std::string::npos) << text;
  EXPECT_NE(text.find("> 3.0 Gbps</td>"), std::string::npos);
  EXPECT_NE(text.find("<option value=\"2\" selected>3.0 Gbps</option>"), std::string::npos);
  EXPECT_EQ(count(text, " selected>"), 1u);  // limit 9 selects nothing
  EXPECT_NE(text.find("javascript:goto_drivesummary(6)\"><font color=\"#0000FF\"><u><b>VPort 6</b>"), std::string::npos);
  EXPECT_NE(text.find(">Enclosure</td>"), std::string::npos);
  EXPECT_NE(text.find("style=\"background-color: #FFFF00\">--</td>"), std::string::npos);  // phy 1: no address

  // With the phy count at 0, the table shows "NO PHYS" instead of rows, and no highlight is asked
  // for.
  c.phyList.count = 0;
  HtmlPage none(&settings, &catalogue);
  none.buildPage1_0_1(0, -1, &list, &c);
  EXPECT_NE(std::string(none.text().c_str()).find("NO PHYS"), std::string::npos);
}

}  // namespace
