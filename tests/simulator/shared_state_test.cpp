// The state and the request log shared by several processes: separate
// processes see each other's changes and the driver lock, every request of
// every process is logged in order, a change made to the file by other means
// is seen, and each controller keeps its last requests while counting all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "request_builder.h"
#include "scenario.h"
#include "scenario_copy.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

using namespace kvsim::test;

constexpr int kLatestHost = 6;

std::vector<std::uint8_t> serialWrite(const std::string& serial) {
  auto b = newerParam(0x53, 0x402, 9, 20);
  std::memcpy(b.data() + 1544, serial.data(), serial.size());
  return b;
}

// The serial of "latest" as a parameter read answers it; "" when the request fails.
std::string readSerial(SimKernel& kernel, int fd) {
  auto b = newerParam(0x52, 0x402, 9, 20);
  if (kernel.ioctl(fd, 0x108, b.data()) != 0 || b[512 + 132] != 0) return "";
  const char* serial = reinterpret_cast<const char*>(b.data() + 1544);
  return std::string(serial, strnlen(serial, 20));
}

bool writeSerial(SimKernel& kernel, int fd, const std::string& serial) {
  auto b = serialWrite(serial);
  return kernel.ioctl(fd, 0x108, b.data()) == 0 && b[512 + 132] == 0;
}

std::uint32_t lockStatus(SimKernel& kernel, int fd, std::uint32_t code, std::uint32_t timeout) {
  auto b = lockRequest(code, timeout);
  return kernel.ioctl(fd, code, b.data()) == 0 ? get32(b, 4) : 0xFFFFFFFF;
}

// Two pipes that let a parent and its child take turns.
class Turns {
public:
  Turns() {
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) throw std::runtime_error("pipe");
  }
  ~Turns() {
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) ::close(fd);
  }
  void passToChild() { pass(toChild_[1]); }
  void passToParent() { pass(toParent_[1]); }
  bool waitInChild() { return wait(toChild_[0]); }
  bool waitInParent() { return wait(toParent_[0]); }

private:
  static void pass(int fd) {
    const char c = 1;
    if (::write(fd, &c, 1) != 1) ::_exit(90);
  }
  static bool wait(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1;
  }
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
};

// Runs child in a forked process; returns its exit status (0: all its checks held).
pid_t startChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  return pid;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SharedState : public ::testing::Test {
protected:
  SharedState() {
    SimKernel setup(copy.path());
    EXPECT_EQ(setup.makeCharNode("/dev/kvn0", 0600, 252, 0), 0);
  }
  // The clock is held: the child's lock times out only when the parent advances it.
  ScenarioCopy copy{KVSIM_LAB_SCENARIO, holdingClock()};
};

TEST_F(SharedState, TwoProcessesTakeTurnsSeeEachOthersChangesAndTheLogKeepsTheirOrder) {
  // One kernel made before the fork and used by both, as a forking daemon
  // uses the one the preloaded library made: requests are made for the caller.
  SimKernel kernel(copy.path(), 0);
  const int fd = kernel.open("/dev/kvn0", O_RDWR);
  ASSERT_GE(fd, 0);
  kernel.clearRequestLog();
  constexpr int kRounds = 5;
  Turns turns;
  const pid_t child = startChild([&] {
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
      if (!turns.waitInChild()) return 91;
      if (round > 0 && readSerial(kernel, fd) != "PARENT-" + std::to_string(round - 1)) ++failures;
      if (!writeSerial(kernel, fd, "CHILD-" + std::to_string(round))) ++failures;
      turns.passToParent();
    }
    // The child takes the driver lock and keeps it while the parent tries.
    if (!turns.waitInChild()) return 92;
    if (lockStatus(kernel, fd, 0x106, 60000) != 0) ++failures;
    turns.passToParent();
    return failures;
  });
  ASSERT_GT(child, 0);
  for (int round = 0; round < kRounds; ++round) {
    turns.passToChild();
    ASSERT_TRUE(turns.waitInParent());
    EXPECT_EQ(readSerial(kernel, fd), "CHILD-" + std::to_string(round));
    EXPECT_TRUE(writeSerial(kernel, fd, "PARENT-" + std::to_string(round)));
  }
  turns.passToChild();
  ASSERT_TRUE(turns.waitInParent());
  EXPECT_EQ(lockStatus(kernel, fd, 0x106, 1000), 0x1002u);  // held by the child
  EXPECT_EQ(lockStatus(kernel, fd, 0x107, 0), 0x1001u);     // not the parent's to release
  ASSERT_EQ(exitStatusOf(child), 0);
  kernel.advanceClock(60001);
  EXPECT_EQ(lockStatus(kernel, fd, 0x106, 1000), 0u);  // the child's lock timed out

  // Every request of both processes, in the order they were made.
  const auto log = kernel.requestLog(kLatestHost);
  const int parent = ::getpid();
  std::vector<std::pair<int, int>> seen;  // pid, opcode or control code
  for (const LoggedRequest& r : log)
    seen.push_back({r.pid, r.request == 0x108 ? r.opcode() : static_cast<int>(r.request)});
  std::vector<std::pair<int, int>> expected;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) expected.push_back({child, 0x52});
    expected.push_back({child, 0x53});
    expected.push_back({parent, 0x52});
    expected.push_back({parent, 0x53});
  }
  expected.insert(expected.end(), {{child, 0x106}, {parent, 0x106}, {parent, 0x107}, {parent, 0x106}});
  EXPECT_EQ(seen, expected);
  for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].seq, log[i - 1].seq + 1);
  EXPECT_EQ(log.back().outcome, "ok");
  EXPECT_EQ(log[log.size() - 3].outcome, "driver status 0x1002");
  kernel.close(fd);
}

TEST_F(SharedState, ProcessesWorkingAtOnceLoseNoRequestAndNoChange) {
  SimKernel kernel(copy.path(), 0);
  const int fd = kernel.open("/dev/kvn0", O_RDWR);
  ASSERT_GE(fd, 0);
  const std::uint64_t before = kernel.requestCount("latest");
  constexpr int kEach = 150;
  auto work = [&](const std::string& who) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      if (!writeSerial(kernel, fd, who + "-" + std::to_string(i))) ++failures;
      if (readSerial(kernel, fd).empty()) ++failures;
    }
    return failures;
  };
  const pid_t child = startChild([&] { return work("CHILD"); });
  ASSERT_GT(child, 0);
  EXPECT_EQ(work("PARENT"), 0);
  ASSERT_EQ(exitStatusOf(child), 0);

  EXPECT_EQ(kernel.requestCount("latest"), before + 4 * kEach);
  const auto log = kernel.requestLog(kLatestHost);
  ASSERT_EQ(log.size(), kLoggedEntriesLimit);
  for (std::size_t i = 1; i < log.size(); ++i) EXPECT_LT(log[i - 1].seq, log[i].seq);
  // The last change of either process is the state, as a new reader sees it.
  SimKernel reader(copy.path(), 1);
  const int readerFd = reader.open("/dev/kvn0", O_RDWR);
  const std::string last = readSerial(reader, readerFd);
  EXPECT_TRUE(last == "CHILD-" + std::to_string(kEach - 1) || last == "PARENT-" + std::to_string(kEach - 1)) << last;
  reader.close(readerFd);
  kernel.close(fd);
}

// Each way another process or a person changes the state file.
struct ChangeCase {
  const char* name;
  std::function<void(const std::string& path)> change;
};

void setSerial(Json& s, const std::string& serial) {
  for (Json& c : s["controllers"])
    if (c.value("name", "") == "latest") c["serial"] = serial;
}

TEST_F(SharedState, AChangeByAnotherStoreOrToTheFileIsSeenByTheNextRequest) {
  const ChangeCase cases[] = {
      {"another process's store", [](const std::string& path) {
         ScenarioStore other(path);
         other.update([](Json& s) {
           setSerial(s, "BY-STORE");
           return true;
         });
       }},
      {"the file rewritten in place", [](const std::string& path) {
         copyScenario(path, path, [](Json& s) { setSerial(s, "IN-PLACE"); });
       }},
      {"another file put in its place", [](const std::string& path) {
         copyScenario(path, path + ".new", [](Json& s) { setSerial(s, "REPLACED"); });
         std::filesystem::rename(path + ".new", path);
       }},
  };
  const char* expected[] = {"BY-STORE", "IN-PLACE", "REPLACED"};
  SimKernel kernel(copy.path());
  const int fd = kernel.open("/dev/kvn0", O_RDWR);
  ASSERT_GE(fd, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_FALSE(readSerial(kernel, fd).empty()) << cases[i].name;
    cases[i].change(copy.path());
    EXPECT_EQ(readSerial(kernel, fd), expected[i]) << cases[i].name;
  }
  kernel.close(fd);
}

TEST_F(SharedState, EachControllerKeepsItsLastRequestsAndCountsEveryOne) {
  SimKernel kernel(copy.path(), 1000);
  ASSERT_EQ(kernel.makeCharNode("/dev/kva15", 0600, 253, 15), 0);
  const int latest = kernel.open("/dev/kvn0", O_RDWR);
  const int nessa = kernel.open("/dev/kva15", O_RDWR);
  kernel.clearRequestLog();
  const std::uint64_t latestBefore = kernel.requestCount("latest");
  const std::size_t many = kLoggedEntriesLimit + 10;
  for (std::size_t i = 0; i < many; ++i) {
    readSerial(kernel, latest);
    if (i % 10 == 0) readSerial(kernel, nessa);
  }
  const auto log = kernel.requestLog("latest");
  ASSERT_EQ(log.size(), kLoggedEntriesLimit);
  EXPECT_EQ(kernel.requestCount("latest"), latestBefore + many);
  // The oldest ten are gone; the nessa requests in between do not count against latest's.
  EXPECT_EQ(kernel.requestLog("nessa").size(), (many + 9) / 10);
  EXPECT_EQ(log.back().seq - log.front().seq, kLoggedEntriesLimit - 1 + 13);
  for (const LoggedRequest& r : log) {
    EXPECT_EQ(r.controller, "latest");
    EXPECT_EQ(r.host, kLatestHost);
    EXPECT_EQ(r.driver, "vx-nv");
    EXPECT_EQ(r.param(), 9);
  }
  // A fresh copy of a scenario starts a fresh log.
  copyScenario(KVSIM_LAB_SCENARIO, copy.path());
  SimKernel fresh(copy.path());
  EXPECT_EQ(fresh.requestCount("latest"), 0u);
  EXPECT_TRUE(fresh.requestLog("latest").empty());
  kernel.close(latest);
  kernel.close(nessa);
}

}  // namespace
}  // namespace kvsim
