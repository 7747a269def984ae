// Enclosure services: probing the 16 enclosure positions of a controller,
// the enclosure record table, the element index arithmetic and the
// descriptive attributes of an enclosure.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/api_error.h"
#include "core/object_id.h"
#include "families/enclosure_formats.h"
#include "families/nessa_family.h"

namespace kv {

// Holds one EnclosureRecord for every controller and position pair. enclosureRecord creates the
// table on first use and indexes it as 16 * controller + position.
struct EnclosureRecordTable {
  std::array<EnclosureRecord, kEnclosureRecordCount> records{};
};

namespace {

constexpr int32_t kApiFeatureNotSupported = 2;
constexpr int32_t kApiBufferTooSmall = 116;
constexpr int32_t kApiNoSuchElement = 127;
constexpr int32_t kApiNoSuchEnclosure = 130;
// This is the peripheral device type, taken from the low five bits of inquiry byte 0, that
// probeEnclosure accepts as an enclosure services device.
constexpr uint8_t kEnclosureServicesDevice = 13;
// Vendor fields are compared as exactly 8 bytes, so the trailing spaces are part of the match.
constexpr char kAmiVendor[] = "AMI     ";
constexpr char kSafteVendor[] = "Vorq    ";

// Reads a big-endian 16-bit field, the way SES page lengths are stored. For example, bytes 0x01
// 0x2C give 300.
uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A record counts only when it is non-null and flagged valid. loadEnclosureRecord sets the flag as
// its last step, after a successful load.
bool isValid(const EnclosureRecord* record) { return record && (record->flags & kEnclosureRecordValid); }

}  // namespace

// Searches kSesElementTypes in order and returns nullptr for SES types the table does not list.
// decodeSesConfiguration skips those types and the lookups below report them as no such element.
const SesElementType* findSesElementType(uint8_t sesType) {
  for (const SesElementType& t : kSesElementTypes)
    if (t.sesType == sesType) return &t;
  return nullptr;
}

// Maps the element kind in byte 0 of an id to its index in the SubEnclosureInfo counts and
// offsets, and returns -1 for kinds that have none.
int slotOfKind(uint8_t kind) {
  switch (kind) {
    case KV_KIND_FAN: return kSlotFans;
    case KV_KIND_POWER_SUPPLY: return kSlotPowerSupplies;
    case KV_KIND_DOOR: return kSlotDoorLocks;
    case KV_KIND_ALARM: return kSlotAlarms;
    case KV_KIND_SLOT: return kSlotDeviceSlots;
    case KV_KIND_TEMP_SENSOR: return kSlotTempSensors;
    default: return -1;
  }
}

void decodeSesConfiguration(std::span<const uint8_t> page, SubEnclosureInfo& info) {
  // The first enclosure descriptor starts at byte 8.
  constexpr std::size_t kDescriptor = 8;
  // A page too short to hold the 40 descriptor bytes read below leaves info unchanged.
  if (page.size() < kDescriptor + 40) return;
  const uint8_t* d = page.data() + kDescriptor;
  std::memcpy(info.logicalId, d + 4, 8);
  std::memcpy(info.vendor, d + 12, 8);
  std::memcpy(info.product, d + 20, 16);
  std::memcpy(info.revision, d + 36, 4);
  // Byte 2 of the enclosure descriptor is the number of type descriptor headers. Each header is 4
  // bytes: the element type, then the number of possible elements.
  info.headerCount = d[2];
  // The type descriptor headers follow the first enclosure descriptor,
  // which occupies its length byte plus 4.
  const std::size_t headers = kDescriptor + std::size_t{d[3]} + 4;
  // In the status page each type's elements are preceded by one overall element, hence possible +
  // 1. For example, headers with 2 and 4 possible elements get offsets 0 and 3, and running ends
  // at 8.
  int32_t running = 0;
  for (int h = 0; h < info.headerCount; ++h) {
    const std::size_t at = headers + 4 * static_cast<std::size_t>(h);
    // A truncated page stops the walk, and headers already decoded are kept.
    if (at + 4 > page.size()) break;
    const uint8_t type = page[at];
    const uint8_t possible = page[at + 1];
    if (const SesElementType* t = findSesElementType(type)) {
      // When a type appears in several headers, countReplaces keeps only the last count; otherwise
      // the counts add up. Either way the offset is the one from the last matching header.
      if (t->countReplaces)
        info.counts[t->slot] = possible;
      else
        info.counts[t->slot] = static_cast<uint8_t>(info.counts[t->slot] + possible);
      info.offsets[t->slot] = running;
    }
    // Unknown types still advance running, so later offsets stay aligned with the status page.
    running += possible + 1;
  }
}

EnclosureRecord* NessaFamily::enclosureRecord(ObjectId id) {
  // Byte 4 carries position + 64. A byte below 64 wraps to a large uint8_t and is rejected. For
  // example, controller 2 with byte 4 = 67 gives position 3 and record 35.
  const uint8_t position = static_cast<uint8_t>(id.bytes[4] - 64);
  if (id.bytes[1] > 15 || position > 15) return nullptr;
  if (!enclosures_) enclosures_ = std::make_shared<EnclosureRecordTable>();
  return &enclosures_->records[16u * id.bytes[1] + position];
}

// Returns 1 when a device answering the protocol sits at the position and 0 otherwise. lunCount
// becomes non-zero only in SES access mode 1.
int NessaFamily::probeEnclosure(ObjectId controllerId, uint8_t position, uint8_t protocol, uint8_t accessMode,
                                int32_t* lunCount) {
  *lunCount = 0;
  ObjectId probe = controllerId;
  probe.bytes[4] = static_cast<uint8_t>(64 + position);
  probe.bytes[6] = accessMode;
  probe.bytes[7] = protocol;
  std::vector<uint8_t> inquiry(kSesPageBuffer, 0);
  if (protocol == kProtocolSafte) {
    if (scsiInquiry(probe, inquiry.data(), kSesPageBuffer, 0) != 0) return 0;
    // SAF-TE is recognised either by the vendor identification at inquiry bytes 8..15 or by the
    // "SAF-TE" marker at byte 44.
    return std::memcmp(inquiry.data() + 8, kSafteVendor, 8) == 0 || std::memcmp(inquiry.data() + 44, "SAF-TE", 6) == 0
               ? 1
               : 0;
  }
  if (protocol != kProtocolSes) return 0;
  // Mode 1 counts consecutive LUNs from 0 that answer as enclosure services. The first failure or
  // other device type ends the count, so LUNs after a gap are not counted.
  if (accessMode == 1) {
    int32_t count = 0;
    for (uint8_t lun = 0; lun < 8; ++lun) {
      if (scsiInquiry(probe, inquiry.data(), kSesPageBuffer, lun) != 0) break;
      if ((inquiry[0] & 0x1F) != kEnclosureServicesDevice) break;
      ++count;
    }
    *lunCount = count;
    return count != 0 ? 1 : 0;
  }
  // Mode 2 looks only at LUN 0.
  if (accessMode == 2) {
    if (scsiInquiry(probe, inquiry.data(), kSesPageBuffer, 0) != 0) return 0;
    return (inquiry[0] & 0x1F) == kEnclosureServicesDevice ? 1 : 0;
  }
  return 0;
}

// Reads diagnostic page 1 and decodes it into info. It returns -1 only when the read fails,
// because decoding tolerates short pages.
int NessaFamily::readSesConfiguration(ObjectId id, SubEnclosureInfo* info) {
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 1, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  decodeSesConfiguration(page, *info);
  return 0;
}

// Rebuilds the record from zero. On success it returns 1 and writes the completed id back. It
// returns 0 for an id without a record, an unknown access mode, or a failed mode 2 read.
int NessaFamily::loadEnclosureRecord(ObjectId* enclosureId, int32_t lunCount) {
  EnclosureRecord* record = enclosureRecord(*enclosureId);
  if (record == nullptr) return 0;
  std::memset(record, 0, sizeof *record);
  ObjectId id = *enclosureId;
  const int32_t index = 16 * id.bytes[1] + id.bytes[4] - 64;
  if (id.bytes[6] == 1) {
    // Never more sub-enclosures than the record holds.
    const int32_t count = std::clamp(lunCount, 0, 8);
    std::vector<uint8_t> inquiry(kSesPageBuffer, 0);
    for (int32_t i = 0; i < count; ++i) {
      // Byte 5 selects each sub-enclosure's LUN. A failed read here is ignored and leaves that
      // sub-enclosure zeroed except for enclosureByte and index.
      id.bytes[5] = static_cast<uint8_t>(i);
      SubEnclosureInfo& sub = record->sub[i];
      sub.enclosureByte = id.bytes[4];
      sub.index = static_cast<uint8_t>(i);
      readSesConfiguration(id, &sub);
      // For this vendor the revision comes from inquiry bytes 37..40, and getEnclosureRevision
      // uses the same vendor test to pick it.
      if (std::memcmp(sub.vendor, kAmiVendor, 8) == 0 &&
          scsiInquiry(id, inquiry.data(), kSesPageBuffer, static_cast<uint8_t>(i)) == 0)
        std::memcpy(sub.inquiryRevision, inquiry.data() + 37, 4);
    }
    record->subEnclosureCount = static_cast<uint8_t>(count);
  } else if (id.bytes[6] == 2) {
    id.bytes[5] = 0;
    record->sub[0].enclosureByte = id.bytes[4];
    record->sub[0].index = 0;
    if (readSesConfiguration(id, &record->sub[0]) != 0) {
      // Clears the partly filled record so it does not look loaded.
      std::memset(record, 0, sizeof *record);
      return 0;
    }
    record->subEnclosureCount = 1;
  } else {
    return 0;
  }
  record->index = index;
  record->protocol = id.bytes[7];
  record->accessMode = id.bytes[6];
  record->flags |= kEnclosureRecordValid;
  *enclosureId = id;
  return 1;
}

// Scans all 16 positions. Each enclosure found is listed even when loading its record returns 0.
int NessaFamily::getEnclosureList(ObjectId id, ObjectIdList16* out) {
  ObjectIdList16 list;
  clearList(list);
  uint8_t protocol = 0;
  if (getEnclosureProtocol(id, &protocol) != 0) return -1;
  uint8_t modes[32] = {};
  // If the per-position modes cannot be read, every mode is 0, which probeEnclosure accepts only
  // for SAF-TE.
  if (getEnclosurePositionModes(id, modes) != 0) std::memset(modes, 0, sizeof modes);
  for (uint8_t position = 0; position < 16; ++position) {
    int32_t lunCount = 0;
    if (probeEnclosure(id, position, protocol, modes[position], &lunCount) != 1) continue;
    ObjectId enclosure;
    if (kv_make_enclosure_id(id.bytes[1], position, &enclosure) != 0) continue;
    // Bytes 7 and 6 are set after kv_make_enclosure_id so that loadEnclosureRecord and later
    // lookups see the protocol and mode.
    enclosure.bytes[7] = protocol;
    enclosure.bytes[6] = modes[position];
    loadEnclosureRecord(&enclosure, lunCount);
    list.ids[list.count++] = enclosure;
  }
  *out = list;
  return 0;
}

// Runs a full getEnclosureList scan, including record loading, only to get the count.
int NessaFamily::getEnclosureCount(ObjectId id, int32_t* out) {
  ObjectIdList16 list;
  if (getEnclosureList(id, &list) != 0) return -1;
  *out = static_cast<int32_t>(list.count);
  return 0;
}

// Splits the flat element number in byte 2 into a sub-enclosure in byte 5 and a number within it
// in byte 3. Ids that are not SES, or that have one sub-enclosure, are left unchanged. For
// example, counts 4 and 6 with number 7 give sub-enclosure 1, local number 3.
int NessaFamily::resolveElementId(ObjectId* id) {
  if (id->bytes[7] != kProtocolSes) return 0;
  const EnclosureRecord* record = enclosureRecord(*id);
  if (!isValid(record)) return ApiError::failApi(kApiNoSuchEnclosure);
  if (record->subEnclosureCount < 2) return 0;
  const int slot = slotOfKind(id->bytes[0]);
  if (slot < 0) return ApiError::failApi(kApiNoSuchElement);
  const uint32_t number = id->bytes[2];
  uint32_t before = 0;
  uint8_t sub = 0;
  const uint8_t subs = std::min<uint8_t>(record->subEnclosureCount, 8);
  for (; sub < subs; ++sub) {
    const uint32_t total = before + record->sub[sub].counts[slot];
    // Stops at the first sub-enclosure whose cumulative count exceeds the number; before then
    // holds the count of all earlier sub-enclosures.
    if (total > number) break;
    before = total;
  }
  // A number beyond the enclosure's total lands one past the last sub-enclosure.
  id->bytes[5] = sub;
  id->bytes[3] = static_cast<uint8_t>(number - before);
  return 0;
}

// Gives the status page offset and element count of one SES type in the sub-enclosure named by
// byte 5. A listed type with zero elements is reported as missing.
int NessaFamily::locateSesElements(ObjectId id, uint8_t type, int32_t* firstOffset, int32_t* count) {
  const EnclosureRecord* record = enclosureRecord(id);
  if (!isValid(record)) return ApiError::failApi(kApiNoSuchEnclosure);
  const SesElementType* t = findSesElementType(type);
  // A sub-enclosure index the record does not hold has no elements.
  if (t == nullptr || id.bytes[5] >= record->subEnclosureCount) return ApiError::failApi(kApiNoSuchElement);
  const SubEnclosureInfo& sub = record->sub[id.bytes[5]];
  if (sub.counts[t->slot] == 0) return ApiError::failApi(kApiNoSuchElement);
  *firstOffset = sub.offsets[t->slot];
  *count = sub.counts[t->slot];
  return 0;
}

// Sums one type's count over at most the 8 sub-enclosures a record holds. A known type with no
// elements gives 0.
int NessaFamily::countSesElements(ObjectId id, uint8_t type, int32_t* sum) {
  const EnclosureRecord* record = enclosureRecord(id);
  if (!isValid(record)) return ApiError::failApi(kApiNoSuchEnclosure);
  const SesElementType* t = findSesElementType(type);
  if (t == nullptr) return ApiError::failApi(kApiNoSuchElement);
  int32_t total = 0;
  for (uint8_t i = 0; i < std::min<uint8_t>(record->subEnclosureCount, 8); ++i) total += record->sub[i].counts[t->slot];
  *sum = total;
  return 0;
}

int NessaFamily::getSesElementStatus(ObjectId id, uint8_t type, uint8_t* element4) {
  int32_t offset = 0;
  int32_t count = 0;
  if (locateSesElements(id, type, &offset, &count) != 0) return -1;
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 2, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  // Sub-enclosures after the first use the local number set by resolveElementId. In the first
  // sub-enclosure the local number equals the flat number.
  uint32_t index = id.bytes[5] != 0 ? id.bytes[3] : id.bytes[2];
  // Type 14, which the enclosure getters use, is always read at index 0.
  if (type == 14) index = 0;
  const std::size_t at = sesElementByte(offset, index);
  // Reads stay within the page buffer.
  if (offset < 0 || at + 4 > page.size()) return ApiError::failApi(kApiNoSuchElement);
  std::memcpy(element4, page.data() + at, 4);
  return 0;
}

// page[10] and page[11] are the header count and descriptor length, at the same places
// decodeSesConfiguration reads them. headers must hold 4 bytes per header, and *count reports the
// full header count even when the page held fewer.
int NessaFamily::getSesTypeDescriptors(ObjectId id, uint8_t* headers, int32_t* count) {
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 1, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const std::size_t start = 8 + std::size_t{page[11]} + 4;
  const std::size_t n = page[10];
  const std::size_t bytes = std::min(n * 4, page.size() - std::min(start, page.size()));
  std::memcpy(headers, page.data() + start, bytes);
  *count = static_cast<int32_t>(n);
  return 0;
}

int NessaFamily::getEnclosureLogicalId(ObjectId id, uint8_t* out8) {
  if (id.bytes[7] != kProtocolSes) return ApiError::failApi(kApiFeatureNotSupported);
  const EnclosureRecord* record = enclosureRecord(id);
  if (!isValid(record)) return ApiError::failApi(kApiNoSuchEnclosure);
  std::memcpy(out8, record->sub[0].logicalId, 8);
  return 0;
}

namespace {
// out needs n + 1 bytes. field is read only after the record is known to be valid, so the null
// passed for a missing record is never read.
int copyField(const EnclosureRecord* record, const uint8_t* field, std::size_t n, char* out) {
  if (!isValid(record)) return ApiError::failApi(kApiNoSuchEnclosure);
  std::memcpy(out, field, n);
  out[n] = '\0';
  return 0;
}
}  // namespace

int NessaFamily::getEnclosureVendor(ObjectId id, char* out9) {
  // For ids that are not SES this returns 0 and leaves the output untouched; the product and
  // revision getters behave the same way.
  if (id.bytes[7] != kProtocolSes) return 0;
  const EnclosureRecord* r = enclosureRecord(id);
  return copyField(r, r ? r->sub[0].vendor : nullptr, 8, out9);
}
int NessaFamily::getEnclosureProduct(ObjectId id, char* out17) {
  if (id.bytes[7] != kProtocolSes) return 0;
  const EnclosureRecord* r = enclosureRecord(id);
  return copyField(r, r ? r->sub[0].product : nullptr, 16, out17);
}
int NessaFamily::getEnclosureRevision(ObjectId id, char* out5) {
  if (id.bytes[7] != kProtocolSes) return 0;
  const EnclosureRecord* r = enclosureRecord(id);
  if (!isValid(r)) return ApiError::failApi(kApiNoSuchEnclosure);
  const bool ami = std::memcmp(r->sub[0].vendor, kAmiVendor, 8) == 0;
  return copyField(r, ami ? r->sub[0].inquiryRevision : r->sub[0].revision, 4, out5);
}

int NessaFamily::getEnclosureSerial(ObjectId id, char* out128) {
  if (id.bytes[7] != kProtocolSes) return ApiError::failApi(kApiFeatureNotSupported);
  std::vector<uint8_t> vpd(512, 0);
  // Only the success of the VPD page 0 read is checked. Page 0x80 then gives the serial's length
  // in byte 3 and the serial from byte 4.
  if (inquiryVpd(id, 0x00, 0x00FF, vpd.data()) != 0) return -1;
  if (inquiryVpd(id, 0x80, 0x0200, vpd.data()) != 0) return -1;
  // At most 128 bytes are copied, and no terminator is added.
  std::memcpy(out128, vpd.data() + 4, std::min<std::size_t>(vpd[3], 128));
  return 0;
}

int NessaFamily::getEnclosureHelpText(ObjectId id, char* buffer, int32_t* size) {
  if (id.bytes[7] != kProtocolSes) return ApiError::failApi(kApiFeatureNotSupported);
  std::vector<uint8_t> page(kSesPageBuffer, 0);
  if (receiveDiagnostic(id, 0, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  // Page 0 lists the supported page codes from byte 4, with their number in bytes 2..3; that
  // number is clamped to the buffer.
  const std::size_t codes = std::min<std::size_t>(bigEndian16(page.data() + 2), kSesPageBuffer - 4);
  if (std::find(page.begin() + 4, page.begin() + 4 + static_cast<std::ptrdiff_t>(codes), 3) ==
      page.begin() + 4 + static_cast<std::ptrdiff_t>(codes))
    return ApiError::failApi(kApiFeatureNotSupported);
  if (receiveDiagnostic(id, 3, page.data(), static_cast<uint16_t>(kSesPageBuffer)) != 0) return -1;
  const int32_t length = bigEndian16(page.data() + 2);
  // When the buffer is too short, *size receives the needed length, so the caller can retry with
  // that size.
  if (*size < length) {
    *size = length;
    return ApiError::failApi(kApiBufferTooSmall);
  }
  // The text is bounded by the page buffer as well.
  std::memcpy(buffer, page.data() + 4, std::min<std::size_t>(static_cast<std::size_t>(length), kSesPageBuffer - 4));
  *size = length;
  return 0;
}

}  // namespace kv
