/*
 * Exercises SimKernel, which answers file, node, descriptor, ioctl and clock calls from a scenario
 * JSON file, through copies that ScenarioCopy makes and that an edit lambda may change before a
 * kernel loads them. The fixture builds one kernel with pid 1000 over a private copy of the lab
 * scenario. Tests that need other drivers, nodes, faults or clocks make their own copy and
 * kernels. Kernels loaded from one copy see each other's nodes, controller data and clock, and the
 * clock is read back from that file. Failing calls return -1 with errno set, and clock moves out
 * of range throw ScenarioError.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>

#include "request_builder.h"
#include "scenario_copy.h"
#include "scenario_error.h"
#include "sim_clock.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

// Returns a file's full contents; tests compare two reads of a scenario copy to show that a call
// wrote nothing.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SimKernelTest : public ::testing::Test {
protected:
  // The copy is declared before the kernel so that it is built first, as members initialize in
  // declaration order, and the kernel loads a path that already exists.
  ScenarioCopy copy{KVSIM_LAB_SCENARIO};
  // 1000 is the pid this kernel stamps on its requests, as the request log in the sharing test
  // shows.
  SimKernel kernel{copy.path(), 1000};

  // Creates the nodes of a driver the way a correct discovery does.
  void makeNodes(const std::string& prefix, unsigned major) {
    // Minors 0 to 15 under one major; only some of them have a controller behind them, so opening
    // one of these nodes can still fail with ENXIO.
    for (unsigned n = 0; n < 16; ++n)
      ASSERT_EQ(kernel.makeCharNode("/dev/" + prefix + std::to_string(n), 0600, major, n), 0);
  }
};

// /proc/devices starts with the character-device header and has a "major name" line for each
// loaded driver; the lab's drivers sit at 254, 253 and 252.
TEST_F(SimKernelTest, ProcDevicesListsEachLoadedDriverWithItsMajor) {
  std::string text;
  ASSERT_EQ(kernel.readFile("/proc/devices", text), 0);
  EXPECT_NE(text.find("254 vx-xxxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("253 vx-nxxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("252 vx-nv\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Character devices:\n", 0), 0u);
}

// Each driver publishes its hosts in one place: the two older drivers as numbered entries under
// /proc/scsi/<name>, and vx-nv only as a hostN directory in sysfs, whose host1 belongs to another
// driver.
TEST_F(SimKernelTest, HostsAreListedUnderProcScsiOrInSysfsAsTheDriverDoes) {
  std::vector<std::string> names;
  ASSERT_EQ(kernel.listDirectory("/proc/scsi/vx-nxxx", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "2", "3", "4"}));
  ASSERT_EQ(kernel.listDirectory("/proc/scsi/vx-xxxx", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "0"}));
  EXPECT_EQ(kernel.listDirectory("/proc/scsi/vx-nv", names), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(kernel.listDirectory("/sys/class/scsi_host", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "host6", "host1"}));
  std::string stats;
  // The third argument caps the bytes read: 16 cuts the stats line to "vx-nv Driver ver", while
  // without it the whole line comes back.
  ASSERT_EQ(kernel.readFile("/sys/class/scsi_host/host6/stats", stats, 16), 0);
  EXPECT_EQ(stats, "vx-nv Driver ver");
  ASSERT_EQ(kernel.readFile("/sys/class/scsi_host/host6/stats", stats), 0);
  EXPECT_EQ(stats, "vx-nv Driver version: 3.26.02.000\n");
  std::string page;
  ASSERT_EQ(kernel.readFile("/proc/scsi/vx-xxxx/0", page), 0);
  // The first line of a /proc/scsi page is skipped here, and the rest carries the driver version.
  EXPECT_EQ(page.substr(page.find('\n') + 1), "Driver version: 1.26.02.002\n");
  // Host 1 is not one of vx-xxxx's hosts, so there is no such page.
  EXPECT_EQ(kernel.readFile("/proc/scsi/vx-xxxx/1", page), -1);
  ASSERT_EQ(kernel.readFile("/sys/class/scsi_host/host1/stats", stats, 16), 0);
  EXPECT_EQ(stats, "ahci\n");
  // host2 is listed only under /proc/scsi/vx-nxxx, not in sysfs, so it has no stats file.
  EXPECT_EQ(kernel.readFile("/sys/class/scsi_host/host2/stats", stats, 16), -1);
}

TEST_F(SimKernelTest, UnameComesFromTheScenarioWithI686AsDefault) {
  kv::UnameInfo u;
  ASSERT_EQ(kernel.uname(u), 0);
  EXPECT_EQ(u.machine, "i686");
  // With the uname entry erased, machine still reads i686 and release falls back to
  // kDefaultRelease.
  ScenarioCopy bare(KVSIM_LAB_SCENARIO, [](Json& s) { s.erase("uname"); });
  SimKernel other(bare.path());
  ASSERT_EQ(other.uname(u), 0);
  EXPECT_EQ(u.machine, "i686");
  EXPECT_EQ(u.release, kDefaultRelease);
}

// Node calls behave like mknod, stat and unlink: a second create fails with EEXIST, a second
// remove with ENOENT, and a path outside /dev, such as /etc/kva3, is refused.
TEST_F(SimKernelTest, NodesAreCreatedExaminedAndRemovedLikeRealOnes) {
  kv::NodeInfo info;
  EXPECT_EQ(kernel.statNode("/dev/kva3", info), -1);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(kernel.makeCharNode("/dev/kva3", 0600, 253, 3), 0);
  ASSERT_EQ(kernel.statNode("/dev/kva3", info), 0);
  EXPECT_TRUE(info.isCharDevice);
  EXPECT_EQ(info.major, 253u);
  EXPECT_EQ(info.minor, 3u);
  EXPECT_EQ(info.mode, 0600u);
  EXPECT_EQ(kernel.makeCharNode("/dev/kva3", 0600, 253, 3), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(kernel.removeNode("/dev/kva3"), 0);
  EXPECT_EQ(kernel.removeNode("/dev/kva3"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(kernel.makeCharNode("/etc/kva3", 0600, 253, 3), -1);
}

// Of minors 0 to 15 under major 253, minor 15 has a controller and opens, while minor 12 has none
// and fails with ENXIO. A name with no node fails with ENOENT, and closing a descriptor twice
// gives EBADF.
TEST_F(SimKernelTest, ANodeOpensOnlyWhenAControllerSitsBehindIt) {
  makeNodes("kva", 253);
  int fd = kernel.open("/dev/kva15", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kernel.close(fd), 0);
  EXPECT_EQ(kernel.close(fd), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(kernel.open("/dev/kva12", O_RDWR), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(kernel.open("/dev/kve15", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Opening goes by the node's numbers, not its name: /dev/kva15 made with minor 12 reaches minor
// 12, which has no controller, so the open fails with ENXIO. A node of type file reports
// isCharDevice false.
TEST_F(SimKernelTest, ANodeWithAWrongMinorReachesTheControllerItsNumbersName) {
  ScenarioCopy wrong(KVSIM_LAB_SCENARIO, [](Json& s) {
    s["nodes"] = Json::array({{{"path", "/dev/kva15"}, {"type", "char"}, {"major", 253}, {"minor", 12}},
                              {{"path", "/dev/kva14"}, {"type", "file"}}});
  });
  SimKernel k(wrong.path());
  kv::NodeInfo info;
  ASSERT_EQ(k.statNode("/dev/kva15", info), 0);
  EXPECT_EQ(info.minor, 12u);
  EXPECT_EQ(k.open("/dev/kva15", O_RDWR), -1);
  EXPECT_EQ(errno, ENXIO);
  ASSERT_EQ(k.statNode("/dev/kva14", info), 0);
  EXPECT_FALSE(info.isCharDevice);
}

TEST_F(SimKernelTest, AControllerOfADriverThatIsNotLoadedCannotBeOpened) {
  // Erasing drivers[1] drops the vx-nxxx line from /proc/devices, and a node of major 253 then
  // fails to open even though the node itself exists.
  ScenarioCopy unloaded(KVSIM_LAB_SCENARIO, [](Json& s) { s["drivers"].erase(1); });
  SimKernel k(unloaded.path());
  ASSERT_EQ(k.makeCharNode("/dev/kva15", 0600, 253, 15), 0);
  EXPECT_EQ(k.open("/dev/kva15", O_RDWR), -1);
  std::string text;
  ASSERT_EQ(k.readFile("/proc/devices", text), 0);
  EXPECT_EQ(text.find("vx-nxxx"), std::string::npos);
}

// Faults match by kind and path: with times 2, the first two opens fail with EACCES and the third
// succeeds.
TEST_F(SimKernelTest, InjectedOpenAndNodeFaultsFailTheGivenNumberOfTimes) {
  ScenarioCopy faulty(KVSIM_LAB_SCENARIO, [](Json& s) {
    s["faults"] = Json::array({{{"kind", "openFails"}, {"path", "/dev/kva15"}, {"errno", "EACCES"}, {"times", 2}},
                               {{"kind", "mknodFails"}, {"path", "/dev/kva2"}, {"errno", "EROFS"}}});
  });
  SimKernel k(faulty.path());
  ASSERT_EQ(k.makeCharNode("/dev/kva15", 0600, 253, 15), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(k.open("/dev/kva15", O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
  }
  int fd = k.open("/dev/kva15", O_RDWR);
  EXPECT_GE(fd, 0);
  k.close(fd);
  for (int i = 0; i < 3; ++i) {  // without "times": every time
    EXPECT_EQ(k.makeCharNode("/dev/kva2", 0600, 253, 2), -1);
    EXPECT_EQ(errno, EROFS);
  }
}

// Both kernels load the same copy, so a node made by pid 1000 is seen by pid 2000. The 13 bytes
// that the write request stores at offset 1544 come back at the same offset through the other
// kernel's read request.
TEST_F(SimKernelTest, TwoKernelsOverOneScenarioShareNodesAndControllers) {
  SimKernel other(copy.path(), 2000);
  ASSERT_EQ(kernel.makeCharNode("/dev/kvn0", 0600, 252, 0), 0);
  kv::NodeInfo info;
  EXPECT_EQ(other.statNode("/dev/kvn0", info), 0);
  int fd = other.open("/dev/kvn0", O_RDWR);
  ASSERT_GE(fd, 0);
  auto write = test::newerParam(0x53, 0x402, 9, 20);
  std::memcpy(write.data() + 1544, "SERIAL-SHARED", 13);
  ASSERT_EQ(other.ioctl(fd, 0x108, write.data()), 0);
  other.close(fd);
  fd = kernel.open("/dev/kvn0", O_RDWR);
  auto read = test::newerParam(0x52, 0x402, 9, 20);
  ASSERT_EQ(kernel.ioctl(fd, 0x108, read.data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read.data() + 1544)), "SERIAL-SHARED");
  // requestLog(6) keeps both requests in the order they were sent, each stamped with the pid of
  // its kernel: 2000 first, then 1000.
  EXPECT_EQ(kernel.requestLog(6).size(), 2u);
  EXPECT_EQ(kernel.requestLog(6)[0].pid, 2000);
  EXPECT_EQ(kernel.requestLog(6)[1].pid, 1000);
  kernel.close(fd);
}

// Wall time in ms since the epoch, used to bracket what a running clock may show.
std::int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The clock of a scenario as the state file holds it.
// When a file was last written, in nanoseconds.
std::int64_t modifiedNs(const std::string& path) {
  struct stat info {};
  // Gives -1 when stat fails, so a missing file never matches a real time.
  if (::stat(path.c_str(), &info) != 0) return -1;
  // st_mtim keeps nanoseconds, so two writes within one second still differ; 12 s and 5 ns gives
  // 12000000005.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Yields a null Json when the state has no clock, so a comparison with an expected object fails
// instead of throwing.
Json clockInFile(const std::string& path) { return Json::parse(fileText(path)).value("clock", Json()); }

constexpr std::int64_t kHeldAt = 1765500000000;  // 2025-12-12 00:40:00 UTC

// A held clock is stored as heldAtMs in the shared file: a moves it by 1500 and b sees kHeldAt +
// 1500; b moves it by 60000 and a sees kHeldAt + 61500, which the file then holds.
TEST(SimulatedClock, AHeldClockStandsAtItsInstantForEveryProcessUntilOneAdvancesIt) {
  ScenarioCopy copy(KVSIM_LAB_SCENARIO, [](Json& s) { s["clock"] = {{"heldAtMs", kHeldAt}}; });
  SimKernel a(copy.path(), 100), b(copy.path(), 200);
  EXPECT_EQ(a.nowMs(), kHeldAt);
  EXPECT_EQ(b.nowMs(), kHeldAt);
  a.advanceClock(1500);
  EXPECT_EQ(b.nowMs(), kHeldAt + 1500);
  b.advanceClock(60000);
  EXPECT_EQ(a.nowMs(), kHeldAt + 61500);
  EXPECT_EQ(clockInFile(copy.path()), (Json{{"heldAtMs", kHeldAt + 61500}}));
}

// A running clock is wall time plus offsetMs. Holding it keeps the value it showed, here one day
// behind wall readings taken just before and after the hold. Running it again turns that held
// value back into an offset, so time goes on from held + 5000.
TEST(SimulatedClock, HoldingKeepsTheInstantTheClockShowsAndRunningGoesOnFromThere) {
  constexpr std::int64_t kDay = 86400000;
  ScenarioCopy copy(KVSIM_LAB_SCENARIO, [](Json& s) { s["clock"] = {{"offsetMs", -kDay}}; });
  SimKernel kernel(copy.path());
  const std::int64_t beforeHold = wallMs();
  kernel.holdClock();
  const std::int64_t afterHold = wallMs();
  const std::int64_t held = kernel.nowMs();
  EXPECT_GE(held, beforeHold - kDay);
  EXPECT_LE(held, afterHold - kDay);
  EXPECT_EQ(clockInFile(copy.path()), (Json{{"heldAtMs", held}}));
  // Holding a held clock changes nothing, and writes nothing.
  const std::string state = fileText(copy.path());
  const std::int64_t written = modifiedNs(copy.path());
  kernel.holdClock();
  EXPECT_EQ(fileText(copy.path()), state);
  EXPECT_EQ(modifiedNs(copy.path()), written);
  kernel.advanceClock(5000);

  const std::int64_t beforeRun = wallMs();
  kernel.runClock();
  const std::int64_t running = kernel.nowMs();
  const std::int64_t afterRun = wallMs();
  EXPECT_GE(running, held + 5000);
  // The upper bound allows only the wall time that passed across runClock and nowMs.
  EXPECT_LE(running, held + 5000 + (afterRun - beforeRun));
  const Json clock = clockInFile(copy.path());
  EXPECT_FALSE(clock.contains("heldAtMs")) << clock.dump();
  EXPECT_TRUE(clock.contains("offsetMs")) << clock.dump();
}

// A move that would take the clock outside the instants it can show, 1970 to
// the last second of an event's 32-bit time in 2106, is refused with the
// reason and leaves the state as it was; a move onto either end is taken,
// and the state, with an event dated at the clock's second, reads back.
TEST(SimulatedClock, AMoveOutsideTheInstantsItCanShowIsRefusedAndChangesNothing) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  // Each case gives a start clock, a move, and text the error must contain; the running cases stop
  // their text at "from " because their start instant depends on wall time.
  const struct {
    const char* name;
    Json clock;
    std::int64_t by;
    const char* says;
  } refused[] = {
      {"held, past the last instant", {{"heldAtMs", kLastClockMs - 10}}, 11,
       "the clock cannot be advanced by 11 ms: from 2106-02-07 06:28:15.989 UTC (4294967295989 ms) that passes "
       "2106-02-07 06:28:15.999 UTC (4294967295999 ms), the last instant it can show"},
      {"held, by the largest 64-bit number", {{"heldAtMs", kHeldAt}}, kMost,
       "the clock cannot be advanced by 9223372036854775807 ms: from 2025-12-12 00:40:00.000 UTC"},
      {"running, by the largest 64-bit number", {{"offsetMs", 0}}, kMost,
       "the clock cannot be advanced by 9223372036854775807 ms: from "},
      {"held, back before 1970", {{"heldAtMs", 5}}, -6,
       "the clock cannot be moved by -6 ms from 1970-01-01 00:00:00.005 UTC (5 ms): it can show only the instants "
       "from 1970-01-01 00:00:00.000 UTC (0 ms) to 2106-02-07 06:28:15.999 UTC (4294967295999 ms)"},
      {"running, by the smallest 64-bit number", {{"offsetMs", 0}}, std::numeric_limits<std::int64_t>::min(),
       "the clock cannot be moved by -9223372036854775808 ms from "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy and kernel, so a refused move cannot carry into the next case.
    ScenarioCopy copy(KVSIM_LAB_SCENARIO, [&](Json& s) { s["clock"] = c.clock; });
    SimKernel kernel(copy.path());
    const std::string state = fileText(copy.path());
    try {
      kernel.advanceClock(c.by);
      ADD_FAILURE() << "the clock was moved to " << kernel.nowMs();
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    // A refused move must leave both the bytes and the clock entry exactly as they were loaded.
    EXPECT_EQ(fileText(copy.path()), state);
    EXPECT_EQ(clockInFile(copy.path()), c.clock);
    // Another process still reads the state.
    EXPECT_NO_THROW(SimKernel(copy.path()).nowMs());
  }

  // Moves that land exactly on a bound are taken: kLastClockMs - 10 plus 10 reaches 4294967295999
  // ms, and 5 minus 5 reaches 0.
  const struct {
    std::int64_t from, by;
    const char* reads;
  } taken[] = {
      {kLastClockMs - 10, 10, "held at 2106-02-07 06:28:15.999 UTC (4294967295999 ms)"},
      {5, -5, "held at 1970-01-01 00:00:00.000 UTC (0 ms)"},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.reads);
    ScenarioCopy copy(KVSIM_LAB_SCENARIO, [&](Json& s) {
      s["clock"] = {{"heldAtMs", c.from}};
      // An event 0 seconds old is dated at the clock's second, so the state must still write and
      // reload with an event at each bound.
      s["controllers"][2]["events"].push_back(
          {{"seq", 4}, {"secondsAgo", 0}, {"code", 1}, {"severity", 3}, {"parameter", ""}, {"message", ""}});
    });
    SimKernel kernel(copy.path());
    kernel.advanceClock(c.by);
    // A fresh kernel loads the written state, so the moved clock must read back from the file.
    SimKernel later(copy.path());
    EXPECT_EQ(later.nowMs(), c.from + c.by);
    EXPECT_EQ(describeClock(Json::parse(fileText(copy.path()))), c.reads);
  }
}

// A running clock stands at the last instant once it gets there (here by an
// offset that put it there years ago), so the state never runs out of the
// range by itself: it still loads, holds at that instant, and moves back.
TEST(SimulatedClock, ARunningClockThatReachesTheLastInstantStandsThere) {
  ScenarioCopy copy(KVSIM_LAB_SCENARIO, [](Json& s) { s["clock"] = {{"offsetMs", kLastClockMs}}; });
  SimKernel kernel(copy.path());
  // An offset of kLastClockMs on top of wall time would pass the last instant, so the clock shows
  // kLastClockMs itself.
  EXPECT_EQ(kernel.nowMs(), kLastClockMs);
  // From the last instant, any forward move is refused.
  EXPECT_THROW(kernel.advanceClock(1), ScenarioError);
  kernel.holdClock();
  EXPECT_EQ(clockInFile(copy.path()), (Json{{"heldAtMs", kLastClockMs}}));
  // Moving back is allowed, and a new kernel reads kLastClockMs - 1000.
  kernel.advanceClock(-1000);
  EXPECT_EQ(SimKernel(copy.path()).nowMs(), kLastClockMs - 1000);
}

// Kernels loaded from the sample path work on state of their own: a's node is not seen by b, and
// the sample's bytes stay as they were.
TEST(SampleScenario, IsNeverWrittenAndEachKernelKeepsItsOwnState) {
  const std::string before = fileText(KVSIM_LAB_SCENARIO);
  SimKernel a(KVSIM_LAB_SCENARIO), b(KVSIM_LAB_SCENARIO);
  ASSERT_EQ(a.makeCharNode("/dev/kva0", 0600, 253, 0), 0);
  kv::NodeInfo info;
  EXPECT_EQ(a.statNode("/dev/kva0", info), 0);
  EXPECT_EQ(b.statNode("/dev/kva0", info), -1);
  EXPECT_EQ(fileText(KVSIM_LAB_SCENARIO), before);
}

// Writes are accepted only for SCSI-layer paths such as /proc/scsi/scsi and a host's scan file.
// Each accepted write is added to state()["scsiWrites"] with its path, and other paths return -1.
TEST_F(SimKernelTest, ScsiLayerWritesAreRecordedAndOtherFilesRefused) {
  EXPECT_EQ(kernel.writeFile("/proc/scsi/scsi", "scsi add-single-device 2 0 0 0"), 0);
  EXPECT_EQ(kernel.writeFile("/sys/class/scsi_host/host6/scan", "0 0 0"), 0);
  EXPECT_EQ(kernel.writeFile("/etc/passwd", "x"), -1);
  Json s = kernel.state();
  ASSERT_EQ(s["scsiWrites"].size(), 2u);
  EXPECT_EQ(s["scsiWrites"][1]["path"], "/sys/class/scsi_host/host6/scan");
}

// Opening a SCSI-layer file for writing gives a descriptor but records no write, so scsiWrites
// stays empty. An openFails fault with ENOENT makes host4's scan file look missing.
TEST_F(SimKernelTest, ScsiLayerFilesOpenForWritingUnlessAFaultMakesThemMissing) {
  ScenarioCopy faulty(KVSIM_LAB_SCENARIO, [](Json& s) {
    s["faults"] = Json::array({{{"kind", "openFails"}, {"path", "/sys/class/scsi_host/host4/scan"}, {"errno", "ENOENT"}}});
  });
  SimKernel k(faulty.path());
  for (const char* path : {"/proc/scsi/scsi", "/sys/class/scsi_host/host6/scan", "/sys/bus/scsi/devices/4:0:1:0/delete"}) {
    const int fd = k.open(path, O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    // No controller stands behind such a file.
    uint8_t buffer[2048] = {};
    EXPECT_EQ(k.ioctl(fd, 0x108, buffer), -1) << path;
    EXPECT_EQ(k.close(fd), 0) << path;
  }
  EXPECT_EQ(k.open("/sys/class/scsi_host/host4/scan", O_WRONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(k.open("/etc/passwd", O_WRONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  // openDescriptors counts what is still open, and all three descriptors from the loop were
  // closed.
  EXPECT_EQ(k.openDescriptors(), 0u);
  EXPECT_TRUE(k.state().value("scsiWrites", Json::array()).empty());
}

}  // namespace
}  // namespace kvsim
