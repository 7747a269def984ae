// The SMART window, the help and about page, the downloads and the firmware
// upload's script functions, generated from hand-made snapshots.
#include <gtest/gtest.h>

#include <string>

#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "pages/scripts/js_generator.h"
#include "pages/string_builder.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"
#include "temp_dir.h"

namespace {

// Fixture for the SMART, help and download pages. `dir` is declared before `settings`, so the file
// path exists when `settings` is built. The file itself is written and loaded only in the
// constructor body.
class SmartPage : public ::testing::Test {
protected:
  SmartPage() {
    // OEM 0 is the default for every test. The help-page test rewrites the file with OEM 1 and
    // reloads it to compare the two outputs.
    dir.write("zorim2.conf", "CommandLog 0\nOEM 0\n");
    settings.load();
  }

  // A controller of the family with one drive at port 0.
  ControllerSnapshot controller(int32_t family) {
    ControllerSnapshot c;
    c.family = family;
    c.number = 4;
    // The port list is reset and then given a count of 1, which matches the single element
    // allocated in `drives`. Port 0 is the only index the page may use.
    c.portList = emptyObjectIdList128();
    c.portList.count = 1;
    c.drives = std::make_unique<DriveSnapshot[]>(1);
    DriveSnapshot& d = c.drives[0];
    d.port = 0;
    // snprintf bounds the copy to the fixed array and always terminates it.
    std::snprintf(d.serial, sizeof d.serial, "%s", "SER123");
    std::snprintf(d.firmwareVersion, sizeof d.firmwareVersion, "%s", "FW9");
    d.interface = 1;
    return c;
  }

  std::string build(const ControllerSnapshot& c, const uint8_t* smart) {
    HtmlPage page(&settings, &catalogue);
    // EXPECT rather than ASSERT, so a failed build still returns its text and the caller's checks
    // report what was produced.
    EXPECT_EQ(page.buildSmart("host1", 0, c, smart), 0);
    // The text is copied into a std::string before `page` is destroyed at the end of this scope.
    return page.text().c_str();
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
};

// The row of a label in the details table.
std::string row(const std::string& label, const std::string& value) {
  // Mirrors the page's cell markup exactly. Any change to the row markup makes every `row` lookup
  // fail, not only one value.
  return "<b>&nbsp;&nbsp;" + label + "</b></td><td width=\"330\" class=\"tabledata\">" + value + "</td>";
}

TEST_F(SmartPage, DetailsTableByFamilyAndSmartTableUnlessSas) {
  struct Case {
    int32_t family;
    uint8_t interface;
    bool details;
    bool smart;
    const char* portWord;
  } cases[] = {
      {4, 1, false, true, "Port"},   // older controllers of the newer family: SMART only
      {6, 3, true, true, "Port"},    // up to family 6 every drive has SMART data
      {8, 1, true, true, "VPort"},   // a SATA drive
      {8, 3, true, false, "VPort"},  // SAS drives have no SMART table
      {8, 7, true, false, "VPort"},
  };
  // Zeroed but non-null SMART bytes, so only the family and interface decide whether the SMART
  // table appears.
  uint8_t bytes[512] = {};
  for (const Case& k : cases) {
    ControllerSnapshot c = controller(k.family);
    c.drives[0].interface = k.interface;
    const std::string html = build(c, bytes);
    // Labels a failure with the case, for example "8/3" for a family-8 SAS drive.
    SCOPED_TRACE(std::to_string(k.family) + "/" + std::to_string(k.interface));
    EXPECT_EQ(html.find("Extra Drive Info (Controller ID 4 - " + std::string(k.portWord) + " 0)") != std::string::npos,
              k.details);
    EXPECT_EQ(html.find("S.M.A.R.T. (Controller ID 4 - " + std::string(k.portWord) + " 0)") != std::string::npos,
              k.smart);
    EXPECT_NE(html.find("<title>Kavex Zorim2 - host1</title>"), std::string::npos);
    // The SMART window is expected to contain no script at all.
    EXPECT_EQ(html.find("<script"), std::string::npos);
  }
}

TEST_F(SmartPage, DetailRowsShowNotAvailableValues) {
  ControllerSnapshot c = controller(8);
  DriveSnapshot& d = c.drives[0];
  // First pass: 65535 hours, a temperature of -1, an all-zero WWN and queuing unsupported should
  // each show N/A or No. Queuing Enabled and Link Enabled show N/A even though their own fields
  // are set, because their "supported" fields are 0.
  d.powerOnHours = 65535;
  d.temperatureC = -1;
  d.queuingSupported = 0;
  d.queuingEnabled = 1;
  d.linkSpeedSupported = 0;
  d.linkSpeed = 3;
  std::string html = build(c, nullptr);
  EXPECT_NE(html.find(row("Power On Hour", "N/A")), std::string::npos);
  EXPECT_NE(html.find(row("Temperature", "N/A")), std::string::npos);
  EXPECT_NE(html.find(row("WWN", "N/A")), std::string::npos);
  EXPECT_NE(html.find(row("Queuing Supported", "No")), std::string::npos);
  EXPECT_NE(html.find(row("Queuing Enabled", "N/A")), std::string::npos);
  EXPECT_NE(html.find(row("Link Supported", "N/A")), std::string::npos);
  EXPECT_NE(html.find(row("Link Enabled", "N/A")), std::string::npos);

  // Second pass: real values replace the N/A texts. The WWN is printed as 16 uppercase hex digits
  // in byte order, and Queuing Enabled becomes Yes once queuing is supported.
  d.powerOnHours = 1234;
  d.temperatureC = 40;
  d.temperatureF = 104;
  d.queuingSupported = 1;
  const uint8_t wwn[8] = {0x50, 0x00, 0xC5, 0x00, 0x1a, 0x2b, 0x3c, 0x0d};
  std::memcpy(d.wwn, wwn, sizeof wwn);
  html = build(c, nullptr);
  EXPECT_NE(html.find(row("Power On Hour", "1234")), std::string::npos);
  EXPECT_NE(html.find(row("Temperature", "<b>40</b>&#176;C (<b>104</b>&#176;F)")), std::string::npos);
  EXPECT_NE(html.find(row("WWN", "5000C5001A2B3C0D")), std::string::npos);
  EXPECT_NE(html.find(row("Queuing Enabled", "Yes")), std::string::npos);
}

TEST_F(SmartPage, LinkSpeedTexts) {
  struct Case {
    uint8_t supported;
    const char* text;
  } cases[] = {{1, "1.5 Gbps"}, {2, "3.0 Gbps"}, {3, "1.5 Gbps, 3.0 Gbps"}, {5, "1.5 GbpsN/A"}, {4, "N/A"}};
  for (const Case& k : cases) {
    ControllerSnapshot c = controller(8);
    c.drives[0].linkSpeedSupported = k.supported;
    // The int cast makes the failure message print the number, because a uint8_t would stream as a
    // character.
    EXPECT_NE(build(c, nullptr).find(row("Link Supported", k.text)), std::string::npos) << int(k.supported);
  }
}

TEST_F(SmartPage, SmartBytesFormThirtyTwoLinesOfSixteen) {
  uint8_t bytes[512];
  // Byte i holds i mod 256, so bytes 496..511 are F0..FF.
  for (int i = 0; i < 512; ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::string html = build(controller(4), bytes);
  const std::size_t start = html.find("<font style=\"font-size: 8pt; font-family: monospace;\">");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = html.find("</font>", start);
  const std::string cell = html.substr(start, end - start);
  std::size_t lines = 0;
  // Starting the next search at at+1 counts every "<br>", one per 16-byte line: 512 / 16 = 32.
  for (std::size_t at = cell.find("<br>"); at != std::string::npos; at = cell.find("<br>", at + 1)) ++lines;
  EXPECT_EQ(lines, 32u);
  EXPECT_NE(cell.find(">00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F <br>10 11 "), std::string::npos);
  // The last line is 16 × "XX " (48 characters) plus "<br>" (4), which gives the 52 characters
  // taken from the end.
  EXPECT_EQ(cell.substr(cell.size() - 52), "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF <br>");
}

TEST_F(SmartPage, UnreadSmartDataShowsTheLastError) {
  // Passing no SMART bytes makes the page show the last error in red, naming controller number 4.
  const std::string html = build(controller(4), nullptr);
  EXPECT_NE(html.find("<font color=\"#FF0000\"><b>"), std::string::npos);
  EXPECT_NE(html.find(": Controller ID 4 - Failed to get S.M.A.R.T. data</b></font><br>"), std::string::npos);
}

TEST_F(SmartPage, HelpPageLeavesTheWebSiteOutForOem) {
  HtmlPage page(&settings, &catalogue);
  ASSERT_EQ(page.buildPage5(0), 0);
  std::string html = page.text().c_str();
  EXPECT_NE(html.find("href=\"/help/Zorim_2_OLH-1-01.html\" target=\"_online_help\""), std::string::npos);
  EXPECT_NE(html.find("target=\"_blank\""), std::string::npos);
  EXPECT_NE(html.find("OpenSSL Toolkit"), std::string::npos);

  // Settings are reloaded and a new page is built, so only the OEM flag differs between the two
  // outputs. The `_blank` target disappears, but the online-help link stays.
  dir.write("zorim2.conf", "CommandLog 0\nOEM 1\n");
  settings.load();
  HtmlPage oem(&settings, &catalogue);
  ASSERT_EQ(oem.buildPage5(0), 0);
  html = oem.text().c_str();
  EXPECT_EQ(html.find("target=\"_blank\""), std::string::npos);
  EXPECT_NE(html.find("_online_help"), std::string::npos);
}

TEST_F(SmartPage, DownloadsCarryTheBytesAsBinary) {
  using Sender = int (HtmlPage::*)(const void*, int32_t);
  for (Sender send : {&HtmlPage::sendSmartDat, &HtmlPage::sendEnclDiaglog, &HtmlPage::sendErrorlog}) {
    HtmlPage page(&settings, &catalogue);
    // Embedded NULs check that the body is sent by its given length, not as a C string.
    const char bytes[4] = {'a', '\0', 'b', '\0'};
    EXPECT_EQ((page.*send)(bytes, 4), 0);
    EXPECT_EQ(page.getContentType(), kContentBinary);
    ASSERT_EQ(page.getBodyLength(), 4);
    // Building the string with an explicit length of 4 keeps the NULs in the comparison.
    EXPECT_EQ(std::string(static_cast<const char*>(page.getBody()), 4), std::string(bytes, 4));
  }
}

TEST_F(SmartPage, FirmwareScriptsKeepLineBreaksAndRouteVotes) {
  JsGenerator js(&settings, &catalogue);
  StringBuilder out;
  js.submit_fwcheck(out);
  js.submit_upgrade(out);
  const std::string script = out.c_str();
  // The warning's numbered points start on new lines in the confirm box.
  EXPECT_NE(script.find("you:\\n 1) Back up your data.\\n 2) Make sure"), std::string::npos);
  // A doubled backslash would put a literal backslash-n in the script instead of a line break.
  EXPECT_EQ(script.find("\\\\n"), std::string::npos);
  EXPECT_NE(script.find("document.forms['fwcheck'].submit();"), std::string::npos);
  // Only votes 2, 3, 5 and 7 reach the update; everything else cancels.
  EXPECT_NE(script.find("if (vote == 2 || vote == 3 || vote == 7 || vote == 5) {"), std::string::npos);
  EXPECT_NE(
      script.find("document.location.replace(\"/fwupdate.html?c=\" + encodeURIComponent(parent.cur_controller));"),
      std::string::npos);
}

}  // namespace
