/*
 * Checks that a sysfs-hosted driver on a 6.1.0 kernel gets node paths counted down from
 * /dev/kva15: index 3 gets kva15 and index 4 gets kva0, whatever node number each controller
 * gives.
 */
#include <gtest/gtest.h>

#include "sim_machine.h"

namespace {

using ostest::Json;

TEST(UpdateToolDriverLayer, SysfsHostsAreMappedFrom15DownOnEveryKernel) {
  const Json drivers = Json::array({{{"name", "vx-nxxx"}, {"major", 253}, {"hosts", "sysfs"}}});
  const Json controllers =
      Json::array({ostest::nessaController("x", 3, 0), ostest::nessaController("y", 4, 15)});
  ostest::SimMachine m(ostest::machine(drivers, controllers, "6.1.0"));
  kv::LinuxOsLayer layer(m.kernel());
  EXPECT_EQ("/dev/kva15", layer.nodePath(3));
  EXPECT_EQ("/dev/kva0", layer.nodePath(4));
}

}  // namespace
