// The link texts of a drive's interface code, as the drive and SMART pages
// show them.
#pragma once

#include <cstdint>

struct ControllerSnapshot;

// "SATA", "SAS" or "--": controllers of family 6 and below have SATA only.
const char* link_protocol_name(uint8_t interface, const ControllerSnapshot& controller);
// "No Device", "Direct Attached", "Expander Attached" or "--" (always "--"
// for family 6 and below).
const char* link_type_name(uint8_t interface, const ControllerSnapshot& controller);
