// What each device of a controller reports of its own when the scenario
// does not give it: values derived from the device's identity (the drive's
// serial number, the controller's serial number, the phy's number) and from
// the controller's current state (which drive sits on which port, phy or
// enclosure slot), so that every drive, phy and battery answers values of
// its own, the same on every run, and a drive that is removed or inserted
// changes what its phy and its slot report without further bookkeeping.
//
//   drive tables 0x200 | port (a drive on the port):
//     19 reallocated sectors, 20 power-on hours, 22 temperature, 27 world
//     wide name; 31 the phy (when the drive is not in an enclosure, parameter
//     30 255); 32 the phy of the drive's enclosure (parameter 30 names an
//     enclosure whose "phy" is given)
//   phy tables 0x80 + phy: 3 link speed (0 without a device; else 3.0 Gbps
//     or the phy's link limit), 5 device type (1 SATA, 2 SAS, 3 enclosure),
//     6 the phy's own SAS address
//   BBU table 0x8006: 3 serial, 8 install date, 9 last capacity test, 10
//     backup capacity in hours
//   table 0x403: 15 the size of the controller logs (32768), 13 and 14 the
//     print log and the print buffer as text
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "sim_controller.h"

namespace kvsim {

// The array under a key of a JSON object, or an empty array: a reference
// into the object, so that pointers to its entries stay valid.
const Json& listOf(const Json& object, const char* key);

// A 32-bit hash of a text (FNV-1a), the seed of a device's own values.
std::uint32_t identityHash(std::string_view text);

// The drive on a port of a newer-family controller, or null (an empty port,
// a removed drive).
const Json* presentDrive(const Json& controller, unsigned port);

// The wire bytes of a parameter whose value follows from the controller's
// state; false when the parameter has no derived value here (its default
// answers then). size is the parameter's wire size.
bool derivedParamBytes(const Json& controller, const SimContext& context, std::uint16_t table, std::uint16_t param,
                       std::size_t size, std::vector<std::uint8_t>& out);

// The 512 bytes of ATA SMART READ DATA of the drive on a port of a
// newer-family controller: a full attribute table that agrees with the
// drive's parameters 19, 20 and 22, and the checksum in byte 511.
std::array<std::uint8_t, 512> smartReadData(const Json& controller, const SimContext& context, unsigned port);

// SMART READ DATA of a drive from its own values alone (the older series
// keeps no drive parameters of this kind): the values its controller log gives.
std::array<std::uint8_t, 512> ownSmartPage(const Json& controller, const Json& drive);

// "15-Jan-2026" for a time in seconds since 1970, as battery dates are kept.
std::string dayText(std::int64_t seconds);

// Sets byte 511 so that the 512 bytes add up to 0 modulo 256.
void setSmartChecksum(std::span<std::uint8_t> page);

// A controller log as the firmware keeps it: text lines with the time of
// the simulated clock, the newest last, filling size bytes (which 0: the
// print log of controller events; 1: the print buffer of periodic checks).
std::string controllerLog(const Json& controller, const SimContext& context, int which, std::size_t size);

// One line per device of a newer-family controller (drives with their own
// values, phys, battery) for `kvsim show`.
void describeDevices(const Json& controller, const SimContext& context, std::vector<std::string>& lines);

}  // namespace kvsim
