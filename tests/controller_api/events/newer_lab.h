// The simulated lab with a private, writable copy of its scenario, installed
// as the library's driver layer for one test: slot 0 older series, 2 family
// 4, 3 family 6, 4 family 8, 6 family 9 (the slot is the SCSI host number).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "scenario_copy.h"
#include "sim_kernel.h"

namespace kvtest {

inline constexpr uint8_t kOlderSlot = 0;
inline constexpr uint8_t kNessaSlot = 2;
inline constexpr uint8_t kVantorSlot = 3;
inline constexpr uint8_t kYelvaSlot = 4;
inline constexpr uint8_t kLatestSlot = 6;
inline constexpr uint8_t kEmptySlot = 9;

inline ObjectId controllerId(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}

inline ::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

// The controller entry of the lab scenario with the given name.
inline kvsim::Json& labController(kvsim::Json& scenario, const std::string& name) {
  for (kvsim::Json& c : scenario["controllers"])
    if (c.value("name", "") == name) return c;
  throw std::runtime_error("no controller " + name + " in the lab");
}

// The lab's clock is held: tasks, events, battery tests and lock time-outs
// move only when a test advances it (kernel_.advanceClock).
class NewerLab : public ::testing::Test {
protected:
  explicit NewerLab(const std::function<void(kvsim::Json&)>& edit = {})
      : copy_(KVSIM_LAB_SCENARIO, kvsim::holdingClock(edit)), kernel_(copy_.path(), 4242) {
    kv::LinuxOsLayer::reset(kernel_);
    kernel_.clearRequestLog();
    kv::ApiError::clear();
  }
  ~NewerLab() override { kv::LinuxOsLayer::reset(nothing()); }

  // The requests that reached a controller, by its name in the lab.
  std::vector<kvsim::LoggedRequest> requests(const std::string& name) const { return kernel_.requestLog(name); }
  kvsim::Json controllerState(const std::string& name) const {
    kvsim::Json state = kernel_.state();
    return labController(state, name);
  }

  // A driver layer over a machine without drivers, left behind by each test.
  static kv::Kernel& nothing() {
    struct Empty : kv::Kernel {
      int uname(kv::UnameInfo& out) override {
        out.machine = "i686";
        out.release = "6.1.0";
        return 0;
      }
      int readFile(const std::string&, std::string& out, std::size_t) override {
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
      static int fail() {
        errno = ENOENT;
        return -1;
      }
    };
    static Empty empty;
    return empty;
  }

  kvsim::ScenarioCopy copy_;
  kvsim::SimKernel kernel_;
};

}  // namespace kvtest
