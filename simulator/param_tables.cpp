/*
 * Holds the simulated controllers' parameter declarations, one row per parameter, in an
 * older-series array and a newer-series array. A row covers the tables from its table number up
 * to, but not including, table plus span, and belongs to the families whose bits are in its mask.
 * findParam and hasTable walk a series' rows in order and take the first row whose table range and
 * family mask fit. The newer rows are joined once, on first use, with the battery, monitor and
 * generation declarations.
 */
#include "param_tables.h"

#include <cstdio>
#include <iterator>
#include <vector>

namespace kvsim {
namespace {

// One-letter aliases for the value kinds keep each row on one line.
constexpr ValueKind U = ValueKind::UInt;
constexpr ValueKind T = ValueKind::Text;
constexpr ValueKind B = ValueKind::Bytes;
// RO and RW fill the row's writability flag, with RW being true.
constexpr bool RO = false;
constexpr bool RW = true;

// Newer family. Tables are given without bit 15, which every request sets.
const ParamDecl kNewer[] = {
    // Controller information.
    {0x402, 1, 2, 16, T, RO, kAllNewer, nullptr, "\"BM 4.08.00.004\"", 0},
    {0x402, 1, 3, 16, T, RO, kAllNewer, "/firmware/running", "\"FW 4.10.00.027\"", 0},
    {0x402, 1, 4, 16, T, RO, kAllNewer, nullptr, "\"BIOS 2.08.00.009\"", 0},
    {0x402, 1, 5, 8, T, RO, kAllNewer, nullptr, "\"Rev 032\"", 0},
    {0x402, 1, 6, 8, T, RO, kAllNewer, nullptr, "\"3.20\"", 0},
    {0x402, 1, 7, 8, T, RO, kAllNewer, nullptr, "\"1.30-66\"", 0},
    {0x402, 1, 8, 16, T, RO, kAllNewer, "/model", "\"KX-4004\"", 0},
    {0x402, 1, 9, 20, T, RW, kAllNewer, "/serial", "\"N0000000000001\"", 0},
    // Controller memory in bytes: 256 MB.
    {0x402, 1, 10, 4, U, RO, kAllNewer, nullptr, "268435456", 0},
    {0x402, 1, 11, 4, U, RO, kAllNewer, nullptr, "12", 0},
    {0x402, 1, 14, 4, U, RO, kAllNewer, "/architecture", "0", 0},
    {0x402, 1, 21, 8, B, RO, kAllNewer, nullptr, "{\"hex\":\"0200000000000000\"}", 0},
    // Controller settings.
    {0x403, 1, 3, 1, U, RO, kAllNewer, nullptr, "8", 0},
    {0x403, 1, 7, 1, U, RW, kAllNewer, nullptr, "1", 0},
    {0x403, 1, 8, 1, U, RW, kAllNewer, nullptr, "2", 0},
    {0x403, 1, 10, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 13, 0, B, RO, kAllNewer, nullptr, "{\"hex\":\"\"}", 15},
    {0x403, 1, 14, 0, B, RO, kAllNewer, nullptr, "{\"hex\":\"\"}", 15},
    {0x403, 1, 15, 2, U, RO, kAllNewer, nullptr, "8192", 0},
    {0x403, 1, 17, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 18, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 22, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 23, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 24, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 28, 1, U, RW, kAllNewer, nullptr, "1", 0},
    // Carve size: 2048 GB in sectors, less one.
    {0x403, 1, 29, 8, U, RW, kAllNewer, nullptr, "4294967295", 0},
    {0x403, 1, 35, 1, U, RW, kAllNewer, nullptr, "0", 0},
    {0x403, 1, 42, 1, U, RW, kAllNewer, nullptr, "0", 0},
    // Enclosure protocol (1 SES, 0 SAF-TE), configuration block and the SES
    // access mode of each enclosure position (sim_enclosure.cpp).
    {0x008, 1, 2, 1, U, RW, familyBit(6) | familyBit(8), nullptr, "1", 0},
    {0x008, 1, 3, 1024, B, RW, familyBit(6) | familyBit(8), nullptr, "{\"hex\":\"\"}", 0},
    {0x008, 1, 4, 32, B, RO, familyBit(6) | familyBit(8), nullptr, "{\"hex\":\"\"}", 0},
    // LBA reordering.
    {0x00A, 1, 5, 1, U, RW, kAllNewer, nullptr, "1", 0},
    // Summaries: phys, drives, units.
    {0x001, 1, 2, 1, U, RO, familyBit(8) | familyBit(9), nullptr, "8", 0},
    {0x002, 1, 2, 2, U, RO, kAllNewer, kDriveCountField, "0", 0},
    {0x003, 1, 2, 2, U, RO, kAllNewer, kUnitCountField, "0", 0},
    // Background tasks and schedules.
    {0x40C, 1, 3, 1, U, RW, kAllNewer, nullptr, "1", 0},
    {0x40C, 1, 4, 1, U, RW, kAllNewer, nullptr, "1", 0},
    {0x40C, 1, 5, 1, U, RW, kAllNewer, nullptr, "120", 0},
    {0x40C, 1, 6, 1, U, RW, kAllNewer, nullptr, "120", 0},
    {0x40C, 1, 8, 2, U, RO, kAllNewer, nullptr, "0", 0},
    {0x40C, 1, 9, 2, U, RW, kAllNewer, nullptr, "0", 0},
    {0x40C, 1, 11, 2, U, RW, kAllNewer, nullptr, "0", 0},
    // Schedule slots 0-6: start (and duration) as minutes of the week; a start
    // above 10065 is a removed task.
    {0x410, 7, 2, 2, U, RW, kAllNewer, nullptr, "65535", 0},
    {0x410, 7, 3, 4, U, RW, kAllNewer, nullptr, "65535", 0},
    {0x410, 7, 4, 4, U, RW, kAllNewer, nullptr, "65535", 0},
    // Drive tables 0x200 | port, for the ports that hold a drive.
    {0x200, 256, 19, 2, U, RO, kAllNewer, nullptr, "0", 0, TableScope::Drive},
    {0x200, 256, 20, 2, U, RO, kAllNewer, nullptr, "1200", 0, TableScope::Drive},
    {0x200, 256, 22, 2, U, RO, kAllNewer, nullptr, "34", 0, TableScope::Drive},
    {0x200, 256, 24, 1, U, RO, kAllNewer, nullptr, "1", 0, TableScope::Drive},
    {0x200, 256, 25, 1, U, RO, kAllNewer, nullptr, "1", 0, TableScope::Drive},
    {0x200, 256, 26, 1, U, RO, kAllNewer, nullptr, "1", 0, TableScope::Drive},
    {0x200, 256, 30, 1, U, RO, kAllNewer, nullptr, "255", 0, TableScope::Drive},
    {0x200, 256, 31, 1, U, RO, kAllNewer, nullptr, "0", 0, TableScope::Drive},
    {0x200, 256, 33, 2, U, RO, kAllNewer, nullptr, "7200", 0, TableScope::Drive},
    // Phy tables 0x80 + phy (families with phys).
    {0x080, 128, 5, 1, U, RO, familyBit(8) | familyBit(9), nullptr, "0", 0, TableScope::Phy},
};

// Every older row carries kOlderFamilies, which is the mask familyMaskOf gives every older
// controller, so each row applies to any family of that series.
const ParamDecl kOlder[] = {
    {0x402, 1, 2, 16, T, RO, kOlderFamilies, nullptr, "\"BM 1.08.00.001\"", 0},
    {0x402, 1, 3, 16, T, RO, kOlderFamilies, "/firmware/running", "\"FW 1.05.00.068\"", 0},
    {0x402, 1, 4, 16, T, RO, kOlderFamilies, nullptr, "\"BIOS 1.08.00.048\"", 0},
    {0x402, 1, 5, 8, T, RO, kOlderFamilies, nullptr, "\"Rev5\"", 0},
    {0x402, 1, 6, 8, T, RO, kOlderFamilies, nullptr, "\"3.20\"", 0},
    {0x402, 1, 7, 8, T, RO, kOlderFamilies, nullptr, "\"1.10\"", 0},
    {0x402, 1, 8, 16, T, RO, kOlderFamilies, "/model", "\"KX-3004\"", 0},
    {0x402, 1, 9, 20, T, RW, kOlderFamilies, "/serial", "\"T0000000000001\"", 0},
    {0x402, 1, 10, 4, U, RO, kOlderFamilies, nullptr, "67108864", 0},
    {0x403, 1, 3, 1, U, RO, kOlderFamilies, nullptr, "4", 0},
    {0x002, 1, 2, 2, U, RO, kOlderFamilies, nullptr, "0", 0},
    {0x002, 1, 3, 16, B, RO, kOlderFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x003, 1, 2, 2, U, RO, kOlderFamilies, nullptr, "0", 0},
    {0x003, 1, 3, 16, B, RO, kOlderFamilies, nullptr, "{\"hex\":\"\"}", 0},
    {0x405, 1, 3, 1, U, RW, kOlderFamilies, nullptr, "5", 0},
    {0x405, 1, 4, 1, U, RW, kOlderFamilies, nullptr, "1", 0},
    {0x406, 1, 2, 16, B, RO, kOlderFamilies, nullptr, "{\"hex\":\"\"}", 0},
};

std::span<const ParamDecl> declsOf(Series series) {
  // The older rows are returned directly, with nothing appended.
  if (series == Series::Older) return kOlder;
  // Built once, on the first newer lookup. The kNewer rows come first, so they win over an
  // appended row with the same table and parameter.
  static const std::vector<ParamDecl> newer = [] {
    std::vector<ParamDecl> all(std::begin(kNewer), std::end(kNewer));
    for (std::span<const ParamDecl> area : {batteryParamDecls(), monitorParamDecls(), generationParamDecls()})
      all.insert(all.end(), area.begin(), area.end());
    return all;
  }();
  return newer;
}

bool inTable(const ParamDecl& d, std::uint16_t table) {
  // Half-open range: the drive row at 0x200 with span 256 covers 0x200 to 0x2FF, and the schedule
  // row at 0x410 with span 7 covers 0x410 to 0x416.
  return table >= d.table && table < d.table + d.tableSpan;
}

}  // namespace

// Exposes the joined rows of the series in lookup order.
std::span<const ParamDecl> paramDecls(Series series) { return declsOf(series); }

// The caller's mask is ANDed with each row's families, so a single family bit finds only rows
// naming that family; returns nullptr when no row fits.
const ParamDecl* findParam(Series series, unsigned familyMask, std::uint16_t table, std::uint16_t param) {
  for (const ParamDecl& d : declsOf(series))
    if (inTable(d, table) && d.param == param && (d.families & familyMask) != 0) return &d;
  return nullptr;
}

// Works like findParam but for any parameter, telling whether the family has the table at all.
bool hasTable(Series series, unsigned familyMask, std::uint16_t table) {
  for (const ParamDecl& d : declsOf(series))
    if (inTable(d, table) && (d.families & familyMask) != 0) return true;
  return false;
}

// Maps an architecture number to a family: 4 and 5 give 4, 6 and 7 give 6, 8 and 9 give
// themselves, and anything else gives -1.
int familyOfArchitecture(std::uint32_t architecture) {
  switch (architecture) {
    case 4: case 5: return 4;
    case 6: case 7: return 6;
    case 8: return 8;
    case 9: return 9;
    default: return -1;
  }
}

unsigned familyMaskOf(Series series, int family) {
  if (series == Series::Older) return kOlderFamilies;
  // Only the four known newer families get their own bit; any other family, including -1 from
  // familyOfArchitecture, gets kUnknownNewerFamily.
  if (family == 4 || family == 6 || family == 8 || family == 9) return familyBit(family);
  return kUnknownNewerFamily;
}

// Formats a table as four uppercase hex digits after "0x", so 0x402 gives "0x0402"; the 8-byte
// buffer holds those six characters and the NUL for any 16-bit value.
std::string tableKey(std::uint16_t table) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(table));
  return text;
}

}  // namespace kvsim
