// The enclosures behind a newer-family controller: the firmware's SCSI
// pass-through command (opcode 0x10) delivers INQUIRY, RECEIVE DIAGNOSTIC
// RESULTS, SEND DIAGNOSTIC, READ BUFFER and WRITE BUFFER to the SES or
// SAF-TE enclosure at the addressed position. Which protocol the positions
// speak is the controller's enclosure protocol (table 8 parameter 2).
//
// Scenario form, inside a controller:
//   "params": {"0x0008": {"2": 1, "4": {"hex": "0102..."}}}   protocol, access modes
//   "enclosures": [
//     {"position": 0, "subenclosures": [                        SES: one entry per LUN
//        {"vendor": "SIMENC", "product": "SIM-SES-12", "revision": "0102",
//         "logicalId": "5000C50000000001", "serial": "ENC000001", "help": "...",
//         "deviceType": 13, "inquiryRevision": "A1B2",
//         "elements": [{"type": 3, "count": 4, "status": ["01000000", ...]}, ...]}]},
//     {"position": 1, "vendor": "Vorq", "product": "SIM-SAFTE", "signature": true,   SAF-TE
//      "fans": 2, "supplies": 2, "slots": 4, "door": 1, "sensors": 2, "alarm": 1, "celsius": true,
//      "fanStatus": [0, 0], "supplyStatus": [0, 0], "slotIds": [0, 1, 2, 3], "doorStatus": 0,
//      "alarmStatus": 0, "temperatures": [40, 42], "slotStatus": ["00000001", ...],
//      "identify": [0, 0, 0, 0], "flags": "000000"}]
// Texts are padded with spaces to their field widths. An element status
// not given is "01000000" (OK); the overall elements are all zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "sim_controller.h"

namespace kvsim {

// Answers a newer-family command packet with opcode 0x10; nullopt for any
// other opcode. The inner optional is the controller error, if any.
std::optional<std::optional<ControllerError>> runEnclosureRequest(Json& controller, const SimContext& context,
                                                                  std::span<std::uint8_t> packet,
                                                                  std::span<std::uint8_t> data);

// One line per enclosure of a controller, with its slots as the controller
// sees them now (SAF-TE: slot=port of each slot holding a drive; SES: the
// enclosure's status and the slots holding a drive), for `kvsim show`.
void describeEnclosures(const Json& controller, const SimContext& context, std::vector<std::string>& lines);

}  // namespace kvsim
