// The controller-level operations over the simulated drivers and
// controllers: family detection across a lab, refused arguments that never
// reach a controller, and two processes meeting at the driver lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/api_error.h"
#include "families/nessa_family.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "sim_kernel.h"

namespace {

namespace fs = std::filesystem;

ObjectId controllerId(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}

::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

// A private copy of a fixture scenario, removed afterwards.
class ScenarioCopy {
public:
  explicit ScenarioCopy(const std::string& name) {
    // mkdtemp rewrites the XXXXXX inside pattern, so pattern must be a writable array. dir points
    // into it and is copied into dir_ before pattern goes out of scope.
    char pattern[] = "/tmp/kv-families-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) throw std::runtime_error("cannot create a temporary directory");
    dir_ = dir;
    path_ = dir_ + "/" + name;
    // copy_file without an error_code throws when it fails, so a scenario that is missing stops
    // the test in its constructor.
    fs::copy_file(fs::path(KV_TEST_FIXTURES) / name, path_);
  }
  ~ScenarioCopy() {
    // The error_code overload keeps the destructor from throwing. A directory that cannot be
    // removed is ignored.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& path() const { return path_; }

private:
  std::string dir_;
  std::string path_;
};

// Installs a kernel as the library's for one test and leaves a machine
// without controllers behind.
class InstalledKernel {
public:
  explicit InstalledKernel(kv::Kernel& kernel) { kv::LinuxOsLayer::reset(kernel); }
  // Installing the empty kernel on destruction means the library no longer holds the test's kernel
  // once that kernel is gone.
  ~InstalledKernel() { kv::LinuxOsLayer::reset(empty()); }

private:
  // A kernel with no drivers at all.
  struct Empty : kv::Kernel {
    int uname(kv::UnameInfo& out) override {
      out.machine = "i686";
      out.release = "6.1.0";
      return 0;
    }
    int readFile(const std::string&, std::string& out, std::size_t) override {
      // Every file read yields only the heading of a character-device list, so no driver can be
      // found in it.
      out = "Character devices:\n";
      return 0;
    }
    int listDirectory(const std::string&, std::vector<std::string>&) override { return fail(); }
    int statNode(const std::string&, kv::NodeInfo&) override { return fail(); }
    int makeCharNode(const std::string&, unsigned, unsigned, unsigned) override { return fail(); }
    int removeNode(const std::string&) override { return fail(); }
    int writeFile(const std::string&, const std::string&) override { return fail(); }
    int open(const std::string&, int) override { return fail(); }
    int close(int) override { return fail(); }
    int ioctl(int, unsigned long, void*) override { return fail(); }
    // Every other call fails with ENOENT, as if the file or node did not exist.
    static int fail() {
      errno = ENOENT;
      return -1;
    }
  };
  // A function-local static, built on first use and alive until the program exits, so it can stay
  // installed after every test.
  static kv::Kernel& empty() {
    static Empty kernel;
    return kernel;
  }
};

TEST(SimulatedFamilies, DecidedOnceFromTheDriverAndTheArchitectureId) {
  ScenarioCopy scenario("families.json");
  kvsim::SimKernel kernel(scenario.path());
  kv::ApiError::clear();
  // Built directly over this kernel, without being installed, so getFamily asks only this
  // scenario's controllers.
  kv::LinuxOsLayer layer(kernel);

  const struct {
    int host;
    const char* name;
    ControllerFamily family;
  } cases[] = {{0, "older", 3},  {1, "arch4", 4},  {2, "arch5", 4},   {3, "arch6", 6},       {4, "arch7", 6},
               {5, "arch8", 8},  {6, "arch9", 9},  {7, "arch10", -1}, {8, "unreadable", -1}, {9, nullptr, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.family, layer.getFamily(controllerId(static_cast<uint8_t>(c.host)))) << "host " << c.host;
    // Host 9 has no controller in the scenario, so it has no request log to inspect.
    if (c.name == nullptr) continue;
    const auto log = kernel.requestLog(std::string(c.name));
    // Family 3 is decided without asking the controller. Every other named host gets exactly one
    // read of 0x402/14, even when that read fails or names no family.
    if (c.family == 3) {
      EXPECT_TRUE(log.empty()) << "the older series is never asked";
    } else {
      ASSERT_EQ(1u, log.size()) << c.name;
      EXPECT_EQ(0x402, log[0].table());
      EXPECT_EQ(14, log[0].param());
    }
  }
  // The failed read's error stays in the record.
  EXPECT_EQ(0x010C, lastError().controllerCode);
}

TEST(SimulatedFamilies, TheSampleLabHasOneControllerOfEveryFamily) {
  // Reads the shipped lab scenario in place rather than a copy. Hosts 1 and 5 have no family
  // there.
  kvsim::SimKernel kernel(KVSIM_LAB_SCENARIO);
  kv::LinuxOsLayer layer(kernel);
  const struct {
    int host;
    ControllerFamily family;
  } cases[] = {{0, 3}, {2, 4}, {3, 6}, {4, 8}, {6, 9}, {1, -1}, {5, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.family, layer.getFamily(controllerId(static_cast<uint8_t>(c.host)))) << "host " << c.host;
}

class SimulatedController : public ::testing::Test {
protected:
  // Members are built in declaration order: the copy, then the kernel that opens it, then its
  // installation. They are destroyed in reverse, so the empty kernel is installed before the
  // simulated one goes and the copy is removed last.
  SimulatedController() : scenario("families.json"), kernel(scenario.path()), installed(kernel) {
    // Drops the requests made while setting up, so totalRequests counts only what a test sends.
    kernel.clearRequestLog();
  }
  std::size_t totalRequests() const {
    std::size_t n = 0;
    // Hosts 0 to 8 are the ones with controllers in families.json.
    for (int host = 0; host <= 8; ++host) n += kernel.requestLog(host).size();
    return n;
  }

  ScenarioCopy scenario;
  kvsim::SimKernel kernel;
  InstalledKernel installed;
  const ObjectId older = controllerId(0);
  const ObjectId vantor = controllerId(3);
  const ObjectId latest = controllerId(6);
};

// The log is never cleared between cases, so one request sent by any case would also fail the
// count for every later case.
TEST_F(SimulatedController, RefusedArgumentsNeverReachAController) {
  const int32_t zero = 0, six = 6;
  uint16_t start = 0, duration = 0;
  uint8_t byte = 0;
  int32_t value = 0;
  char model[64];
  ObjectId wild = vantor;
  // 99 lies outside the controller slots, which gives code 8 instead of a family lookup.
  wild.bytes[1] = 99;
  const struct {
    const char* name;
    std::function<int()> call;
    int32_t apiCode;
  } cases[] = {
      {"rebuild rate 0", [&] { return kv_set_rebuild_rate(vantor, &zero); }, 45},
      {"verify rate 6", [&] { return kv_set_verify_rate(vantor, &six); }, 45},
      {"stagger 61", [&] { return kv_set_stagger_time(vantor, 61); }, 58},
      {"extended stagger 31", [&] { return kv_set_extended_stagger_time(vantor, 31); }, 58},
      {"rebuild task slot 7", [&] { return kv_set_rebuild_task(vantor, 7, 60, 30); }, 122},
      {"verify task slot 9", [&] { return kv_get_verify_task(vantor, 9, &start, &duration); }, 122},
      {"phy operation on a controller id", [&] { return kv_get_phy_device_type(vantor, &byte); }, 120},
      {"controller byte outside the slots", [&] { return kv_get_controller_model(wild, model); }, 8},
      {"older series without the operation", [&] { return kv_get_stagger_time(older, &value); }, 2},
      {"extended stagger on family 4", [&] { return kv_set_extended_stagger_time(controllerId(1), 5); }, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, c.call()) << c.name;
    EXPECT_EQ(c.apiCode, lastError().apiCode) << c.name;
    EXPECT_EQ(0u, totalRequests()) << c.name;
  }
  // A shape whose family-9 column is empty: -1 without a request either.
  int32_t stagger = 0;
  EXPECT_EQ(-1, kv_get_stagger_time(latest, &stagger));
  EXPECT_EQ(0u, totalRequests());
}

TEST_F(SimulatedController, SettingsAndRatesRoundTripThroughTheFirmware) {
  int32_t rate = 0;
  const int32_t three = 3;
  ASSERT_EQ(0, kv_set_rebuild_rate(vantor, &three));
  ASSERT_EQ(0, kv_get_rebuild_rate(vantor, &rate));
  EXPECT_EQ(3, rate);

  // A spin-up count of 9 is refused with 57 before anything is written, and 8 is accepted and read
  // back.
  EXPECT_EQ(-1, kv_set_spinups_allowed(vantor, 9));
  EXPECT_EQ(57, lastError().apiCode);
  ASSERT_EQ(0, kv_set_spinups_allowed(vantor, 8));
  int32_t spinups = 0;
  ASSERT_EQ(0, kv_get_spinups_allowed(vantor, &spinups));
  EXPECT_EQ(8, spinups);

  char model[64];
  // Pre-filled with '#', so the loop below shows that the model is zero-filled through all 64
  // bytes, not just terminated.
  std::memset(model, '#', sizeof model);
  ASSERT_EQ(0, kv_get_controller_model(vantor, model));
  EXPECT_GT(std::strlen(model), 0u);
  for (std::size_t i = std::strlen(model); i < sizeof model; ++i) ASSERT_EQ('\0', model[i]);

  // Enabling AV mode also turns LBA reordering off. lba starts at 1, so an output that was never
  // written would fail.
  ASSERT_EQ(0, kv_enable_av_mode(vantor));
  uint8_t av = 0, lba = 1;
  ASSERT_EQ(0, kv_get_av_mode(vantor, &av));
  ASSERT_EQ(0, kv_get_lba_reordering(vantor, &lba));
  EXPECT_EQ(1, av);
  EXPECT_EQ(0, lba);
}

TEST_F(SimulatedController, ScheduleWriteOfAnotherProcessFailsCleanlyWhileTheLockIsHeld) {
  // The lock's 5-s time-out follows the simulated clock: held, the lock is
  // still there at the refused write and at the unlock however slowly the
  // test runs.
  kernel.holdClock();
  // Process A over the same scenario file takes the driver lock.
  kvsim::SimKernel otherProcess(scenario.path(), kernel.pid() + 1);
  kv::LinuxOsLayer otherLayer(otherProcess);
  kv::NessaFamily otherFamily(&otherLayer);
  ASSERT_EQ(0, otherFamily.lockController(vantor, 5000));
  // Drops everything logged so far, so later counts start from this process's calls.
  kernel.clearRequestLog();

  ScheduleSlot before[7];
  // Reading the schedule works while the other process holds the lock.
  ASSERT_EQ(0, kv_get_schedule_tasks(vantor, before));
  ScheduleSlot wanted[7];
  // Slot s is shifted by 1440·s. For slot 2 this gives 2940, 3000, 30, 3060 and 45.
  for (uint16_t s = 0; s < 7; ++s) wanted[s] = {uint16_t(1440 * s + 60), uint16_t(1440 * s + 120), 30,
                                                uint16_t(1440 * s + 180), 45};
  // Clears the schedule read just made, so the log holds only the write attempt.
  kernel.clearRequestLog();
  EXPECT_EQ(-1, kv_set_schedule_tasks(vantor, wanted));
  const ::ApiError e = lastError();
  EXPECT_EQ(0x20004u, e.flags);
  EXPECT_EQ(0x1002, e.driverCode);

  // Ten lock requests, nothing written, no unlock.
  const auto log = kernel.requestLog(3);
  // The write tries request 0x106 ten times, each under this process's pid rather than the
  // holder's. It then gives up before any write or unlock request.
  ASSERT_EQ(10u, log.size());
  for (const auto& r : log) {
    EXPECT_EQ(0x106u, r.request);
    EXPECT_EQ(kernel.pid(), r.pid);
  }
  ScheduleSlot after[7];
  ASSERT_EQ(0, kv_get_schedule_tasks(vantor, after));
  // The schedule after the refused write matches the one before, byte for byte.
  EXPECT_EQ(0, std::memcmp(before, after, sizeof before));

  // Once released, the same write goes through whole.
  ASSERT_EQ(0, otherFamily.unlockController(vantor));
  ASSERT_EQ(0, kv_set_schedule_tasks(vantor, wanted));
  ASSERT_EQ(0, kv_get_schedule_tasks(vantor, after));
  EXPECT_EQ(0, std::memcmp(wanted, after, sizeof wanted));
  // No descriptor stays open after the refused write and the accepted one.
  EXPECT_EQ(0u, kernel.openDescriptors());
}

}  // namespace
