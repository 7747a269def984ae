// The performance monitor of a newer-family controller (table 9), its
// per-port statistics (tables 0x100 | port) and the event capture buffer
// (table 0x407), declared as data. The monitor keeps 4 command samples and
// 2 long-command entries per port, a tick being 1000 ns; a scenario that
// changes the description must keep those counts.
#include "param_tables.h"

namespace kvsim {
namespace {

constexpr ValueKind U = ValueKind::UInt;
constexpr ValueKind B = ValueKind::Bytes;
constexpr bool RO = false;
constexpr bool RW = true;
constexpr unsigned kMonitorFamilies = familyBit(4) | familyBit(6) | familyBit(8) | kUnknownNewerFamily;
constexpr unsigned kIoCountFamilies = familyBit(6) | familyBit(8);

const ParamDecl kMonitor[] = {
    {0x009, 1, 2, 2, U, RO, kIoCountFamilies, nullptr, "1234", 0},
    {0x009, 1, 3, 512, B, RO, kIoCountFamilies, nullptr, "{\"hex\":\"0a0014001e00\"}", 0},
    {0x009, 1, 4, 1, U, RW, kMonitorFamilies, nullptr, "0", 0},
    // Version 2, capabilities 1, 4 samples, 2 long commands, 1000 ns ticks.
    {0x009, 1, 5, 28, B, RO, kMonitorFamilies, nullptr,
     "{\"hex\":\"02000100000000000000000004000200e8030000\"}", 0},
    {0x009, 1, 6, 20, B, RW, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    // Four counted samples: starts 100-400, ends 600-900, 64 KiB each,
    // queue depths 1 to 4.
    {0x100, 128, 2, 96, B, RO, kMonitorFamilies, nullptr,
     "{\"hex\":\""
     "010000000000010000000100640000005802000000000000"
     "010000000000020000000100c8000000bc02000000000000"
     "0100000000000300000001002c0100002003000000000000"
     "010000000000040000000100900100008403000000000000\"}", 0},
    {0x100, 128, 3, 168, B, RW, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x100, 128, 4, 168, B, RW, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x100, 128, 5, 80, B, RW, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x100, 128, 6, 80, B, RW, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x100, 128, 7, 28, B, RW, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    // Event capture.
    {0x407, 1, 3, 4, U, RO, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 4, 4, U, RO, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 5, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 6, 32832, B, RO, kMonitorFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x407, 1, 7, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 8, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 9, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 10, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 11, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
    {0x407, 1, 12, 4, U, RW, kMonitorFamilies, nullptr, "0", 0},
};

}  // namespace

std::span<const ParamDecl> monitorParamDecls() { return kMonitor; }

}  // namespace kvsim
