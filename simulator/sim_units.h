// The units and drives of a newer-family controller: the drive and unit
// summaries, the drive tables 0x200 + port and unit tables 0x300 + unit,
// and the commands that change units and drives (create 0x74, delete 0x15,
// verify 0x05, rebuild 0x09 and 0x17, flush 0x0E, migrate/mirror/split
// 0x6F, scan and auto-detect 0x06, import 0x07, remove port 0x0A) and the
// ATA pass-through (0x11, 0xB1). Background tasks (rebuild, verify,
// migration) progress with the simulated clock.
//
// Scenario form, inside a controller:
//   "drives": [{"port": 0, "model": "...", "serial": "...", "firmware": "...",
//               "capacity": 976773168, "status": 129, "flags": 1}]
//   "units":  [{"number": 0, "type": 5, "stripe": 7, "drives": [0, 1, 2],
//               "status": 255, "member": 255, "name": "...", "volumes": [...]},
//              {"number": 1, "type": 0, "stripe": 7,
//               "subunits": [{"type": 2, "drives": [3, 4]}, {"type": 2, "drives": [5, 6]}]}]
// A member slot without a drive is port 255. Removed drives are kept in
// "removedDrives" until a port scan takes them in again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "json.h"
#include "sim_controller.h"

namespace kvsim {

// Answers a newer-family command packet when it belongs to the unit and
// drive model; nullopt when it does not (the controller's other handlers
// take it then). The inner optional is the controller error, if any.
std::optional<std::optional<ControllerError>> runUnitRequest(Json& controller, const SimContext& context,
                                                             std::span<std::uint8_t> packet,
                                                             std::span<std::uint8_t> data);

// Moves the controller's background tasks (rebuild, verify, migration) on to
// the clock's present and posts the events of those that ended; every request
// to the controller does this first.
void advanceUnitTasks(Json& controller, const SimContext& context);

// "/proc/scsi/scsi" as the SCSI layer lists it: the devices that the
// recorded SCSI-layer writes ("scsiWrites") added and did not remove.
std::string scsiDeviceListing(const Json& scenario);

// Duration of the simulated background tasks, in milliseconds.
inline constexpr std::int64_t kRebuildMs = 60000;
inline constexpr std::int64_t kVerifyMs = 30000;
inline constexpr std::int64_t kMigrateMs = 60000;
inline constexpr std::int64_t kInitializeMs = 30000;

}  // namespace kvsim
