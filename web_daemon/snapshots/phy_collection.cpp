// Collection of the SAS phy snapshots. A getter that fails leaves its field
// at the initial value.
#include "dispatch/page_controller.h"
#include "snapshots/controller_snapshot.h"

int PageController::collectPhys(const ObjectIdList128& list, PhySnapshot* phys, int32_t selection) {
  if (phys == nullptr) return 0;
  const uint32_t count = list.count <= 128 ? list.count : 0;
  // A selection of 0 or more reads only that phy into the matching record, and reads nothing when
  // it is past the count; a negative selection reads every phy.
  if (selection >= 0) {
    if (static_cast<uint32_t>(selection) < count) collectPhy(list.ids[selection], phys[selection]);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) collectPhy(list.ids[i], phys[i]);
  return 0;
}

int PageController::collectPhy(ObjectId id, PhySnapshot& p) {
  uint8_t controllerNumber = 0xFF;
  kv_get_phy_address(id, &controllerNumber, &p.number);
  kv_get_phy_sas_address(id, p.sasAddress);
  kv_get_phy_link_speed_supported(id, &p.linkSpeedSupported);
  kv_get_phy_link_speed(id, &p.linkSpeed);
  kv_get_phy_link_limit(id, &p.linkLimit);
  kv_get_phy_device_type(id, &p.deviceType);
  // attachedPort starts at 255. Only phys with a SATA (1) or SAS (2) drive look up the attached
  // drive, and its port is kept only when both reads succeed.
  p.attachedPort = 255;
  if (p.deviceType == 1 || p.deviceType == 2) {
    if (kv_get_phy_info(id, &p.attachedId) == 0) {
      uint8_t port = 255;
      if (kv_get_port_address(p.attachedId, &controllerNumber, &port) == 0) p.attachedPort = port;
    }
  }
  return 0;
}
