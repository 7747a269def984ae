// The unit page over built snapshot records: capacity, type and status
// texts, the unit table's columns, identify boxes and migrating units, and
// the subunit boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "pages/status_texts.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// Sectors are counted as 512 bytes, so 2048 make 1.00 MB and 2097152 make 1.00 GB. Hundredths are
// rounded: 2058 is about 1.0049 MB and gives 1.00, while 2059 is about 1.0054 MB and gives 1.01.
// One sector short of 1 GB, 2097151, stays in MB as 1024.00.
TEST(Capacity, BinaryUnitsWithRoundedHundredths) {
  const struct {
    uint64_t sectors;
    const char* text;
  } cases[] = {{0, "0.00 MB"},          {2048, "1.00 MB"},          {2097151, "1024.00 MB"},
               {2097152, "1.00 GB"},    {2147483647, "1024.00 GB"}, {2147483648u, "1.00 TB"},
               {3072, "1.50 MB"},       {2058, "1.00 MB"}, {2059, "1.01 MB"}};
  for (const auto& c : cases) {
    char text[32] = {};
    EXPECT_EQ(format_capacity(c.sectors, text, sizeof text), 0);
    EXPECT_STREQ(text, c.text) << c.sectors;
  }
  // A null buffer of size 0 returns 1 instead of 0.
  EXPECT_EQ(format_capacity(1, nullptr, 0), 1);
}

class UnitPage : public ::testing::Test {
protected:
  std::string typeName(int32_t type) {
    char text[64] = {};
    page.unitTypeName(type, text);
    return text;
  }
  // count starts at -1, so if the call never sets it the loop adds nothing. Each text is paired
  // with the colour at the same index, up to six entries.
  std::vector<std::pair<std::string, std::string>> statuses(const UnitSnapshot& u, int32_t family) {
    char texts[6][64] = {};
    char colours[6][32] = {};
    int32_t count = -1;
    EXPECT_EQ(page.formatUnitStatus(u, family, texts, colours, &count), 0);
    std::vector<std::pair<std::string, std::string>> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(texts[i], colours[i]);
    return out;
  }
  // The controller number is fixed at 2, which is why table titles read "Controller ID 2". The
  // unit count equals the vector size, and the units are moved in.
  static ControllerSnapshot controller(int32_t family, std::vector<UnitSnapshot> units) {
    ControllerSnapshot c;
    c.number = 2;
    c.family = family;
    c.unitList.count = static_cast<uint32_t>(units.size());
    c.units = std::make_unique<UnitSnapshot[]>(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) c.units[i] = std::move(units[i]);
    return c;
  }
  // Status 255 is the code unitStatusText shows as OK, and allOk is set only for it.
  static UnitSnapshot unit(uint8_t number, int32_t type, uint8_t status = 255) {
    UnitSnapshot u;
    u.number = number;
    u.type = type;
    u.status = status;
    u.allOk = status == 255 ? 1 : 0;
    u.mode = 0x07;
    return u;
  }
  std::string written() { return page.text().c_str(); }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  // page is declared last, so settings and catalogue are already built when their addresses are
  // passed.
  HtmlPage page{&settings, &catalogue};
};

// Codes 1 and 2 both name RAID 1, and 12 and 14 both name DISK. The gaps 3, 9 and 16 and the
// negative code all fall to UNKNOWN.
TEST_F(UnitPage, TypeNames) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "RAID 0"}, {1, "RAID 1"},        {2, "RAID 1"}, {5, "RAID 5"},   {6, "RAID 10"},  {7, "RAID 6"},
      {8, "RAID 50"}, {11, "SINGLE DISK"}, {12, "DISK"},  {14, "DISK"},    {13, "SPARE"},   {15, "JBOD"},
      {3, "UNKNOWN"}, {9, "UNKNOWN"},      {16, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(typeName(type), name) << type;
}

// INOPERABLE is the only entry even with degraded and allOk also set. With rebuildActive set,
// family 4 appends "(active)" to the rebuild percent while family 3 does not. For busy, the
// expected entries run in order: initializing with its percent and "(paused)", then OK*, then
// UNKNOWN from statusUnknown.
TEST_F(UnitPage, StatusListHasOneEntryPerState) {
  UnitSnapshot inoperable;
  inoperable.hasInoperable = 1;
  inoperable.hasDegraded = 1;
  inoperable.allOk = 1;
  EXPECT_EQ(statuses(inoperable, 8), (std::vector<std::pair<std::string, std::string>>{{"INOPERABLE", "#FF0000"}}));

  UnitSnapshot repairing;
  repairing.hasDegraded = 1;
  repairing.hasRebuilding = 1;
  repairing.rebuildPercent = 40;
  repairing.rebuildActive = 1;
  EXPECT_EQ(statuses(repairing, 4), (std::vector<std::pair<std::string, std::string>>{
                                        {"DEGRADED", "#FF0000"}, {"REBUILDING 40% (active)", "#D8D800"}}));
  EXPECT_EQ(statuses(repairing, 3), (std::vector<std::pair<std::string, std::string>>{
                                        {"DEGRADED", "#FF0000"}, {"REBUILDING 40%", "#D8D800"}}));

  UnitSnapshot busy;
  busy.hasVerifying = 1;
  busy.hasInitializing = 1;
  busy.taskPercent = 12;
  busy.allOk = 1;
  busy.mode = 0x03;
  busy.statusUnknown = 1;
  EXPECT_EQ(statuses(busy, 6), (std::vector<std::pair<std::string, std::string>>{
                                   {"INITIALIZING 12% (paused)", "#D8D800"}, {"OK*", "#009900"},
                                   {"UNKNOWN", "#FF0000"}}));
}

// Family 3 gives a four-column table with no Identify column. Family 8 gives six columns. There,
// unit 0 without identify gets a disabled box, and unit 1 gets a checked box calling blink_unit(1,
// 0) and a goto_unit(1) link.
TEST_F(UnitPage, OlderSeriesTableHasFourColumnsAndLaterFamiliesSix) {
  std::vector<UnitSnapshot> units;
  units.push_back(unit(0, 5));
  ControllerSnapshot older = controller(3, std::move(units));
  page.writeUnitTable(older);
  EXPECT_NE(written().find("<tr><td colspan=\"4\" class=\"tabletitle14\">Unit Information (Controller ID 2)</td></tr>"),
            std::string::npos);
  EXPECT_EQ(written().find("Identify"), std::string::npos);

  // A second page keeps the family-8 table apart from the first table's text.
  HtmlPage later(&settings, &catalogue);
  std::vector<UnitSnapshot> more;
  more.push_back(unit(0, 5));
  more.push_back(unit(1, 11));
  more[1].identify = 1;
  ControllerSnapshot c = controller(8, std::move(more));
  later.writeUnitTable(c);
  const std::string table = later.text().c_str();
  EXPECT_NE(table.find("<td colspan=\"6\" class=\"tabletitle14\">"), std::string::npos);
  EXPECT_NE(table.find("<td width=\"50\" class=\"tabledatacenter\"><input type=\"checkbox\" disabled></td>"),
            std::string::npos);
  EXPECT_NE(table.find("<input type=\"checkbox\" checked onClick=\"blink_unit(1, 0)\">"), std::string::npos);
  EXPECT_NE(table.find("<a href=\"javascript:goto_unit(1)\"><font color=\"#0000FF\"><u><b>1</b></u></font></a>"),
            std::string::npos);
  EXPECT_NE(table.find("<td width=\"150\" class=\"tabledata\">SINGLE DISK</td>"), std::string::npos);
}

// Even a family-8 table puts NO UNITS in a row spanning four columns when its only unit is type
// 12.
TEST_F(UnitPage, OnlyDisksShowNoUnitsOverFourColumns) {
  std::vector<UnitSnapshot> units;
  units.push_back(unit(0, 12));
  ControllerSnapshot c = controller(8, std::move(units));
  page.writeUnitTable(c);
  EXPECT_NE(written().find("<tr><td colspan=\"4\"><b><font color=\"#FF0000\">NO UNITS</font></b></td></tr>"),
            std::string::npos);
}

// A type-32 unit with subunits of types 2 and 5 shows "RAID 1 > RAID 5" in the table. The details
// page turns the destination into a show_migrate_unit(1) link and adds the migunitdisplay div with
// a show_migrate_unit(0) handler.
TEST_F(UnitPage, MigratingUnitShowsSourceAndDestinationTypes) {
  std::vector<UnitSnapshot> units;
  units.push_back(unit(0, 32, 175));
  UnitSnapshot& m = units[0];
  m.subunitList.count = 2;
  m.subunits = std::make_unique<UnitSnapshot[]>(2);
  m.subunits[0].type = 2;
  m.subunits[1].type = 5;
  ControllerSnapshot c = controller(6, std::move(units));
  page.writeUnitTable(c);
  EXPECT_NE(written().find("<td width=\"150\" class=\"tabledata\">RAID 1 > RAID 5</td>"), std::string::npos);

  HtmlPage details(&settings, &catalogue);
  details.writeUnitDetails(c);
  const std::string text = details.text().c_str();
  EXPECT_NE(text.find("RAID 1 > <a href=\"javascript:show_migrate_unit(1)\"><font color=\"#0000FF\"><u>RAID 5</u>"),
            std::string::npos);
  EXPECT_NE(text.find("<div id=\"migunitdisplay\""), std::string::npos);
  EXPECT_NE(text.find("onClick=\"show_migrate_unit(0)\""), std::string::npos);
}

// Status 223 with percentComplete 37 gives "RBLD 37%" on a leaf box. The two-subunit box with
// taskActive set shows "REBUILDING 50% (active)".
TEST_F(UnitPage, SubunitBoxesShowRebuildProgressAndWrapByTheirSubunitCount) {
  ControllerSnapshot c = controller(6, {});
  UnitSnapshot leaf = unit(0, 12, 223);
  leaf.percentComplete = 37;
  page.writeSubunitTree(1, leaf, c);
  EXPECT_NE(written().find("RBLD 37%"), std::string::npos);

  // Boxes of two subunits stand two per row: the box at position 2 wraps.
  auto pair = [] {
    UnitSnapshot p = unit(0, 2, 223);
    p.percentComplete = 50;
    p.taskActive = 1;
    p.subunitList.count = 2;
    p.subunits = std::make_unique<UnitSnapshot[]>(2);
    p.subunits[0] = unit(0, 12);
    p.subunits[1] = unit(1, 12);
    return p;
  };
  HtmlPage second(&settings, &catalogue), third(&settings, &catalogue);
  second.writeSubunitTree(1, pair(), c);
  third.writeSubunitTree(2, pair(), c);
  EXPECT_EQ(std::string(second.text().c_str()).find("<!-- close row -->"), std::string::npos);
  // A find result of 0 means the output for position 2 begins with the closing cell and row, so
  // the wrap comes before the box.
  EXPECT_EQ(std::string(third.text().c_str()).find("<!-- close cell --></td><!-- close row --></tr>"), 0u);
  EXPECT_NE(std::string(third.text().c_str()).find("REBUILDING 50% (active)"), std::string::npos);
}

}  // namespace

namespace {

// Writer points to any HtmlPage member that takes a code and text and colour buffers. state()
// calls through it and requires a return of 0.
class StateTexts : public ::testing::Test {
protected:
  using Writer = int (HtmlPage::*)(int32_t, char*, char*);
  std::pair<std::string, std::string> state(Writer writer, int32_t code) {
    char text[64] = {};
    char colour[32] = {};
    EXPECT_EQ((page.*writer)(code, text, colour), 0);
    return {text, colour};
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  HtmlPage page{&settings, &catalogue};
};

// Unknown codes are red for unit status but brown for drive, BBU, fan and power supply texts.
TEST_F(StateTexts, WordsAndColoursOfEachState) {
  const struct {
    Writer writer;
    int32_t code;
    const char* text;
    const char* colour;
  } cases[] = {
      {&HtmlPage::unitStatusText, 255, "OK", "#009900"},
      {&HtmlPage::unitStatusText, 0x1BF, "RECOVERING", "#FF0000"},
      {&HtmlPage::unitStatusText, 17, "UNKNOWN", "#FF0000"},
      {&HtmlPage::driveStatusText, 255, "OK", "#009900"},
      {&HtmlPage::driveStatusText, 0, "NOT PRESENT", "#FF0000"},
      {&HtmlPage::driveStatusText, 223, "ORPHAN", "#D8D800"},
      {&HtmlPage::driveStatusText, 0x102, "DRIVE REMOVED", "#D8D800"},
      {&HtmlPage::driveStatusText, 129, "UNKNOWN", "brown"},
      {&HtmlPage::bbuStatusText, 7, "WEAK BATTERY", "#D8D800"},
      {&HtmlPage::bbuStatusText, 10, "UNKNOWN", "brown"},
      {&HtmlPage::bbuLevelText, 3, "TOO LOW", "#FF0000"},
      {&HtmlPage::fanStatusText, 3, "OFF", "brown"},
      {&HtmlPage::fanStatusText, 128, "UNKNOWN", "brown"},
      {&HtmlPage::powerSupplyVoltageText, 2, "UNDER VOLTAGE", "#FF0000"},
      {&HtmlPage::powerSupplyCurrentText, 1, "OVER CURRENT", "#FF0000"},
      {&HtmlPage::powerSupplyCurrentText, 2, "UNKNOWN", "brown"},
  };
  for (const auto& c : cases) {
    const auto [text, colour] = state(c.writer, c.code);
    EXPECT_EQ(text, c.text) << c.code;
    EXPECT_EQ(colour, c.colour) << c.code;
  }
}

// The same buffers are reused across calls, so each check reads only the call just before it. The
// slot texts end with a space, and flags 0x02 and 0x01 leave the colour empty. The last call
// expects 1 when the text buffer is null.
TEST_F(StateTexts, SensorEnclosureAndSlotRules) {
  char text[64] = {};
  char colour[32] = {};
  page.tempSensorStatusText(0, 0x01, text, colour);
  EXPECT_STREQ(text, "UNDER TEMP WARNING");
  page.tempSensorStatusText(2, 0x0F, text, colour);
  EXPECT_STREQ(text, "NOT INSTALLED");
  page.tempSensorStatusText(128, 0, text, colour);
  EXPECT_STREQ(text, "UNKNOWN");
  EXPECT_STREQ(colour, "brown");
  page.enclosureStatusText(7, text, colour);
  EXPECT_STREQ(text, "UNKNOWN");
  EXPECT_STREQ(colour, "#FF0000");
  const struct {
    uint32_t flags;
    const char* text;
    const char* colour;
  } slots[] = {{0x0D, "OK ", "#009900"}, {0x05, "OCCUPIED ", "#D8D800"}, {0x02, "NO DEVICE ", ""}, {0x01, "UNKNOWN ", ""}};
  for (const auto& s : slots) {
    page.slotStatusText(s.flags, text, colour);
    EXPECT_STREQ(text, s.text) << s.flags;
    EXPECT_STREQ(colour, s.colour) << s.flags;
  }
  EXPECT_EQ(page.driveStatusText(255, nullptr, colour), 1);
}

}  // namespace
