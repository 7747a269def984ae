// Enclosure formats: the cached description of an enclosure, the SES element
// types the library counts, and the decoders of the SES configuration page.
// Element types are data (one table), not code, so a new type is one row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kvapi/kvapi.h"

namespace kv {

#pragma pack(push, 1)
// One SES sub-enclosure (one LUN of the enclosure).
struct SubEnclosureInfo {
  uint8_t enclosureByte;  // byte 4 of the enclosure id (enclosure number + 64)
  uint8_t index;          // sub-enclosure index, equal to its LUN
  uint8_t logicalId[8];
  uint8_t vendor[8];
  uint8_t product[16];
  uint8_t revision[4];
  uint8_t inquiryRevision[4];  // INQUIRY bytes 37-40, for one vendor only
  int32_t headerCount;
  uint8_t counts[9];   // in the order of EnclosureElementSlot
  int32_t offsets[9];  // first-element offsets, same order
};
struct EnclosureRecord {
  int32_t index;  // 16 x controller + enclosure number
  uint8_t flags;  // bit 0: valid
  uint8_t accessMode;
  uint8_t protocol;
  uint8_t subEnclosureCount;  // 0-8
  SubEnclosureInfo sub[8];
};
#pragma pack(pop)
static_assert(sizeof(SubEnclosureInfo) == 91, "SubEnclosureInfo is 91 bytes");
static_assert(offsetof(SubEnclosureInfo, headerCount) == 42);
static_assert(offsetof(SubEnclosureInfo, counts) == 46);
static_assert(offsetof(SubEnclosureInfo, offsets) == 55);
static_assert(sizeof(EnclosureRecord) == 736, "EnclosureRecord is 736 bytes");

constexpr uint8_t kEnclosureRecordValid = 0x01;
constexpr int kEnclosureRecordCount = 256;
constexpr uint32_t kSesPageBuffer = 2048;
constexpr uint8_t kProtocolSafte = 0;
constexpr uint8_t kProtocolSes = 1;

// Positions of the counters and offsets inside SubEnclosureInfo.
enum EnclosureElementSlot : uint8_t {
  kSlotDeviceSlots = 0,
  kSlotFans = 1,
  kSlotTempSensors = 2,
  kSlotPowerSupplies = 3,
  kSlotDoorLocks = 4,
  kSlotAlarms = 5,
  kSlotEnclosure = 6,
  kSlotVoltageSensors = 7,
  kSlotExpanders = 8,
};

// One SES element type the library counts.
struct SesElementType {
  uint8_t sesType;     // element type code of the configuration page
  uint8_t slot;        // EnclosureElementSlot
  uint8_t kind;        // ObjectKind of its element ids; 0: none
  bool countReplaces;  // a later header replaces the count instead of adding to it
};

inline constexpr std::array<SesElementType, 10> kSesElementTypes{{
    {1, kSlotDeviceSlots, KV_KIND_SLOT, false},
    {23, kSlotDeviceSlots, KV_KIND_SLOT, false},
    {2, kSlotPowerSupplies, KV_KIND_POWER_SUPPLY, true},
    {3, kSlotFans, KV_KIND_FAN, false},
    {4, kSlotTempSensors, KV_KIND_TEMP_SENSOR, false},
    {5, kSlotDoorLocks, KV_KIND_DOOR, false},
    {6, kSlotAlarms, KV_KIND_ALARM, false},
    {14, kSlotEnclosure, KV_KIND_ENCLOSURE, false},
    {18, kSlotVoltageSensors, 0, false},
    {24, kSlotExpanders, 0, false},
}};

// The row of an SES element type, or null when the library does not count it.
const SesElementType* findSesElementType(uint8_t sesType);
// The counter slot of an element kind (fans, supplies, doors, alarms, slots,
// sensors); -1 for any other kind.
int slotOfKind(uint8_t kind);

// Fills the page-1 fields of info (identifiers, header count, element counts
// and first-element offsets) from a configuration page. Reads only within the
// page; headers that would lie beyond it are not taken. The enclosure byte and
// index are left as they are.
void decodeSesConfiguration(std::span<const uint8_t> page, SubEnclosureInfo& info);

// Page bytes of element k of a type whose first-element offset is given.
constexpr std::size_t sesElementByte(int32_t offset, uint32_t k) {
  return 8 + 4 * (static_cast<std::size_t>(offset) + 1 + k);
}

}  // namespace kv
