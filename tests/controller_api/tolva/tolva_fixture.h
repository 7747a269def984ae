// A simulated machine with an older-series controller in slot 0, a family-4
// controller in slot 1 and slot 2 empty, installed as the library's driver
// layer. The older controller has eight ports; drives on ports 0-5; unit 0
// a RAID 1 of ports 0 and 1, unit 1 a single drive on port 5.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "os/linux_os_layer.h"
#include "sim_machine.h"
#include "wire.h"

namespace tolvatest {

using Json = nlohmann::json;

// Descriptor bytes written out by hand, as hex for the scenario.
inline std::string hex(const std::vector<uint8_t>& bytes) { return kvsim::toHex(bytes); }

// This writes `v` little-endian into bytes `at` to `at+3`. The vector must already hold them.
inline void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A member-type descriptor (types 0, 1, 2, 5): header, then one entry per port.
inline std::vector<uint8_t> memberDescriptor(uint8_t type, uint8_t stripe, std::vector<uint8_t> ports,
                                             uint32_t total, uint32_t member, uint16_t degraded = 0) {
  // Header byte 0 holds the entry count, byte 1 the type, byte 2 the stripe code, bytes 3-4 the
  // degraded mask little-endian and bytes 8-11 the total. Each 12-byte entry holds 12 at byte 1,
  // the port at 2, its index at 3 and the member capacity at 8-11.
  std::vector<uint8_t> d(12 + 12 * ports.size(), 0);
  d[0] = static_cast<uint8_t>(ports.size());
  d[1] = type;
  d[2] = stripe;
  d[3] = static_cast<uint8_t>(degraded & 0xFF);
  d[4] = static_cast<uint8_t>(degraded >> 8);
  put32(d, 8, total);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    d[12 + 12 * i + 1] = 12;
    d[12 + 12 * i + 2] = ports[i] == 0xFF ? 0xFF : ports[i];
    d[12 + 12 * i + 3] = static_cast<uint8_t>(i);
    put32(d, 12 + 12 * i + 8, member);
  }
  return d;
}

inline std::vector<uint8_t> singleDescriptor(uint8_t type, uint8_t port, uint32_t capacity) {
  // The 12-byte header alone, with byte 0 left 0, as unit 1 and drive configurations use it.
  std::vector<uint8_t> d(12, 0);
  d[1] = type;
  d[2] = port;
  put32(d, 8, capacity);
  return d;
}

inline Json drive(int port, uint32_t capacity, Json extra = Json::object()) {
  Json d = {{"port", port}, {"capacity", capacity}, {"model", "ST3500 " + std::to_string(port)},
            {"serial", "SN" + std::to_string(port)}, {"firmware", "3.AAE"}};
  // Keys in `extra` replace the defaults, as drive 0's padded model does.
  for (auto& [k, v] : extra.items()) d[k] = v;
  return d;
}

inline Json olderController() {
  // The model's padding is trimmed by the library, as the model test expects. Table 0x0403
  // parameter 3 is 8, and table 0x0405 parameters 3 and 4 are 16 and 25, the pair rate 3 writes.
  Json c = {{"name", "older"}, {"driver", "vx-xxxx"}, {"host", 0}, {"node", 15},
            {"model", "  KX-3004  "}, {"serial", "T3004A0001234"},
            {"firmware", {{"running", "FW 1.05.00.068"}, {"pending", nullptr}}},
            {"params", {{"0x0403", {{"3", 8}}}, {"0x0405", {{"3", 16}, {"4", 25}}}}}};
  c["drives"] = Json::array({drive(0, 1000000, {{"model", "  WDC WD5000AAKS \t"}}), drive(1, 1200000),
                             drive(2, 1000000), drive(3, 1200000), drive(4, 2000000), drive(5, 500000)});
  // Unit 0 is type 2 over ports 0 and 1 with its write cache on. Unit 1 is type 12 on port 5 with
  // its write cache off.
  c["units"] = Json::array({
      {{"number", 0}, {"state", 255}, {"writeCache", 1},
       {"descriptor", hex(memberDescriptor(2, 0, {0, 1}, 997952, 997952))}},
      {{"number", 1}, {"state", 255}, {"writeCache", 0}, {"descriptor", hex(singleDescriptor(12, 5, 500000))}},
  });
  c["events"] = Json::array({{{"code", 2}, {"number", 3}}});
  c["errorLog"] = "E1 port 2 timeout\n";
  return c;
}

// The older controller goes on the compat-versioned `vx-xxxx` driver and the newer one on host 1.
// This makes slot 0 the older series and slot 1 the family-4 controller.
inline Json scenario(Json older) {
  Json drivers = Json::array({{{"name", "vx-xxxx"}, {"major", 254}, {"hosts", "proc"}, {"compat", {{"version", "1.26.02.002"}}}},
                              {{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "proc"}}});
  return ostest::machine(drivers, Json::array({std::move(older), ostest::nessaController("newer", 1, 15)}));
}

inline ObjectId controllerId(uint8_t slot) {
  ObjectId id;
  kv_make_controller_id(slot, &id);
  return id;
}
// 0xFF in `sub1` or `sub2` leaves that depth unnamed, so the default names the top-level unit.
inline ObjectId unitId(uint8_t unit, uint8_t sub1 = 0xFF, uint8_t sub2 = 0xFF, uint8_t slot = 0) {
  ObjectId id;
  kv_make_unit_id(slot, 0xFF, unit, sub1, sub2, &id);
  return id;
}
inline ObjectId driveId(uint8_t port, uint8_t slot = 0) {
  ObjectId id;
  kv_make_drive_id(slot, port, &id);
  return id;
}
inline ObjectIdList128 driveList(std::vector<uint8_t> ports, uint8_t slot = 0) {
  ObjectIdList128 list;
  // Unused ids are all 0xFF bytes, and `count` is then rebuilt from `ports`.
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  for (uint8_t p : ports) list.ids[list.count++] = driveId(p, slot);
  return list;
}

inline ::ApiError lastError() {
  ::ApiError e;
  kv_get_last_error(&e);
  return e;
}

class OlderSeries : public ::testing::Test {
protected:
  // The machine is installed as the library's layer and its log cleared, so only the test's own
  // calls are logged.
  explicit OlderSeries(Json older = olderController()) : machine(scenario(std::move(older))) {
    kv::LinuxOsLayer::reset(machine.kernel());
    machine.kernel().clearRequestLog();
  }
  // The destructor body runs before `machine` is destroyed. This lets the library switch to a
  // shared empty machine before this kernel is freed.
  ~OlderSeries() override {
    static ostest::SimMachine nothing(ostest::machine(Json::array(), Json::array()));
    kv::LinuxOsLayer::reset(nothing.kernel());
  }

  // Only requests sent to the controller named "older" are returned.
  std::vector<kvsim::LoggedRequest> requests() { return machine.kernel().requestLog("older"); }
  // This reads the controller from the kernel's current state, so it reflects changes the calls
  // made, and is null if the controller is absent.
  Json older() {
    const Json state = machine.state();
    for (const Json& c : state["controllers"])
      if (c.value("name", "") == "older") return c;
    return nullptr;
  }
  // This is null once the unit is deleted or removed, which the deletion tests check with
  // `is_null()`.
  Json unit(int number) {
    const Json controller = older();
    for (const Json& u : controller.value("units", Json::array()))
      if (u.value("number", -1) == number) return u;
    return nullptr;
  }

  ostest::SimMachine machine;
};

}  // namespace tolvatest
