// SCSI commands to the drives of a family-8 controller: the firmware's drive
// pass-through (opcode 0x11 with command size 0x43 without data, 0xF1 with
// data), answered from the controller's "drives" list.
//
// Answered: TEST UNIT READY, INQUIRY (standard data, VPD pages 0x00 and
// 0x80), REQUEST SENSE (no sense pending) and READ CAPACITY(10). Any other
// command, or a field the drive does not support, is refused by the drive:
// SCSI status 2 (CHECK CONDITION) in packet byte 132, fixed-format sense
// data (18 bytes) at the start of the reply area, and the firmware code
// 0x02C2 with its texts. A request the firmware itself cannot take (sizes,
// fields, a port without a drive) gets a controller error as usual.
//
// Drive fields used: "model" (INQUIRY product), "serial" (VPD page 0x80),
// "firmware" (INQUIRY revision: its last four characters), "capacity"
// (sectors of 512 bytes), and "vendor" (default "ATA").
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "json.h"
#include "sim_controller.h"

namespace kvsim {

// Answers a newer-family command packet when it is a SCSI command to a drive
// of a family-8 controller; nullopt for any other packet. The inner optional
// is the controller error (or the drive's CHECK CONDITION), if any.
std::optional<std::optional<ControllerError>> runDriveScsiRequest(Json& controller, const SimContext& context,
                                                                  std::span<std::uint8_t> packet,
                                                                  std::span<std::uint8_t> data);

}  // namespace kvsim
