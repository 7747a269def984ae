// The controller details table over built snapshot records (the rows of the
// older series and of the later families), and the memory size and bus texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// Checks the controller text of HtmlPage: the static formatters for memory size and bus flags, the
// details table that writeControllerDetails() writes for an older family (3) and a later one (8),
// and the error line buildPage1_0() shows for a snapshot that carries an error text. The fixture's
// controller() builds one snapshot whose counts differ from each other, so each row can be traced
// to the field it came from. row() rebuilds a whole table row's markup, so a match checks label
// and value together.
TEST(MemorySize, BinaryUnitsTruncated) {
  // Sizes are truncated, not rounded: 1048575 bytes, one short of 1 MB, reads 1023 kB, and
  // 4294967295 reads 3 GB.
  const struct {
    uint32_t bytes;
    const char* text;
  } cases[] = {{1048575, "1023 kB"}, {1048576, "1 MB"}, {536870912, "512 MB"}, {1073741824, "1 GB"},
               {0, "0 kB"},          {4294967295u, "3 GB"}};
  for (const auto& c : cases) {
    char text[32] = {};
    EXPECT_EQ(HtmlPage::formatMemorySize(c.bytes, text, sizeof text), 0);
    EXPECT_STREQ(text, c.text) << c.bytes;
  }
  // A null buffer of size 0 returns 1 where every case above returns 0.
  EXPECT_EQ(HtmlPage::formatMemorySize(1, nullptr, 0), 1);
}

// The cases show the PCIe bits are checked first: bits 9, 14 and 3 give PCIe with 16 lanes
// although bit 3 alone gives PCI 32 bits; bits 8 and 9 keep the speed but give no width; bit 2
// alone returns 0 with every text Unknown.
TEST(BusInfo, FirstMatchingGroupDecides) {
  const struct {
    uint32_t flags;
    const char* protocol;
    const char* width;
    const char* speed;
  } cases[] = {
      {(1u << 8) | (1u << 12), "PCIe", "4 lanes", "2.5 Gbps/lane"},
      {(1u << 8) | (1u << 9), "PCIe", "Unknown", "2.5 Gbps/lane"},
      {(1u << 9) | (1u << 14) | (1u << 3), "PCIe", "16 lanes", "5.0 Gbps/lane"},
      {(1u << 4) | (1u << 2), "PCI", "64 bits", "66 MHz"},
      {(1u << 3), "PCI", "32 bits", "33 MHz"},
      {(1u << 7), "PCIX", "32 bits", "133 MHz"},
      {(1u << 6) | (1u << 2), "PCIX", "64 bits", "100 MHz"},
      {(1u << 2), "Unknown", "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    char protocol[32] = {}, width[32] = {}, speed[32] = {};
    EXPECT_EQ(HtmlPage::formatBusInfo(c.flags, protocol, width, speed, sizeof protocol), 0) << c.flags;
    EXPECT_STREQ(protocol, c.protocol) << c.flags;
    EXPECT_STREQ(width, c.width) << c.flags;
    EXPECT_STREQ(speed, c.speed) << c.flags;
  }
  // Pre-filled with x so the check shows that flags 0 returns 1 without writing the outputs.
  char protocol[32] = "x", width[32] = "x", speed[32] = "x";
  EXPECT_EQ(HtmlPage::formatBusInfo(0, protocol, width, speed, sizeof protocol), 1);
  EXPECT_STREQ(protocol, "x");
}

class ControllerDetails : public ::testing::Test {
protected:
  // A controller with three units (one of them a disk) and four ports, two
  // of them holding a drive.
  ControllerSnapshot controller(int32_t family) {
    // Units of types 5, 12 and 13 and a status set on drives 0 and 2 of four; the older table
    // counts 2 units and 2 drives from these.
    ControllerSnapshot c;
    c.listIndex = 1;
    c.number = 5;
    c.family = family;
    std::strcpy(c.model, "KX-8024");
    std::strcpy(c.monitorVersion, "BL 2.01");
    // 268435456 bytes reads 256 MB, and bus bits 8 and 13 read PCIe, 8 lanes, 2.5 Gbps/lane on the
    // later table.
    c.memorySize = 268435456;
    c.busInfo = (1u << 8) | (1u << 13);
    c.unitList.count = 3;
    c.units = std::make_unique<UnitSnapshot[]>(3);
    c.units[0].type = 5;
    c.units[1].type = 12;
    c.units[2].type = 13;
    c.portList.count = 4;
    c.drives = std::make_unique<DriveSnapshot[]>(4);
    c.drives[0].status = 0x81;
    c.drives[2].status = 0xFF;
    c.phyList.count = 8;
    c.connectionCount = 2;
    c.portCount = 24;
    c.drivePortCount = 24;
    c.activeDriveCount = 3;
    c.activeUnits = 2;
    c.maxActiveUnits = 16;
    return c;
  }
  std::string details(const ControllerSnapshot& c) {
    HtmlPage page(&settings, &catalogue);
    EXPECT_EQ(page.writeControllerDetails(c), 0);
    return page.text().c_str();
  }
  // Matches the exact markup, newline included, so a value under the wrong label fails.
  static std::string row(const std::string& label, const std::string& value) {
    return "<tr><td width=\"160\" class=\"tabledata\">&nbsp;&nbsp;<b>" + label +
           "</b></td><td width=\"300\" class=\"tabledata\">" + value + "</td></tr>\n";
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
};

TEST_F(ControllerDetails, OlderSeriesShowsMonitorAndPlainCountsWithoutBusRows) {
  const std::string page = details(controller(3));
  EXPECT_NE(page.find("<td colspan=\"2\" class=\"tabletitle14\">Controller Details (Controller ID 5)</td>"),
            std::string::npos);
  EXPECT_NE(page.find(row("Monitor", "BL 2.01")), std::string::npos);
  EXPECT_NE(page.find(row("Available Memory", "256 MB")), std::string::npos);
  EXPECT_NE(page.find(row("# of Ports", "4")), std::string::npos);
  EXPECT_NE(page.find(row("# of Drives", "2")), std::string::npos);
  EXPECT_NE(page.find(row("# of Units", "2")), std::string::npos) << "the disk is not counted";
  EXPECT_EQ(page.find("Bus Type"), std::string::npos);
  EXPECT_EQ(page.find("Connections"), std::string::npos);
  // " of 32" appears only in the later family's limit rows.
  EXPECT_EQ(page.find(" of 32"), std::string::npos);
  EXPECT_NE(page.find(row("Error Log", "<a href=\"javascript:download_log(1)\"><font color=\"#0000FF\"><u><b>"
                                       "[Download Error Log]</b></u></font></a>")),
            std::string::npos);
}

TEST_F(ControllerDetails, LaterFamilyShowsBootLoaderBusRowsAndLimits) {
  const std::string page = details(controller(8));
  EXPECT_NE(page.find(row("Boot Loader", "BL 2.01")), std::string::npos);
  EXPECT_NE(page.find(row("Bus Type", "PCIe") + row("Bus Width", "8 lanes") + row("Bus Speed", "2.5 Gbps/lane")),
            std::string::npos);
  EXPECT_NE(page.find(row("Controller Phys", "8")), std::string::npos);
  // Connections and Drives pair a count with portCount and drivePortCount (2 of 24); the limit of
  // 32 in the Units, Active Drives and Max Drives per Unit rows is not taken from the snapshot.
  EXPECT_NE(page.find(row("Connections", "2 of 24")), std::string::npos);
  EXPECT_NE(page.find(row("Drives", "2 of 24")), std::string::npos);
  EXPECT_NE(page.find(row("Units", "2 of 32")), std::string::npos);
  EXPECT_NE(page.find(row("Active Drives", "3 of 32")), std::string::npos);
  EXPECT_NE(page.find(row("Active Units", "2 of 16")), std::string::npos);
  EXPECT_NE(page.find(row("Max Drives per Unit", "32")), std::string::npos);
  EXPECT_EQ(page.find("# of Ports"), std::string::npos);
}

TEST_F(ControllerDetails, UnreadableControllerShowsItsErrorTextAndNoTable) {
  std::vector<ControllerSnapshot> snapshots(1);
  snapshots[0].number = 6;
  std::strcpy(snapshots[0].errorText, "Controller not answering");
  ObjectIdList16 list{};
  list.count = 1;
  // The list names controller 6, the same number the snapshot carries, and only its number and
  // error text are set.
  kv_make_controller_id(6, &list.ids[0]);
  HtmlPage page(&settings, &catalogue);
  ASSERT_EQ(page.buildPage1_0(0, -2, &list, snapshots.data()), 0);
  const std::string body = page.text().c_str();
  EXPECT_NE(body.find("<b><font color=\"#FF0000\">Controller ID 6  Controller not answering</font></b>"),
            std::string::npos);
  EXPECT_EQ(body.find("Controller Details ("), std::string::npos);
  // The page scripts are still written when the table is left out.
  EXPECT_NE(body.find("function download_log(controller) {"), std::string::npos);
  EXPECT_NE(body.find("function goto_physummary(phy) {"), std::string::npos);
}

}  // namespace
