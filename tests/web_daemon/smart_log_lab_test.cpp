// The SMART window and download and the controller log download over the
// simulated lab.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "newer_lab.h"
#include "pages/html_page.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using kvsim::Json;

// The size of each log block in the lab. The expected download sizes and offsets below are
// computed from it.
constexpr std::size_t kLogBlock = 32768;

// The lab's older-series controller (family 3) and "nessa" (family 4), in
// this order.
void twoControllers(Json& scenario) {
  Json kept = Json::array();
  for (const char* name : {"older", "nessa"}) kept.push_back(kvtest::labController(scenario, name));
  scenario["controllers"] = kept;
}

class SmartAndLogs : public kvtest::NewerLab {
protected:
  // `twoControllers` is the default scenario edit. `NoControllers` passes one that empties the
  // controller list instead.
  explicit SmartAndLogs(const std::function<void(Json&)>& edit = twoControllers) : NewerLab(edit) {
    // CommandLog 1, together with `setCommandLogDir`, makes the library write kv_mgmt.log into the
    // temporary directory, where the SMART test reads it.
    dir.write("zorim2.conf", "CommandLog 1\nRefresh 0\n");
    settings.load();
    settings.setCommandLogDir(dir.path());
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  struct Answer {
    int result;
    int32_t type;
    std::string body;
  };
  // Calls one PageController handler through a member pointer on a fresh page. The body is copied
  // by its reported length, so binary bytes and NULs survive; a null body gives an empty string.
  Answer serve(int (PageController::*handler)(HtmlPage&, const char*), const char* url) {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(1);
    const int result = (controller.get()->*handler)(page, url);
    const auto* p = static_cast<const char*>(page.getBody());
    return {result, page.getContentType(),
            p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(page.getBodyLength()))};
  }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

TEST_F(SmartAndLogs, SmartWindowAndDownloadOfOnePort) {
  // c=1 selects the second kept controller, whose number the page shows as 2.
  const Answer page = serve(&PageController::handleSmart, "/smart.html?c=1&p=2");
  ASSERT_EQ(page.result, 0);
  EXPECT_NE(page.body.find("S.M.A.R.T. (Controller ID 2 - Port 2)"), std::string::npos);
  // A family-4 controller has no details table.
  EXPECT_EQ(page.body.find("Extra Drive Info"), std::string::npos);

  const Answer data = serve(&PageController::handleSmartDat, "/smart.dat?c=1&p=2");
  ASSERT_EQ(data.result, 0);
  EXPECT_EQ(data.type, kContentBinary);
  ASSERT_EQ(data.body.size(), 512u);
  // The window shows the bytes of the download, 16 to a line.
  std::string line;
  for (int i = 0; i < 16; ++i) {
    char hex[4];
    // Bytes 16..31 form the second display line. "%02X " needs 3 characters plus the terminator,
    // which is exactly the size of `hex`.
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(data.body[static_cast<std::size_t>(16 + i)]));
    line += hex;
  }
  // Framing the line with "<br>" on both sides checks it is a whole display line, not a fragment.
  EXPECT_NE(page.body.find("<br>" + line + "<br>"), std::string::npos);
  // The drive's SMART data: revision 16, a full attribute table from
  // attribute 1 on, and the checksum that makes the 512 bytes add up to 0.
  EXPECT_EQ(data.body.substr(0, 3), std::string("\x10\x00\x01", 3));
  std::vector<int> ids;
  // The attribute table has 12-byte entries starting at byte 2, with at most 30 entries (2 + 30 ×
  // 12 = 362). The scan stops early at the first id 0.
  for (std::size_t at = 2; at < 362 && data.body[at] != 0; at += 12) ids.push_back(static_cast<unsigned char>(data.body[at]));
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 5, 7, 9, 10, 12, 187, 188, 190, 194, 195, 197, 198, 199}));
  unsigned sum = 0;
  for (char c : data.body) sum += static_cast<unsigned char>(c);
  EXPECT_EQ(sum % 256, 0u);
  // The command log records the SMART request with the controller number and the drive.
  EXPECT_NE(dir.read("kv_mgmt.log").find("Get Drive SMART Data(controller=2, drive=2): "), std::string::npos);
}

TEST_F(SmartAndLogs, PortOutsideTheDriveListOrMissingIsNotServed) {
  // Each of these URLs gets result 1: a port beyond the drive list, a missing port, a negative
  // port, and a port with trailing characters.
  for (const char* url : {"/smart.html?c=1&p=99", "/smart.html?c=1", "/smart.html?c=1&p=-1", "/smart.html?c=1&p=2x"})
    EXPECT_EQ(serve(&PageController::handleSmart, url).result, 1) << url;
  for (const char* url : {"/smart.dat?c=1&p=300", "/smart.dat?c=1"})
    EXPECT_EQ(serve(&PageController::handleSmartDat, url).result, 1) << url;
}

TEST_F(SmartAndLogs, LogDownloadOfTheNamedControllerWithItsBlocks) {
  struct Case {
    const char* url;
    const char* id;
    bool busLines;
    bool printBuffer;
  } cases[] = {
      {"/errorlog_1x.dat", "2", false, true},  // only the leading digits count; family 4: both blocks
      {"/errorlog_9.dat", "0", false, false},  // not a controller: the first (family 3), one block
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    const Answer a = serve(&PageController::handleErrorlog, k.url);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.type, kContentBinary);
    // rfind at position 0 returns 0 only when the body starts with this header.
    EXPECT_EQ(a.body.rfind("### Zorim Version:    2.08.00.008\r\n### Time Stamp:     ", 0), 0u);
    EXPECT_NE(a.body.find(std::string("### Controller ID:  ") + k.id + "\r\n"), std::string::npos);
    EXPECT_EQ(a.body.find("### Bus Protocol:   ") != std::string::npos, k.busLines);
    const std::size_t begin = a.body.find("\r\n\r\n### BEGIN Firmware Print Log\r\n");
    ASSERT_NE(begin, std::string::npos);
    // Adding 4 skips the blank "\r\n\r\n", so `header` points at the BEGIN line.
    const std::size_t header = begin + 4;
    // The '?' characters only fix the length. The size check compares lengths; the log's contents
    // are checked separately below.
    std::string expected = "### BEGIN Firmware Print Log\r\n" + std::string(kLogBlock, '?') +
                           "\r\n### END Firmware Print Log\r\n";
    if (k.printBuffer)
      expected += "\r\n### BEGIN Firmware Print Buffer\r\n" + std::string(kLogBlock, '?') +
                  "\r\n### END Firmware Print Buffer\r\n";
    EXPECT_EQ(a.body.size(), header + expected.size());
    // 30 is the length of "### BEGIN Firmware Print Log\r\n". The 2 is the "\r\n" between the
    // block and the END line.
    EXPECT_EQ(a.body.find("### END Firmware Print Log\r\n"), header + 30 + kLogBlock + 2);
    // The log is the firmware's text: dated lines from its start on, filling
    // the block but for less than a line.
    const std::string log = a.body.substr(header + 30, kLogBlock);
    EXPECT_NE(log.find(" Firmware FW "), std::string::npos) << log.substr(0, 200);
    // Fewer than 200 NULs allows only the short tail that no further line fitted into.
    EXPECT_LT(std::count(log.begin(), log.end(), '\0'), 200);
    EXPECT_EQ(log.find_first_of(std::string("\x01\x02\x7f", 3)), std::string::npos);
  }
}

TEST_F(SmartAndLogs, LogDownloadWithoutAUsableIndexIsAMessage) {
  // An empty index, a missing extension, or a 28-digit index each produce an HTML page whose
  // script redirects to page1_1.html.
  for (const char* url : {"/errorlog_.dat", "/errorlog_", "/errorlog_1234567890123456789012345678.dat"}) {
    const Answer a = serve(&PageController::handleErrorlog, url);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.type, kContentHtml);
    EXPECT_NE(a.body.find("var url = \"/page1_1.html?c=\""), std::string::npos) << url;
  }
}

class NoControllers : public SmartAndLogs {
protected:
  // With the controller list emptied, every handler sees no controllers.
  NoControllers() : SmartAndLogs([](Json& scenario) { scenario["controllers"] = Json::array(); }) {}
};

TEST_F(NoControllers, EveryRequestShowsNoControllers) {
  for (auto handler : {&PageController::handleSmart, &PageController::handleSmartDat, &PageController::handleErrorlog}) {
    // One URL serves all three handlers; each is expected to return 0 and the NO CONTROLLERS page.
    const Answer a = serve(handler, "/errorlog_0.dat?c=0&p=0");
    EXPECT_EQ(a.result, 0);
    EXPECT_NE(a.body.find("NO CONTROLLERS"), std::string::npos);
  }
}

}  // namespace
