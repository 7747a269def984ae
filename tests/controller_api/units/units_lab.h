// The simulated lab with a private, writable copy of its scenario, installed
// as the library's driver layer for one test. Slots are SCSI host numbers:
// 0 older series, 2 family 4 ("nessa"), 3 family 6 ("vantor"), 4 family 8
// ("yelva"), 6 family 9 ("latest").
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "param_tables.h"
#include "scenario_copy.h"
#include "sim_kernel.h"

namespace unittest {

inline constexpr uint8_t kOlder = 0;
inline constexpr uint8_t kNessa = 2;
inline constexpr uint8_t kVantor = 3;
inline constexpr uint8_t kYelva = 4;
inline constexpr uint8_t kLatest = 6;

inline ObjectId controller(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}
inline ObjectId unitId(uint8_t slot, uint8_t unit, uint8_t sub1 = 0xFF, uint8_t sub2 = 0xFF) {
  ObjectId id;
  kv_make_unit_id(slot, 0xFF, unit, sub1, sub2, &id);
  return id;
}
inline ObjectId driveId(uint8_t slot, uint8_t port) {
  ObjectId id;
  kv_make_drive_id(slot, port, &id);
  return id;
}
inline ObjectIdList128 drives(uint8_t slot, std::initializer_list<uint8_t> ports) {
  ObjectIdList128 list;
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  for (uint8_t p : ports) list.ids[list.count++] = driveId(slot, p);
  return list;
}
inline ::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}
inline std::vector<uint8_t> ports(const ObjectIdList128& list) {
  std::vector<uint8_t> out;
  for (uint32_t k = 0; k < list.count; ++k) out.push_back(list.ids[k].bytes[2]);
  return out;
}
inline std::vector<uint8_t> unitNumbers(const ObjectIdList128& list) {
  std::vector<uint8_t> out;
  for (uint32_t k = 0; k < list.count; ++k) out.push_back(list.ids[k].bytes[4]);
  return out;
}

inline kvsim::Json& labController(kvsim::Json& scenario, const std::string& name) {
  for (kvsim::Json& c : scenario["controllers"])
    if (c.value("name", "") == name) return c;
  throw std::runtime_error("no controller " + name + " in the lab");
}

// The lab's family-8 controller without the drives and units of its
// enclosure bay (ports 12-17, units 5-7), for tests that lay out their own
// drives on its ports from 4 up.
inline void withoutBay(kvsim::Json& yelva) {
  kvsim::Json drives = kvsim::Json::array(), units = kvsim::Json::array();
  for (const kvsim::Json& d : yelva["drives"])
    if (d["port"].get<int>() < 4) drives.push_back(d);
  for (const kvsim::Json& u : yelva["units"])
    if (u["number"].get<int>() < 5) units.push_back(u);
  yelva["drives"] = drives;
  yelva["units"] = units;
  for (int port = 12; port < 18; ++port) yelva["params"].erase(kvsim::tableKey(static_cast<std::uint16_t>(0x200 + port)));
}

// A driver layer over nothing, left behind by each test.
struct NoMachine : kv::Kernel {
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

class UnitLab : public ::testing::Test {
protected:
  // The state stays in memory (a sample scenario is never written back):
  // one process is all these tests need, and it keeps each request cheap.
  // The clock is held: tasks move only when a test advances it.
  explicit UnitLab(const std::function<void(kvsim::Json&)>& edit = {})
      : copy_(KVSIM_LAB_SCENARIO, kvsim::holdingClock([&edit](kvsim::Json& s) {
                if (edit) edit(s);
                s["sample"] = true;
              })),
        kernel_(copy_.path(), 4242) {
    kv::LinuxOsLayer::reset(kernel_);
    kernel_.clearRequestLog();
    kv::ApiError::clear();
  }
  ~UnitLab() override {
    static NoMachine nothing;
    kv::LinuxOsLayer::reset(nothing);
  }

  std::vector<kvsim::LoggedRequest> requests(const std::string& name) const { return kernel_.requestLog(name); }
  // The requests to a controller with the opcode, oldest first.
  std::vector<kvsim::LoggedRequest> commands(const std::string& name, uint8_t opcode) const {
    std::vector<kvsim::LoggedRequest> out;
    for (const auto& r : kernel_.requestLog(name))
      if (r.isNewer() && r.opcode() == opcode) out.push_back(r);
    return out;
  }
  kvsim::Json controllerState(const std::string& name) const {
    kvsim::Json state = kernel_.state();
    return labController(state, name);
  }
  kvsim::Json scsiWrites() const { return kernel_.state().value("scsiWrites", kvsim::Json::array()); }

  kvsim::ScenarioCopy copy_;
  kvsim::SimKernel kernel_;
};

}  // namespace unittest
