// The parameter tables the simulated firmware knows, declared as data: table,
// parameter, wire size, how the value is kept, whether it can be written, the
// families that have it and its default.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kvsim {

enum class ValueKind { UInt, Text, Bytes };
enum class Series { Older, Newer };

constexpr unsigned familyBit(int family) { return 1u << family; }
constexpr unsigned kOlderFamilies = familyBit(3);
constexpr unsigned kNewerFamilies = familyBit(4) | familyBit(6) | familyBit(8) | familyBit(9);
// A newer-family controller whose architecture id maps to no family still
// answers the parameters every newer family has.
constexpr unsigned kUnknownNewerFamily = familyBit(0);
constexpr unsigned kAllNewer = kNewerFamilies | kUnknownNewerFamily;

// Which instances of a table exist: the controller's own tables always; a
// drive table for each port of the drive summary (0-127), empty or not; a
// phy table for each phy.
enum class TableScope { Controller, Drive, Phy };

struct ParamDecl {
  std::uint16_t table;      // table number without bit 15
  std::uint16_t tableSpan;  // number of consecutive tables sharing the declaration (unit, slot tables)
  std::uint16_t param;
  std::uint16_t size;       // wire size in bytes; 0: given by parameter sizeParam of the same table
  ValueKind kind;
  bool writable;
  unsigned families;
  const char* field;         // JSON pointer inside the controller holding the value, or nullptr
  const char* defaultJson;   // JSON text of the value when the scenario gives none
  std::uint16_t sizeParam;   // for size 0
  TableScope scope = TableScope::Controller;
};

// Fields naming a value computed from the controller instead of stored.
constexpr const char* kDriveCountField = "#drives";
constexpr const char* kUnitCountField = "#units";

// Further firmware areas declare their parameters in files of their own:
// the battery (sim_battery.cpp), the performance monitor and event capture
// (sim_statistics.cpp), the later generations (sim_generations.cpp).
std::span<const ParamDecl> batteryParamDecls();
std::span<const ParamDecl> monitorParamDecls();
std::span<const ParamDecl> generationParamDecls();

// The declaration of (table, param) for a controller of the family, or null.
const ParamDecl* findParam(Series series, unsigned familyMask, std::uint16_t table, std::uint16_t param);
// True when the family has the table at all.
bool hasTable(Series series, unsigned familyMask, std::uint16_t table);
std::span<const ParamDecl> paramDecls(Series series);

// Family code of a newer-family architecture id; -1 when none.
int familyOfArchitecture(std::uint32_t architecture);
unsigned familyMaskOf(Series series, int family);

// Key of a table in a controller's "params" object: "0x0402".
std::string tableKey(std::uint16_t table);

}  // namespace kvsim
