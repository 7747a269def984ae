/*
 * Pins the lines an action log appends to a file and the texts it formats. Each fixture test
 * installs a scripted driver as the library's driver layer. It then creates an empty log file and
 * a 10000-byte firmware image under /tmp, and both are removed in TearDown. A logged operation
 * runs and then appends one line: the ctime stamp, the tag, and the bracketed text naming the
 * call, its arguments and Success or Failed, which bracketed() parses back out. The last test
 * covers the RAID type and stripe-size helpers without any driver.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/action_log.h"
#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "scripted_driver.h"

namespace {

// A file that cannot be opened yields no lines.
std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "<ctime without its line end> <tag> [" ... "]"
const std::regex kLine(R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9]\d \d\d:\d\d:\d\d \d{4} (\S+) \[(.*)\]$)");

// A line that does not match, or carries another tag, comes back as a marker text that quotes what
// was found and that no expected text equals.
std::string bracketed(const std::string& line, const std::string& tag = "CLI") {
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return "<malformed: " + line + ">";
  if (m[3] != tag) return "<tag: " + m[3].str() + ">";
  return m[4];
}

class ActionLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    kv::LinuxOsLayer::reset(driver);
    kv::ApiError::clear();
    kv_make_controller_id(0, &controller);
    // mkstemp creates the file empty, so reading no lines later means nothing was appended.
    char name[] = "/tmp/kv_log_XXXXXX";
    const int fd = mkstemp(name);
    ::close(fd);
    logPath = name;
    char img[] = "/tmp/kv_img_XXXXXX";
    const int ifd = mkstemp(img);
    const auto image = fwtest::makeImage(10000);
    EXPECT_EQ(10000, ::write(ifd, image.data(), image.size()));
    ::close(ifd);
    imagePath = img;
  }
  void TearDown() override {
    std::remove(logPath.c_str());
    std::remove(imagePath.c_str());
  }

  fwtest::ScriptedDriver driver;
  ObjectId controller{};
  std::string logPath, imagePath;
};

// The enabled flag is 0, yet both lines appear: write ignores the flag, which governs only the
// logging of operations.
TEST_F(ActionLogTest, WriteAppendsOneTimeStampedLinePerCall) {
  kv::ActionLog log("ZORIM2", logPath.c_str(), 0);
  EXPECT_EQ(0, log.write("Login admin"));
  EXPECT_EQ(0, log.write("second"));
  const auto lines = linesOf(logPath);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Login admin", bracketed(lines[0], "ZORIM2"));
  EXPECT_EQ("second", bracketed(lines[1], "ZORIM2"));
}

// The missing image and the call on slot 7 are both logged as Failed. The controller is printed as
// its slot number.
TEST_F(ActionLogTest, DownloadLinesCarryControllerFileNameAndOutcome) {
  kv::ActionLog log("CLI", logPath.c_str(), 1);
  EXPECT_EQ(0, log.downloadFirmware(controller, imagePath.c_str()));
  EXPECT_EQ(-1, log.downloadFirmware(controller, "/nonexistent/fw.img"));
  ObjectId other;
  kv_make_controller_id(7, &other);
  EXPECT_EQ(-1, log.downloadFirmware(other, imagePath.c_str()));
  const auto lines = linesOf(logPath);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Download firmware(controller=0, filename=" + imagePath + "): Success", bracketed(lines[0]));
  EXPECT_EQ("Download firmware(controller=0, filename=/nonexistent/fw.img): Failed", bracketed(lines[1]));
  EXPECT_EQ("Download firmware(controller=7, filename=" + imagePath + "): Failed", bracketed(lines[2]));
}

// Appending the failure line leaves the download's record in place, so osErrno is still ENOENT
// from the missing image.
TEST_F(ActionLogTest, FailureLineKeepsTheOperationsErrorRecord) {
  kv::ActionLog log("CLI", logPath.c_str(), 1);
  EXPECT_EQ(-1, log.downloadFirmware(controller, "/nonexistent/fw.img"));
  ::ApiError e;
  kv_get_last_error(&e);
  EXPECT_EQ(ENOENT, e.osErrno);
}

// Both 0 and 0x100 disable logging, yet each download still sends its two chunks.
TEST_F(ActionLogTest, DisabledLogWritesNothingButTheOperationRuns) {
  for (int32_t enabled : {0, 0x100}) {  // only the low byte counts
    kv::ActionLog log("CLI", logPath.c_str(), enabled);
    driver.log.clear();
    EXPECT_EQ(0, log.downloadFirmware(controller, imagePath.c_str()));
    EXPECT_EQ(2, driver.chunkCount());
  }
  EXPECT_TRUE(linesOf(logPath).empty());
}

// Each failed open prints one message on standard error. The download still returns its own 0,
// while write returns 1.
TEST_F(ActionLogTest, UnopenableLogReportsOnStandardErrorAndKeepsTheResult) {
  const std::string path = "/nonexistent/dir/kv_mgmt.log";
  kv::ActionLog log("CLI", path.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, log.downloadFirmware(controller, imagePath.c_str()));
  EXPECT_EQ(1, log.write("x"));
  EXPECT_EQ("Error: Could not open file " + path + "\nError: Could not open file " + path + "\n",
            testing::internal::GetCapturedStderr());
}

// The bracketed text is capped at 255 characters by cutting the file name, so the outcome still
// ends it. New-line and carriage-return characters become spaces.
TEST_F(ActionLogTest, LongOrMultiLineValuesStillMakeOneBoundedLine) {
  kv::ActionLog log("CLI", logPath.c_str(), 1);
  const std::string longName = "/nonexistent/" + std::string(600, 'a');
  EXPECT_EQ(-1, log.downloadFirmware(controller, longName.c_str()));
  EXPECT_EQ(-1, log.downloadFirmware(controller, "/tmp/a\nfake line\r.img"));
  EXPECT_EQ(0, log.write("two\nlines"));
  const auto lines = linesOf(logPath);
  ASSERT_EQ(3u, lines.size());
  const std::string first = bracketed(lines[0]);
  EXPECT_EQ(255u, first.size());
  EXPECT_EQ(0u, first.rfind("Download firmware(controller=0, filename=/nonexistent/aaa", 0));
  EXPECT_EQ("): Failed", first.substr(first.size() - 9));
  EXPECT_EQ("Download firmware(controller=0, filename=/tmp/a fake line .img): Failed", bracketed(lines[1]));
  EXPECT_EQ("two lines", bracketed(lines[2]));
}

// The scripted driver accepts every parameter, but each expected outcome is taken from the call's
// own result, so only the texts are pinned.
TEST_F(ActionLogTest, ControllerSettingLinesHaveTheirExactTexts) {
  driver.acceptAnyParameter = true;
  kv::ActionLog log("CLI", logPath.c_str(), 1);
  ObjectId c;
  kv_make_controller_id(0, &c);
  uint8_t errorLog[32768];
  const int32_t rate = 4;
  const uint16_t flags3 = 3, flags4 = 4;
  struct Case {
    std::function<int()> call;
    std::string text;  // without the outcome
  };
  // The LUN size shows the first word as a signed 32-bit number. Flags 3 print DMA|SMART and 4
  // prints UNKNOWN. Starts 0, 1530 and 10065 print Sun.00:00, Mon.01:00 and Sat.23:00, while 10066
  // and 0xFFFF print delete with no duration or closing parenthesis. The auto-rebuild policy
  // prints in hex, so 0xFF is ff.
  const std::vector<Case> cases = {
      {[&] { return log.setLunSize(c, 0x80000001u, 7); }, "Set LUN Size(controller=0, size=-2147483647): "},
      {[&] { return log.setNumberSpinupsAllowed(c, 2); }, "Set Number Spinups Allowed(controller=0, spinups allowed=2): "},
      {[&] { return log.setStaggerTime(c, 6); }, "Set Stagger Time(controller=0, stagger time=6): "},
      {[&] { return log.setSelftestFlags(c, &flags3); }, "Set Selftest Flags(controller=0, flags=3(DMA|SMART)): "},
      {[&] { return log.setSelftestFlags(c, &flags4); }, "Set Selftest Flags(controller=0, flags=4(UNKNOWN)): "},
      {[&] { return log.setSelftestTask(c, 1, 0); }, "Set Selftest Task(controller=0, slot=1, start=Sun.00:00): "},
      {[&] { return log.setVerifyTask(c, 2, 1530, 3); }, "Set Verify Task(controller=0, slot=2, start=Mon.01:00, duration=3): "},
      {[&] { return log.setVerifyTask(c, 2, 10066, 3); }, "Set Verify Task(controller=0, slot=2, start=delete: "},
      {[&] { return log.setRebuildTask(c, 6, 10065, 1); }, "Set Rebuild Task(controller=0, slot=6, start=Sat.23:00, duration=1): "},
      {[&] { return log.setRebuildTask(c, 0, 0xFFFF, 1); }, "Set Rebuild Task(controller=0, slot=0, start=delete: "},
      {[&] { return log.disableVerifySchedule(c); }, "Disable Verify Schedule(controller=0): "},
      {[&] { return log.enableVerifySchedule(c); }, "Enable Verify Schedule(controller=0): "},
      {[&] { return log.disableRebuildSchedule(c); }, "Disable Rebuild Schedule(controller=0): "},
      {[&] { return log.enableRebuildSchedule(c); }, "Enable Rebuild Schedule(controller=0): "},
      {[&] { return log.disableMultiLunPolicy(c); }, "Disable Multi-Lun Policy(controller=0): "},
      {[&] { return log.enableMultiLunPolicy(c); }, "Enable Multi-Lun Policy(controller=0): "},
      {[&] { return log.setAutoRebuild(c, 5); }, "Set Auto Rebuild (controller=0, policy=5(CBOD, FAILED DISK)): "},
      {[&] { return log.setAutoRebuild(c, 8); }, "Set Auto Rebuild (controller=0, policy=8(UNKNOWN)): "},
      {[&] { return log.setAutoRebuild(c, 0); }, "Set Auto Rebuild (controller=0, policy=0(OFF)): "},
      {[&] { return log.setAutoRebuild(c, 0xFF); }, "Set Auto Rebuild (controller=0, policy=ff(ALL)): "},
      {[&] { return log.setVerifyRate(c, &rate); }, "Set Verify Rate(controller=0, rate=4): "},
      {[&] { return log.setRebuildRate(c, &rate); }, "Set Rebuild Rate(controller=0, rate=4): "},
      {[&] { return log.getErrorLogController(c, errorLog); }, "Get Error Log Controller(controller=0): "},
      {[&] { return log.getErrorLogControllerAlt(c, errorLog); }, "Get Error Log Controller(controller=0): "},
  };
  std::vector<std::string> expected;
  // Each call appends exactly one line, so the line count must equal the number of cases.
  for (const Case& k : cases) expected.push_back(k.text + (k.call() == 0 ? "Success" : "Failed"));
  const auto lines = linesOf(logPath);
  ASSERT_EQ(expected.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(expected[i], bracketed(lines[i]));
}

// Types 1 and 2 both name RAID 1, 12 and 14 both name DISK, and unknown types still return 0; only
// a null buffer returns 1. A stripe code gives a size only for some types: 7 under type 5 is 64,
// while type 6, type 1, a negative code and code 40 all give n/a.
TEST(ActionLogText, TypeNamesAndStripeTexts) {
  struct Case {
    int32_t type;
    const char* name;
  } names[] = {{0, "RAID 0"}, {1, "RAID 1"}, {2, "RAID 1"},      {5, "RAID 5"}, {6, "RAID 10"},
               {7, "RAID 6"}, {8, "RAID 50"}, {9, "UNKNOWN"},    {11, "SINGLE DISK"}, {12, "DISK"},
               {13, "SPARE"}, {14, "DISK"},  {15, "JBOD"},       {-1, "UNKNOWN"}};
  char buf[32];
  for (const Case& c : names) {
    EXPECT_EQ(0, kv::raid_type_name(c.type, buf, sizeof buf));
    EXPECT_STREQ(c.name, buf) << c.type;
  }
  EXPECT_EQ(1, kv::raid_type_name(0, nullptr, 0));

  struct Stripe {
    int32_t type, code;
    const char* text;
  } stripes[] = {{5, 7, "64"}, {0, 1, "1"}, {8, 9, "256"}, {6, 0, "n/a"}, {5, -3, "n/a"}, {1, 7, "n/a"}, {5, 40, "n/a"}};
  for (const Stripe& s : stripes) {
    EXPECT_EQ(0, kv::stripe_size_text(s.type, s.code, buf, sizeof buf));
    EXPECT_STREQ(s.text, buf) << s.type << "/" << s.code;
  }
}

}  // namespace
