// The performance statistics of a drive port and the controller's
// performance monitor over the simulated lab (family-8 controller c4).
#include <sstream>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "frontend/kv_exception.h"
#include "model_lab.h"
#include "devices/port.h"
#include "frontend/shell.h"

namespace modeltest {
namespace {

// Port p0 of c4 keeps two long commands: one without a time whose end
// stamp has wrapped past 2^32 (494 microseconds), and one at 2026-01-02
// 03:04:05 UTC that took 12345 microseconds.
void withLongCommands(kvsim::Json& s) {
  keeping({"older", "yelva"})(s);
  for (auto& c : s["controllers"])
    if (c["name"] == "yelva")
      c["params"]["0x0100"]["5"]["hex"] =
          "000000000000000000000000" "9cffffff" "8b010000" "00000000" "28000000000000000800000000000000"
          "000000000000000000000000" "e8030000" "21340000" "a5355769" "2a0000100000000000080000ffeeddcc";
}

class PerfMonitor : public CommandLab {
protected:
  // The edit runs on the lab state before the controllers are built, so c4's port p0 starts with
  // the two long commands.
  PerfMonitor() : CommandLab(withLongCommands) {
    c4 = mgr.findController("c4");
    p0 = c4->findPort("p0");
    // Reading both streams here drops what was printed while the lab was built, so each test reads
    // only its own commands' output.
    io_.out();
    io_.err();
  }
  Controller* c4 = nullptr;
  Port* p0 = nullptr;
};

// Shared by the port statistics header, which adds 69 dashes, and the controller header, which
// adds 72.
const std::string kStatTitles =
    "\n                               Queue           Xfer         Resp\n"
    "Port   Status           Unit   Depth   IOPs    Rate(MB/s)   Time(ms)\n";
const std::string kPortStatHeader = kStatTitles + std::string(69, '-') + "\n";
// Opens both the long command list and the histogram: a line of 30 blanks, then titles that stop
// after the Unit column.
const std::string kLctHeader = "\n" + std::string(30, ' ') + "\nPort   Status           Unit   \n" + std::string(30, '-') + "\n";
const std::string kLctListHeader =
    "\n\n                     Resp\n"
    "Date       Time      Time(ms) --------- CDB / ATA Task File (hex) -----------\n" + std::string(78, '-') + "\n";
const std::string kHistogramHeader = "\n\nBin     Response Time(ms)      IO Count\n" + std::string(47, '-') + "\n";

TEST_F(PerfMonitor, PortRowsShowTheStatisticsOrDashesWithoutADrive) {
  EXPECT_EQ(run(p0, "show pmstat"), kPortStatHeader + "p0     OK               u0     2       5000    312.500      0         \n");
  // The unknown type word does not stop the statistics table, and a port without a drive fills
  // every cell after its status with a dash.
  EXPECT_EQ(run(c4->findPort("p9"), "show pmstat type=foo"),
            kPortStatHeader + "p9     NOT-PRESENT      -      -       -       -            -         \n");
}

TEST_F(PerfMonitor, TypeWordsChooseTheTablesAndOnlyTheLongCommandWordGoesOn) {
  // Tests each offset of the text against the three headers and appends one letter per match, so
  // the result spells the tables in the order printed.
  auto order = [](const std::string& text) {
    std::string kinds;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text.compare(at, kPortStatHeader.size(), kPortStatHeader) == 0) kinds += "S";
      if (text.compare(at, kLctListHeader.size(), kLctListHeader) == 0) kinds += "L";
      if (text.compare(at, kHistogramHeader.size(), kHistogramHeader) == 0) kinds += "H";
    }
    return kinds;
  };
  // With all, the statistics header appears twice, followed by the list and then the histogram.
  EXPECT_EQ(order(run(p0, "show pmstat all")), "SSLH");
  // After lct the next type word is still read, so the statistics table follows the list.
  EXPECT_EQ(order(run(p0, "show pmstat type=lct type=ra")), "LS");
  // After ra any later type word is not acted on, so only the statistics table prints.
  EXPECT_EQ(order(run(p0, "show pmstat type=ra type=lct")), "S");
}

// The entry's date and time are formatted in local time, so TZ is pinned to UTC for the expected
// stamp and restored after the check.
TEST_F(PerfMonitor, LongCommandListShowsEveryEntryWithItsResponseTimeAndCommandBytes) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Response times print in milliseconds with three decimals: 494 microseconds gives 00.494 and
  // 12345 gives 12.345; the entry without a time prints an all-zero date.
  EXPECT_EQ(run(p0, "show pmstat type=lct"),
            kLctHeader + "p0     OK               u0     " + kLctListHeader +
                "0000-00-00 00:00:00  00.494   28 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00 \n"
                "2026-01-02 03:04:05  12.345   2a 00 00 10 00 00 00 00 00 08 00 00 ff ee dd cc \n");
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(PerfMonitor, HistogramHasThirtyEightBinsUpToTenSecondsAndAbove) {
  const std::string text = run(p0, "show pmstat type=histdata");
  const std::string head = kLctHeader + "p0     OK               u0     " + kHistogramHeader;
  // rfind at position 0 matches only at the start, so this checks that the text begins with the
  // header.
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  std::istringstream rows(text.substr(head.size()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(rows, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 38u);
  // Bins are numbered from 1; bin 10 ends at 10 ms, bin 11 at 20 ms, bin 29 at 2000 ms, bin 37 at
  // 10000 ms, and bin 38 holds everything longer.
  EXPECT_EQ(lines[9], "10      10                     0            ");
  EXPECT_EQ(lines[10], "11      20                     0            ");
  EXPECT_EQ(lines[28], "29      2000                   0            ");
  EXPECT_EQ(lines[36], "37      10000                  0            ");
  EXPECT_EQ(lines[37], "38      10000+                 0            ");
}

TEST_F(PerfMonitor, ClearingTakesTypeWordsInTurnAndRefusesOthersAfterThem) {
  const std::string lct = "Clearing Port Performance Monitor long command times statistics on /c4/p0 .... Done.\n";
  const std::string ra = "Clearing Port Performance Monitor running average statistics on /c4/p0 .... Done.\n";
  EXPECT_EQ(run(p0, "set pmstat=clear type=lct type=ra"), lct + ra);
  // Without a type word only the running average statistics are cleared.
  EXPECT_EQ(run(p0, "set pmstat=clear"), ra);
  // The hist word is refused after lct has already been cleared, and the lct message stays in the
  // output.
  EXPECT_EQ(code(p0, "set pmstat=clear type=lct type=hist"), 87);
  EXPECT_EQ(io_.out(), lct);
}

TEST_F(PerfMonitor, ControllerShowsTheMonitorAndOneRowPerPortInPortOrder) {
  const std::string text = run(c4, "show pmstat");
  const std::string head =
      "/c4 Performance Monitor Configurations...\n"
      "Performance Monitor: off\n"
      "Version: 2\n"
      "Capability: 1\n"
      "Max Commands to save: 4\n"
      "Max extended to save: 2\n"
      "Requested data: Instantaneous Drive Statistics\n" +
      kStatTitles + std::string(72, '-') + "\n";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  std::istringstream rows(text.substr(head.size()));
  int port = 0;
  // Each row after the header must start with the next port name padded to 7 columns, counting
  // from p0.
  for (std::string line; std::getline(rows, line); ++port)
    EXPECT_EQ(line.substr(0, 7), Shell::formatColumn("p" + std::to_string(port), 7));
  EXPECT_EQ(port, 24);
  EXPECT_EQ(run(c4, "set pmstat=on"), "Setting Performance Monitoring on /c4 to [on]... Done.\n");
  EXPECT_NE(run(c4, "show pmstat type=ra").find("Performance Monitor: on\n"), std::string::npos);
  // A value other than on or off is refused with 14, and a controller from the older series
  // refuses the whole show with 24.
  EXPECT_EQ(code(c4, "set pmstat=maybe"), 14);
  EXPECT_EQ(code(mgr.findController("c0"), "show pmstat"), 24);
}

}  // namespace
}  // namespace modeltest
