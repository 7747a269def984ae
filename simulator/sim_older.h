// The older series' unit and drive model: the drive and unit summaries, the
// drive tables (0x200 + port), the unit tables (0x300 + unit), the unit
// progress (0x406) and the commands that change units and drives, answered
// from the controller's state and decoded at the byte offsets of the older
// command packet, with this file's own code.
//
// Controller state (JSON, inside an older-series controller's object):
//   "drives": [{"port": 0,            the port the drive is cabled to
//               "status": 255,        the drive status byte (default 255)
//               "capacity": 1000000,  blocks of 512 bytes
//               "model": TEXT, "serial": TEXT, "firmware": TEXT,
//               "removed": false,     true: taken out of use (status reads 0)
//                                     until a port scan finds it again
//               "config": "HEX"}]     a unit descriptor the drive carries from
//                                     another controller; importing the drive
//                                     makes a unit of it
//   "units": [{"number": 0,           unit number 0-15
//              "state": 255,          raw unit state byte
//              "descriptor": "HEX",   the unit descriptor as the firmware keeps it
//              "writeCache": 1,
//              "progress": [0, ...],  eight progress values in tenths of a percent
//              "paused": false,       a paused rebuild
//              "descriptorLength": N} the length the unit table reports, when
//                                     it is to differ from the descriptor's + 3
//   "mediaScan": false, "errorLog": TEXT
// Units are numbered 0-15 and ports 0 to the port count (table 0x403
// parameter 3) minus 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "sim_controller.h"

namespace kvsim {

// Older-series controller errors of the model (catalogue type 14).
constexpr std::uint16_t kOlderInvalidPortMap = 0x00C4;
constexpr std::uint16_t kOlderInvalidUnit = 0x00CB;
constexpr std::uint16_t kOlderNoFreeUnit = 0x00CF;
constexpr std::uint16_t kOlderUnsupportedCmd = 0x00DB;
constexpr std::uint16_t kOlderBadSize = 0x0EC1;
constexpr std::uint16_t kOlderSglMismatch = 0x10C1;
constexpr std::uint16_t kOlderTableMissing = 0x15C1;
constexpr std::uint16_t kOlderParamMissing = 0x16C1;
constexpr std::uint16_t kOlderUpgradeImage = 0x2DC1;
constexpr std::uint16_t kOlderCreateValue = 0x31C4;
constexpr std::uint16_t kOlderCreateConfig = 0x31DB;
constexpr std::uint16_t kOlderReplaceType = 0x32C4;
constexpr std::uint16_t kOlderNotMember = 0x3EC4;
constexpr std::uint16_t kOlderNotAMemberDrive = 0x3EC1;
constexpr std::uint16_t kOlderVerifyFailed = 0x3CC4;
constexpr std::uint16_t kOlderReplaceTooSmall = 0x40C4;
constexpr std::uint16_t kOlderNoDrive = 0x41C4;
constexpr std::uint16_t kOlderDriveBusy = 0x42C4;
constexpr std::uint16_t kOlderInvalidAport = 0x43C4;

// The catalogue text of an older-series controller error this model answers.
const char* olderErrorText(std::uint16_t code);

// One drive place named by a unit descriptor: the byte offset of its port
// byte and the member index as the replace command counts it.
struct DescriptorPlace {
  std::size_t portAt;
  unsigned member;
};
// Every drive place of a descriptor (none for a malformed one).
std::vector<DescriptorPlace> descriptorPlaces(std::span<const std::uint8_t> descriptor);

}  // namespace kvsim
