// Parameters of the later newer-family generations, declared as data: the
// bus information, enclosure link limits, maxima and drive-kind settings of
// the controller (table 0x403), drive queuing, link speeds, world wide name
// and phy of each drive (tables 0x200 | port), the write-cache protection
// and Fennix settings of each unit (tables 0x300 | unit), the phys' link speeds,
// limits and SAS addresses (tables 0x80 + phy).
#include "param_tables.h"

namespace kvsim {
namespace {

constexpr ValueKind U = ValueKind::UInt;
constexpr ValueKind B = ValueKind::Bytes;
constexpr bool RO = false;
constexpr bool RW = true;
constexpr unsigned kVantorOn = familyBit(6) | familyBit(8);
constexpr unsigned kBusInfo = familyBit(6) | familyBit(8) | familyBit(9);
constexpr unsigned kYelva = familyBit(8);
constexpr unsigned kWithPhys = familyBit(8) | familyBit(9);

const ParamDecl kGenerations[] = {
    // Bus information: 64-bit, PCI Express 2.5 Gbps per lane, eight lanes.
    {0x403, 1, 26, 4, U, RO, kBusInfo, nullptr, "8452", 0},
    {0x403, 1, 37, 1, U, RW, kYelva, nullptr, "0", 0},
    {0x403, 1, 38, 1, U, RW, kYelva, nullptr, "0", 0},
    {0x403, 1, 39, 2, U, RO, kYelva, nullptr, "32", 0},
    {0x403, 1, 40, 2, U, RO, kYelva, nullptr, "32", 0},
    {0x403, 1, 41, 2, U, RO, kYelva, nullptr, "16", 0},
    {0x403, 1, 47, 4, U, RW, kYelva, nullptr, "0", 0},
    {0x403, 1, 48, 4, U, RW, kYelva, nullptr, "0", 0},
    {0x403, 1, 49, 4, U, RW, kYelva, nullptr, "0", 0},
    {0x403, 1, 50, 4, U, RW, kYelva, nullptr, "0", 0},
    // Drives: queuing supported and enabled, supported and current link speed.
    {0x200, 256, 15, 1, U, RO, kVantorOn, nullptr, "1", 0, TableScope::Drive},
    {0x200, 256, 16, 1, U, RO, kVantorOn, nullptr, "1", 0, TableScope::Drive},
    {0x200, 256, 17, 1, U, RO, kVantorOn, nullptr, "3", 0, TableScope::Drive},
    {0x200, 256, 18, 1, U, RO, kVantorOn, nullptr, "2", 0, TableScope::Drive},
    {0x200, 256, 27, 8, B, RO, kYelva, nullptr, "{\"hex\":\"5000c50012345678\"}", 0, TableScope::Drive},
    // The phy a drive is attached to; 255: none.
    {0x200, 256, 32, 1, U, RO, kYelva, nullptr, "255", 0, TableScope::Drive},
    // Units (tables 0x300 | unit): the write-cache protection settings 1 to
    // 3 (2 and 3 are 16-bit), the Fennix option and policy.
    {0x300, 32, 21, 1, U, RW, kVantorOn, nullptr, "1", 0},
    {0x300, 32, 22, 2, U, RW, kVantorOn, nullptr, "256", 0},
    {0x300, 32, 23, 2, U, RW, kVantorOn, nullptr, "1", 0},
    {0x300, 32, 27, 1, U, RW, kVantorOn, nullptr, "0", 0},
    {0x300, 32, 28, 1, U, RW, kVantorOn, nullptr, "0", 0},
    // Phys: supported speeds (both), current speed 3.0 Gbps, limit automatic.
    {0x080, 128, 2, 1, U, RO, kWithPhys, nullptr, "3", 0, TableScope::Phy},
    {0x080, 128, 3, 1, U, RO, kWithPhys, nullptr, "2", 0, TableScope::Phy},
    {0x080, 128, 4, 1, U, RW, kWithPhys, nullptr, "0", 0, TableScope::Phy},
    {0x080, 128, 6, 8, B, RO, kWithPhys, nullptr, "{\"hex\":\"500605b000000000\"}", 0, TableScope::Phy},
};

}  // namespace

std::span<const ParamDecl> generationParamDecls() { return kGenerations; }

}  // namespace kvsim
