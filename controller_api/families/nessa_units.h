// Records of the newer family's unit configuration: the 20-byte descriptors
// of a unit tree as the controller stores them, the blocks that hold a whole
// configuration, and the walker state of one search through a tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kvapi/kvapi.h"

namespace kv {

// One entry of a unit tree: the unit, a subunit, a member drive or a RAID-6
// parity entry. Little-endian, explicit offsets.
struct UnitDescriptor {
  uint8_t childCount;   // 0: entries directly below this one
  uint8_t type;         // 1: UnitType
  uint8_t stripe;       // 2: StripeCode, 0 when none
  uint8_t member;       // 3: drive entry: port; degraded entry: the affected member
  uint8_t reserved4;    // 4
  uint8_t status;       // 5: UnitStatus
  uint16_t progress;    // 6: bits 0-14 progress in 1024ths, bit 15 task active
  uint32_t reserved8;   // 8
  uint32_t capacity;    // 12: blocks of this entry
  uint16_t reserved16;  // 16
  uint8_t parityCount;  // 18: RAID-6 entry: type-48 entries that follow it
  uint8_t flags;        // 19: bit 7 initialised
};
static_assert(sizeof(UnitDescriptor) == 20, "UnitDescriptor is 20 bytes");
static_assert(offsetof(UnitDescriptor, progress) == 6);
static_assert(offsetof(UnitDescriptor, capacity) == 12);
static_assert(offsetof(UnitDescriptor, parityCount) == 18);

// A volume (LUN) entry of type 128, as built for creation and as the LUN
// configuration returns it.
struct VolumeDescriptor {
  uint8_t zero0;
  uint8_t type;       // 128
  uint8_t number;     // built: volume number; read back: LUN attribute
  uint8_t zero3;
  uint32_t startLow;
  uint32_t startHigh;
  uint32_t sizeLow;
  uint32_t sizeHigh;
};
static_assert(sizeof(VolumeDescriptor) == 20, "VolumeDescriptor is 20 bytes");

constexpr std::size_t kUnitConfigEntries = 99;    // 1980 bytes
constexpr std::size_t kUnitBuildEntries = 107;    // 2140 bytes
// The LUN count is one byte, so a unit can report up to 255 LUN descriptors.
constexpr std::size_t kLunConfigEntries = 255;    // 5100 bytes

// The configuration of one unit as read from its unit table. One spare entry
// past the 99 always holds the empty terminator, so a walk never leaves the
// block even when the controller fills all 99.
struct UnitConfiguration {
  UnitDescriptor entries[kUnitConfigEntries + 1];
};
static_assert(sizeof(UnitDescriptor[kUnitConfigEntries]) == 1980, "a unit configuration block is 1980 bytes");

// The block the builders fill for a create or migrate command.
struct UnitBuildBlock {
  UnitDescriptor entries[kUnitBuildEntries];
};
static_assert(sizeof(UnitBuildBlock) == 2140, "the configuration build block is 2140 bytes");

// The LUN descriptors of a unit: room for every count the controller can
// report, so no unit is refused for having many LUNs.
struct LunConfiguration {
  VolumeDescriptor entries[kLunConfigEntries];
};
static_assert(sizeof(LunConfiguration) == 5100, "the LUN configuration block is 5100 bytes");

// Status of a RAID-6 entry and of its first parity entry; 17 when not found.
struct Raid6ParityStates {
  uint8_t raid6;
  uint8_t parity;
};
static_assert(sizeof(Raid6ParityStates) == 2);

// The state of one search through a unit tree, kept in the caller's frame.
struct UnitConfigWalker {
  static constexpr int kStackSize = 8;
  static constexpr int32_t kEmpty = 255;

  const UnitDescriptor* stack[kStackSize];
  ObjectId path;                   // kind, controller, 0xFF, depth, path bytes
  const UnitDescriptor* cursor;    // the last entry visited
  const UnitDescriptor* end;       // one past the block's last entry
  int32_t top;                     // 255: empty
};

// Unit type, status and stripe codes used inside the library.
namespace unit {
constexpr uint8_t kRaid0 = 0, kRaid1Reported = 1, kRaid1 = 2, kRaid5 = 5, kRaid10 = 6, kRaid6 = 7, kRaid50 = 8;
constexpr uint8_t kSingle = 11, kDrive = 12, kSpare = 13, kDriveVariant = 14, kJbod = 15;
constexpr uint8_t kMigrating = 32, kParity = 48, kVolume = 128, kEmpty = 255;

constexpr uint8_t kOk = 255, kVerifying = 251, kInitializing = 247, kDegraded = 239, kRebuilding = 223,
                  kRecovering = 191, kMigratingStatus = 175, kInoperable = 0, kUndetermined = 17;
}  // namespace unit

}  // namespace kv

namespace kv::unit {

// Parameter tables of the unit and drive operations.
constexpr uint16_t kTableDriveSummary = 2;
constexpr uint16_t kTableUnitSummary = 3;
constexpr uint16_t kTableDrive = 0x200;
constexpr uint16_t kTableUnit = 0x300;
constexpr uint8_t kMaxUnits = 32;
constexpr uint8_t kMaxPorts = 128;

// The id of the controller that an id names (byte 0 set to 1).
inline ObjectId asController(ObjectId id) {
  id.bytes[0] = KV_KIND_CONTROLLER;
  return id;
}
inline uint16_t unitTable(const ObjectId& id) { return static_cast<uint16_t>(kTableUnit + id.bytes[4]); }
inline uint16_t driveTable(uint8_t port) { return static_cast<uint16_t>(kTableDrive + port); }
inline uint8_t depthOf(const ObjectId& id) { return id.bytes[3]; }
// The last path byte of a unit id (the entry's position among its siblings).
inline uint8_t lastPathByte(const ObjectId& id) {
  const uint8_t d = id.bytes[3];
  return d >= 1 && d <= 4 ? id.bytes[3 + d] : 0xFF;
}
// The parent of a unit id: the last path byte cleared and the depth one less.
inline ObjectId parentOf(ObjectId id) {
  const uint8_t d = id.bytes[3];
  if (d >= 2 && d <= 4) {
    id.bytes[3 + d] = 0xFF;
    id.bytes[3] = static_cast<uint8_t>(d - 1);
  }
  return id;
}
// The child of a unit id with the given index (depth + 1).
inline ObjectId childOf(ObjectId id, uint8_t index) {
  const uint8_t d = id.bytes[3];
  if (d >= 1 && d <= 3) {
    id.bytes[3] = static_cast<uint8_t>(d + 1);
    id.bytes[4 + d] = index;
  }
  return id;
}
inline uint16_t progressOf(const UnitDescriptor& d) { return static_cast<uint16_t>(d.progress & 0x7FFF); }
inline bool taskActive(const UnitDescriptor& d) { return (d.progress & 0x8000) != 0; }

}  // namespace kv::unit
