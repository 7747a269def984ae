/*
 * Tests kv::LinuxOsLayer against a SimMachine built from a JSON description of loaded drivers,
 * controllers, device nodes, injected faults and uname data. Constructing the layer is what scans
 * the drivers, repairs or creates their /dev nodes and assigns hosts to slots 0 to 15. The tests
 * then read the outcome through nodePath, controllerCount, listControllers, openController and
 * getFamily, and check failures through the error that kv_get_last_error reports. The file ends
 * with cases for kv::trim_blanks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/api_error.h"
#include "kvapi/kvapi.h"
#include "sim_machine.h"

namespace {

using ostest::Json;
using ostest::machine;
using ostest::nessaController;
using ostest::SimMachine;

// One driver, vx-nxxx with major 253, whose hosts are found through proc.
const Json kNxxxProc = Json::array({{{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "proc"}}});

::ApiError lastError() {
  ::ApiError e;
  // Copies out the error recorded by the last failing call.
  kv_get_last_error(&e);
  return e;
}

TEST(DriverLayerNodes, CorrectNodesStayWrongOnesAreReplacedMissingOnesCreated0600) {
  Json s = machine(kNxxxProc, Json::array({nessaController("a", 0, 0)}));
  // Node 0 is already right. Node 1 has the wrong minor, node 2 is a regular file and node 3 has
  // the wrong major, so all three must be replaced; nodes 4 to 15 do not exist yet.
  s["nodes"] = Json::array({
      {{"path", "/dev/kva0"}, {"type", "char"}, {"major", 253}, {"minor", 0}, {"mode", 0644}},
      {{"path", "/dev/kva1"}, {"type", "char"}, {"major", 253}, {"minor", 7}, {"mode", 0644}},
      {{"path", "/dev/kva2"}, {"type", "file"}, {"mode", 0644}},
      {{"path", "/dev/kva3"}, {"type", "char"}, {"major", 99}, {"minor", 3}, {"mode", 0644}},
  });
  SimMachine m(s);
  kv::LinuxOsLayer layer(m.kernel());

  EXPECT_EQ(0644, m.node("/dev/kva0")["mode"]) << "a correct node is left untouched";
  // Every replaced or created node becomes a char node 253:n with mode 0600, whatever mode the old
  // node had.
  for (int n = 1; n < 16; ++n) {
    Json node = m.node("/dev/kva" + std::to_string(n));
    ASSERT_FALSE(node.is_null()) << n;
    // A node with no type field counts as char here.
    EXPECT_EQ("char", node.value("type", "char")) << n;
    EXPECT_EQ(253, node["major"]) << n;
    EXPECT_EQ(n, node["minor"]) << n;
    EXPECT_EQ(0600, node["mode"]) << n;
  }
  EXPECT_TRUE(m.node("/dev/kve0").is_null()) << "a driver that is not loaded gets no nodes";
}

TEST(DriverLayerNodes, FailedNodeCreationGivesUpThatDriverOnly) {
  Json drivers = Json::array({{{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "proc"}},
                              {{"name", "vx-nv"}, {"major", 252}, {"hosts", "proc"}}});
  Json s = machine(drivers, Json::array({nessaController("a", 0, 15), nessaController("n", 1, 15, 9, "vx-nv")}));
  // mknod of /dev/kva4 fails with EACCES. vx-nxxx then gets no node path at all and creation stops
  // before kva5, while vx-nv still has host 1 on /dev/kvn15.
  s["faults"] = Json::array({{{"kind", "mknodFails"}, {"path", "/dev/kva4"}, {"errno", "EACCES"}}});
  SimMachine m(s);
  // Clearing first ensures that the recorded error comes from the constructor.
  kv::ApiError::clear();
  kv::LinuxOsLayer layer(m.kernel());
  EXPECT_EQ("", layer.nodePath(0));
  EXPECT_EQ("/dev/kvn15", layer.nodePath(1));
  EXPECT_TRUE(m.node("/dev/kva5").is_null());
  EXPECT_EQ(KV_ERR_OS, lastError().flags & KV_ERR_OS);
  EXPECT_EQ(EACCES, lastError().osErrno);
}

TEST(DriverLayerHosts, ProcHostsTakeTheNextNodeThatOpensFrom15Down) {
  // Only nodes 1 and 0 have a controller behind them.
  SimMachine m(machine(kNxxxProc, Json::array({nessaController("first", 0, 1), nessaController("second", 1, 0)})));
  kv::LinuxOsLayer layer(m.kernel());
  // Searching from 15 down, only nodes 1 and 0 open, so host 0 takes kva1 and host 1 takes kva0.
  EXPECT_EQ("/dev/kva1", layer.nodePath(0));
  EXPECT_EQ("/dev/kva0", layer.nodePath(1));
  EXPECT_EQ(2u, layer.controllerCount());
}

TEST(DriverLayerHosts, SysfsCountsDownOnOldKernelsAndUpOnNewOnes) {
  const Json drivers = Json::array({{{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "sysfs"}}});
  const Json controllers = Json::array({nessaController("x", 3, 0), nessaController("y", 4, 15)});
  struct Case {
    const char* release;
    const char* host3;
    const char* host4;
  } cases[] = {
      {"2.6.9", "/dev/kva15", "/dev/kva0"},
      {"2.6.23-rc1", "/dev/kva15", "/dev/kva0"},
      {"2.6.24", "/dev/kva0", "/dev/kva15"},
      {"2.4.30", "/dev/kva0", "/dev/kva15"},
  };
  // On 2.6 releases before 2.6.24, including 2.6.23-rc1, host 3 maps to kva15 and host 4 to kva0.
  // On 2.6.24 and on 2.4.30 the order is reversed.
  for (const Case& c : cases) {
    SimMachine m(machine(drivers, controllers, c.release));
    kv::LinuxOsLayer layer(m.kernel());
    EXPECT_EQ(c.host3, layer.nodePath(3)) << c.release;
    EXPECT_EQ(c.host4, layer.nodePath(4)) << c.release;
  }
}

TEST(DriverLayerHosts, StatsBeginningWithDriverBelongToTheNxxxDriverOnly) {
  // Only the stats text that begins with "Driver" is taken as vx-nxxx's. Each host still gets the
  // node of its own driver.
  Json drivers = Json::array({{{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "sysfs"}, {"stats", "Driver version 3\n"}},
                              {{"name", "vx-nv"}, {"major", 252}, {"hosts", "sysfs"}, {"stats", "vx-nv stats\n"}}});
  SimMachine m(machine(drivers, Json::array({nessaController("a", 2, 0), nessaController("n", 5, 1, 9, "vx-nv")})));
  kv::LinuxOsLayer layer(m.kernel());
  EXPECT_EQ("/dev/kva0", layer.nodePath(2));
  EXPECT_EQ("/dev/kvn1", layer.nodePath(5));
  EXPECT_EQ(2u, layer.controllerCount());
}

TEST(DriverLayerHosts, HostsAbove15GetNoSlotAndCorruptNothing) {
  // Hosts 16 and 200 lie outside slots 0 to 15 and are skipped. Only host 3 is counted, and every
  // other slot stays empty.
  SimMachine m(machine(kNxxxProc, Json::array({nessaController("big", 16, 14), nessaController("huge", 200, 13),
                                               nessaController("ok", 3, 15)})));
  kv::LinuxOsLayer layer(m.kernel());
  EXPECT_EQ(1u, layer.controllerCount());
  EXPECT_EQ("/dev/kva15", layer.nodePath(3));
  for (int slot = 0; slot < 16; ++slot) {
    if (slot == 3) continue;
    EXPECT_EQ("", layer.nodePath(slot)) << slot;
  }
}

TEST(DriverLayerList, ListsSlotsInSlotOrderWithTheirCount) {
  // Controllers given as hosts 9, 2 and 5 come back in slot order 2, 5, 9. Each id has byte 0 set
  // to 1 and byte 1 set to the slot, and the 13 unused ids are all 0xFF.
  SimMachine m(machine(kNxxxProc, Json::array({nessaController("c9", 9, 15), nessaController("c2", 2, 14),
                                               nessaController("c5", 5, 13)})));
  kv::LinuxOsLayer layer(m.kernel());
  ObjectIdList16 list;
  ASSERT_EQ(0, layer.listControllers(&list));
  ASSERT_EQ(3u, list.count);
  const uint8_t expected[] = {2, 5, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(1, list.ids[i].bytes[0]);
    EXPECT_EQ(expected[i], list.ids[i].bytes[1]);
  }
  for (int i = 3; i < 16; ++i)
    for (uint8_t b : list.ids[i].bytes) EXPECT_EQ(0xFF, b);
}

TEST(DriverLayerList, OnA64BitMachineTheListFailsWith106AndNoNodeIsCreated) {
  Json s = machine(kNxxxProc, Json::array({nessaController("a", 0, 15)}));
  s["uname"]["machine"] = "x86_64";
  SimMachine m(s);
  kv::LinuxOsLayer layer(m.kernel());
  ObjectIdList16 list;
  // On x86_64, listing fails with api code 106, and the constructor has created no node either.
  EXPECT_EQ(-1, layer.listControllers(&list));
  EXPECT_EQ(106, lastError().apiCode);
  EXPECT_TRUE(m.state().value("nodes", Json::array()).empty());
}

TEST(DriverLayerList, NoControllerGivesAnEmptyListAndApiCode1) {
  // With no driver at all, construction records api code 1. Listing still succeeds with count 0,
  // and getFamily on slot 0 fails with that same code.
  SimMachine m(machine(Json::array(), Json::array()));
  kv::LinuxOsLayer layer(m.kernel());
  EXPECT_EQ(1, lastError().apiCode);
  ObjectIdList16 list;
  ASSERT_EQ(0, layer.listControllers(&list));
  EXPECT_EQ(0u, list.count);
  ObjectId id;
  kv_make_controller_id(0, &id);
  EXPECT_EQ(-1, layer.getFamily(id));
  EXPECT_EQ(1, lastError().apiCode);
}

TEST(DriverLayerOpen, ControllerByteOutsideTheSlotsFailsWithoutTouchingAnything) {
  SimMachine m(machine(kNxxxProc, Json::array({nessaController("a", 0, 15)})));
  kv::LinuxOsLayer layer(m.kernel());
  ObjectId id;
  // Byte 16 is one past the last slot. Opening fails with flags exactly KV_ERR_OS and getFamily
  // fails too; opening and closing slot 0 afterwards shows that nothing was disturbed.
  ASSERT_EQ(0, kv_make_controller_id(16, &id));
  int fd = -1;
  EXPECT_EQ(-1, layer.openController(&id, &fd));
  EXPECT_EQ(KV_ERR_OS, lastError().flags);
  EXPECT_EQ(-1, layer.getFamily(id));
  ASSERT_EQ(0, kv_make_controller_id(0, &id));
  ASSERT_EQ(0, layer.openController(&id, &fd));
  EXPECT_EQ(0, layer.closeController(fd));
}

TEST(TrimBlanks, RemovesLeadingAndTrailingBlanksTabsAndNewlines) {
  struct Case {
    const char* in;
    const char* out;
    int removed;
  } cases[] = {{"  abc \n", "abc", 4}, {"\t x y\t", "x y", 3}, {"   ", "", 3}, {"", "", 0}, {"abc", "abc", 0}};
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(c.removed, kv::trim_blanks(buf)) << c.in;
    EXPECT_STREQ(c.out, buf) << c.in;
  }
  // A null pointer returns 1 instead of crashing.
  EXPECT_EQ(1, kv::trim_blanks(nullptr));
}

}  // namespace
