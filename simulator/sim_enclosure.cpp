/*
 * Emulates the enclosures attached to a controller and answers SCSI pass-through packets addressed
 * to them. It speaks SES when the first byte read by paramBytes(0x008, 2) is 1, SAF-TE otherwise.
 * runEnclosureRequest checks the packet and maps target and LUN word to an enclosure position, and
 * under SES to a sub-enclosure. It then dispatches on the CDB opcode to build INQUIRY data, SES
 * diagnostic pages or SAF-TE buffers, or to apply SES control pages and SAF-TE commands to the
 * scenario Json. Slot states come from the controller's drives, units and drive parameters 30 and
 * 31 unless the scenario stores one. describeEnclosures reuses the same builders for a text
 * summary.
 */
#include "sim_enclosure.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "param_value.h"
#include "sim_devices.h"
#include "wire.h"

namespace kvsim {
namespace {

// Packet byte 128 must hold this for the handler to claim a request.
constexpr std::uint8_t kPassThroughOpcode = 0x10;
constexpr std::uint16_t kInvalidOpcode = 0x0101;
constexpr std::uint16_t kInvalidField = 0x01D0;
// INQUIRY byte 0 device types: 13 for SES sub-enclosures by default, 3 for SAF-TE.
constexpr std::uint8_t kEnclosureServices = 13;
constexpr std::uint8_t kProcessorDevice = 3;

// Any code other than kInvalidOpcode gets the invalid-field text.
ControllerError error(std::uint16_t code, const std::string& context) {
  return ControllerError{code, code == kInvalidOpcode ? "Invalid command opcode" : "Invalid field in parameter list",
                         context};
}

// Gives fallback when the key is absent.
std::uint64_t number(const Json& object, const char* key, std::uint64_t fallback) {
  auto it = object.find(key);
  std::uint64_t value = fallback;
  if (it != object.end()) readNumber(*it, value);
  return value;
}

// A text padded with spaces (or cut) to width bytes at out[at].
void putText(std::vector<std::uint8_t>& out, std::size_t at, const Json& object, const char* key, std::size_t width) {
  // A non-object or a missing key gives an all-blank field.
  std::string text = object.is_object() ? object.value(key, std::string()) : std::string();
  text.resize(width, ' ');
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Hex bytes of a field into out[at], at most width bytes.
void putHex(std::vector<std::uint8_t>& out, std::size_t at, const std::string& hex, std::size_t width) {
  std::vector<std::uint8_t> bytes;
  // An unparsable hex string leaves the field untouched; a short one fills only its own bytes.
  if (!fromHex(hex, bytes)) return;
  std::copy_n(bytes.begin(), std::min(bytes.size(), width), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void putLength(std::vector<std::uint8_t>& page) {
  // Big-endian page length in bytes 2 and 3, counting everything after the 4-byte header: a
  // 52-byte page gets 0x00 0x30.
  const std::size_t length = page.size() - 4;
  page[2] = static_cast<std::uint8_t>(length >> 8);
  page[3] = static_cast<std::uint8_t>(length & 0xFF);
}

// First enclosure whose position equals the given one; entries without a position read as 255.
Json* findPosition(Json& controller, unsigned position) {
  auto list = controller.find("enclosures");
  if (list == controller.end() || !list->is_array()) return nullptr;
  for (Json& e : *list)
    if (e.is_object() && number(e, "position", 255) == position) return &e;
  return nullptr;
}

// ---- SES ----

// SES element status codes.
constexpr std::uint8_t kOk = 1;
constexpr std::uint8_t kCritical = 2;
constexpr std::uint8_t kNonCritical = 3;
constexpr std::uint8_t kUnrecoverable = 4;
constexpr std::uint8_t kNotInstalled = 5;
// The enclosure element's status is computed from the others rather than stored.
constexpr std::uint64_t kEnclosureElement = 14;

// The worst status code of the elements of a status page (from byte 8, 4
// bytes each; the overall elements are 0 and the enclosure elements at the
// offsets given are left out): unrecoverable, then critical, then
// non-critical; OK when no element reports any of them.
std::uint8_t worstCondition(const std::vector<std::uint8_t>& page, const std::vector<std::size_t>& skip) {
  int worst = 0;
  // Example: elements with codes 1, 3 and 2 reach rank 2, so CRITICAL is returned.
  for (std::size_t at = 8; at + 4 <= page.size(); at += 4) {
    if (std::find(skip.begin(), skip.end(), at) != skip.end()) continue;
    // Only the low nibble is the status code; the high bits are flags.
    const std::uint8_t code = page[at] & 0x0F;
    const int rank = code == kUnrecoverable ? 3 : code == kCritical ? 2 : code == kNonCritical ? 1 : 0;
    worst = std::max(worst, rank);
  }
  static constexpr std::uint8_t kByRank[] = {kOk, kNonCritical, kCritical, kUnrecoverable};
  return kByRank[worst];
}

std::vector<std::uint8_t> sesInquiry(const Json& sub) {
  std::vector<std::uint8_t> d(96, 0);
  // Device type defaults to 13 and is masked to five bits.
  d[0] = static_cast<std::uint8_t>(number(sub, "deviceType", kEnclosureServices) & 0x1F);
  d[2] = 5;
  // Version 5, additional length 96 - 5 = 91.
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  putText(d, 8, sub, "vendor", 8);
  putText(d, 16, sub, "product", 16);
  putText(d, 32, sub, "revision", 4);
  // Bytes 37 to 40 are filled only when "inquiryRevision" is given.
  if (sub.contains("inquiryRevision")) putText(d, 37, sub, "inquiryRevision", 4);
  return d;
}

// Slot groups of types 1 and 23 report drive occupancy instead of stored status.
bool isSlotType(std::uint64_t type) { return type == 1 || type == 23; }

// Where a sub-enclosure stands in its enclosure: the position and the
// number of slots of the sub-enclosures before it (slots are numbered
// across the whole enclosure, as the drives' slot parameter counts them).
struct SubenclosurePlace {
  std::uint64_t position = 0;
  // Slots in the slot groups of earlier sub-enclosures, so numbering continues across them.
  std::uint64_t firstSlot = 0;
};

// The slots of the enclosure at a position that hold a drive now: a drive
// on a port whose drive parameters 30 and 31 name the position and slot.
std::vector<std::uint64_t> occupiedSlots(const Json& controller, const SimContext& context, std::uint64_t position) {
  std::vector<std::uint64_t> slots;
  SimController model(const_cast<Json&>(controller), context);
  auto read = [&](unsigned port, std::uint16_t param) {
    std::vector<std::uint8_t> bytes;
    // First byte of a drive parameter read with table 0x200 plus the port; 255 when unreadable or
    // empty.
    return model.paramBytes(static_cast<std::uint16_t>(0x200 | port), param, bytes) && !bytes.empty() ? std::uint64_t{bytes[0]} : std::uint64_t{255};
  };
  for (const Json& d : listOf(controller, "drives")) {
    const std::uint64_t port = number(d, "port", 255);
    // Ports 128 and up, including the 255 default, are skipped.
    if (port < 128 && read(static_cast<unsigned>(port), 30) == position) slots.push_back(read(static_cast<unsigned>(port), 31));
  }
  return slots;
}

// The status element of slot k of a slot group: the scenario's status, or
// else OK with the drive the controller has in the slot and not installed
// without one; the identify requests sent to the slot in byte 2 bit 1.
std::vector<std::uint8_t> slotElement(const Json& group, std::size_t k, std::uint64_t slot,
                                      const std::vector<std::uint64_t>& occupied) {
  const Json& status = listOf(group, "status");
  std::vector<std::uint8_t> element{kNotInstalled, 0, 0, 0};
  // A stored hex status wins over occupancy; otherwise an occupied slot is OK. E.g. firstSlot 4
  // and k 2 check slot 6.
  if (k < status.size() && status[k].is_string()) putHex(element, 0, status[k].get<std::string>(), 4);
  else if (std::find(occupied.begin(), occupied.end(), slot) != occupied.end()) element[0] = kOk;
  const Json& identify = listOf(group, "identify");
  if (k < identify.size() && identify[k].is_number())
    element[2] = static_cast<std::uint8_t>((element[2] & ~0x02) | (identify[k].get<int>() != 0 ? 0x02 : 0));
  return element;
}

std::vector<std::uint8_t> sesPage(const Json& sub, const SubenclosurePlace& place, const std::vector<std::uint64_t>& occupied,
                                  unsigned page, std::optional<ControllerError>& failure) {
  const Json& elements = listOf(sub, "elements");
  std::vector<std::uint8_t> p;
  switch (page) {
    case 0: {
      // Header bytes 0 to 3 (length filled later), then pages 0, 1 and 2; page 3 is listed only
      // with help text.
      p = {0, 0, 0, 0, 0, 1, 2};
      if (sub.contains("help")) p.push_back(3);
      break;
    }
    case 1: {
      // Header, one enclosure descriptor of 40 bytes, then one type header per element group.
      p.assign(8 + 40 + 4 * elements.size(), 0);
      p[0] = 1;
      const std::size_t d = 8;
      // Descriptor byte 2 counts the element groups; byte 3 is 36, the descriptor's bytes after
      // its first 4.
      p[d + 2] = static_cast<std::uint8_t>(elements.size());
      p[d + 3] = 36;
      putHex(p, d + 4, sub.value("logicalId", std::string()), 8);
      putText(p, d + 12, sub, "vendor", 8);
      putText(p, d + 20, sub, "product", 16);
      putText(p, d + 36, sub, "revision", 4);
      std::size_t at = d + 40;
      for (const Json& group : elements) {
        // Each type header holds the type in its first byte and the element count in its second.
        p[at] = static_cast<std::uint8_t>(number(group, "type", 0));
        p[at + 1] = static_cast<std::uint8_t>(number(group, "count", 0));
        at += 4;
      }
      break;
    }
    case 2: {
      p.assign(8, 0);
      p[0] = 2;
      std::vector<std::size_t> enclosureElements;
      // Slot numbers continue from the earlier sub-enclosures.
      std::uint64_t slot = place.firstSlot;
      for (const Json& group : elements) {
        p.insert(p.end(), 4, 0);  // the overall element
        // Each group adds 4 + 4 * count bytes: a zero overall element, then one per element.
        const std::size_t count = number(group, "count", 0);
        const Json& status = listOf(group, "status");
        const bool slots = isSlotType(number(group, "type", 0));
        for (std::size_t k = 0; k < count; ++k) {
          // Non-slot elements are OK unless the group stores a hex status.
          std::vector<std::uint8_t> element{1, 0, 0, 0};
          if (slots) element = slotElement(group, k, slot++, occupied);
          else if (k < status.size() && status[k].is_string()) putHex(element, 0, status[k].get<std::string>(), 4);
          // Offsets of enclosure elements are recorded so worstCondition skips them and they can
          // be overwritten.
          if (number(group, "type", 0) == kEnclosureElement) enclosureElements.push_back(p.size());
          p.insert(p.end(), element.begin(), element.end());
        }
      }
      // The enclosure element reports the worst state of the other elements,
      // and the page header's CRIT, NON-CRIT and UNRECOV flags say the same.
      const std::uint8_t overall = worstCondition(p, enclosureElements);
      // Only the status nibble is replaced; the high bits of a stored status stay.
      for (std::size_t at : enclosureElements) p[at] = static_cast<std::uint8_t>((p[at] & 0xF0) | overall);
      // One critical element and no unrecoverable one give byte 1 = 0x02.
      p[1] = overall == kUnrecoverable ? 0x01 : overall == kCritical ? 0x02 : overall == kNonCritical ? 0x04 : 0x00;
      break;
    }
    case 3: {
      const std::string help = sub.value("help", std::string());
      // Without a "help" key the page stays empty and is refused below, as page 0 does not list
      // it.
      if (!sub.contains("help")) break;
      p.assign(4, 0);
      p[0] = 3;
      p.insert(p.end(), help.begin(), help.end());
      break;
    }
    default:
      break;
  }
  // Unknown pages end here: an invalid field naming the page, e.g. "Diagnostic page 0x05:".
  if (p.empty()) {
    char context[64];
    std::snprintf(context, sizeof context, "Diagnostic page 0x%02X:", page);
    failure = error(kInvalidField, context);
    return p;
  }
  putLength(p);
  return p;
}

// ---- SAF-TE ----

std::vector<std::uint8_t> safteInquiry(const Json& e) {
  std::vector<std::uint8_t> d(64, 0);
  d[0] = kProcessorDevice;
  d[2] = 2;
  // Processor type, version 2, additional length 59.
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  putText(d, 8, e, "vendor", 8);
  putText(d, 16, e, "product", 16);
  putText(d, 32, e, "revision", 4);
  // The signature at byte 44 is written unless "signature" is false.
  if (e.value("signature", true)) {
    const std::string sig = "SAF-TE";
    std::copy(sig.begin(), sig.end(), d.begin() + 44);
  }
  return d;
}

std::uint8_t byteAt(const Json& e, const char* key, std::size_t i) {
  auto it = e.find(key);
  std::uint64_t value = 0;
  // A missing key, a non-array or an index past the end gives 0.
  if (it != e.end() && it->is_array() && i < it->size()) readNumber((*it)[i], value);
  return static_cast<std::uint8_t>(value);
}

// The port cabled to a slot: "slotIds" gives it, else slot n holds port n.
std::uint8_t slotPort(const Json& e, std::size_t slot) {
  auto ids = e.find("slotIds");
  // Without an entry for the slot, the slot number is the port: slot 3 is port 3.
  if (ids == e.end() || !ids->is_array() || slot >= ids->size()) return static_cast<std::uint8_t>(slot);
  return byteAt(e, "slotIds", slot);
}

// The unit that holds the drive on a port, and whether the port is the
// unit's affected member (the one being rebuilt).
const Json* unitOfPort(const Json& controller, std::uint64_t port, bool& affected) {
  for (const Json& u : listOf(controller, "units")) {
    if (!u.is_object()) continue;
    std::vector<const Json*> parts;
    for (const Json& sub : listOf(u, "subunits")) parts.push_back(&sub);
    // A unit without sub-units is searched as its own single part.
    if (parts.empty()) parts.push_back(&u);
    for (const Json* part : parts) {
      const Json& drives = listOf(*part, "drives");
      for (std::size_t m = 0; m < drives.size(); ++m) {
        std::uint64_t p = 0;
        if (!readNumber(drives[m], p) || p != port) continue;
        // The member index comes from the part, else the unit, defaulting to 255; affected when it
        // equals the drive's index. Drives [4, 6] with member 1 make port 6 affected.
        affected = number(*part, "member", number(u, "member", 255)) == m;
        return &u;
      }
    }
  }
  return nullptr;
}

// The four SAF-TE status bytes of a slot, from the drive on its port as the
// controller knows it now: byte 0 no error (bit 0), faulty (1), rebuilding
// (2), in a critical array (4), not configured (7); byte 1 bit 0 hot spare;
// byte 3 device inserted (bit 0) and activated (bit 2). An empty slot
// reports nothing. A scenario's "slotStatus" entry for a slot wins.
void safteSlotStatus(const Json& controller, const Json& e, std::size_t slot, std::span<std::uint8_t> out) {
  const Json& given = listOf(e, "slotStatus");
  // A stored hex entry replaces the derived bytes completely.
  if (slot < given.size() && given[slot].is_string()) {
    std::vector<std::uint8_t> bytes(4, 0);
    putHex(bytes, 0, given[slot].get<std::string>(), 4);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return;
  }
  const std::uint8_t port = slotPort(e, slot);
  const Json* drive = presentDrive(controller, port);
  // With no present drive the bytes are left as passed; both callers pass zeroed bytes.
  if (drive == nullptr) return;
  constexpr std::uint64_t kOkStatus = 255, kDegraded = 239, kRebuilding = 223, kSpareType = 13;
  bool affected = false;
  const Json* unit = unitOfPort(controller, port, affected);
  // Bit 0 when the drive's status is 255, else bit 1.
  std::uint8_t state = number(*drive, "status", kOkStatus) == kOkStatus ? 0x01 : 0x02;
  // A drive in no unit is not configured, bit 7.
  if (unit == nullptr) state |= 0x80;
  const std::uint64_t unitStatus = unit != nullptr ? number(*unit, "status", kOkStatus) : kOkStatus;
  // A rebuilding unit marks its affected member with bit 2 and its other members with bit 4, as a
  // degraded unit marks all its members. An OK, unaffected drive in a rebuilding unit gives 0x11.
  if (unitStatus == kRebuilding && affected) state |= 0x04;
  else if (unitStatus == kRebuilding || unitStatus == kDegraded) state |= 0x10;
  out[0] = state;
  out[1] = unit != nullptr && number(*unit, "type", 0) == kSpareType ? 0x01 : 0x00;
  // Inserted and activated, bits 0 and 2: 0x05.
  out[3] = 0x05;
}

std::vector<std::uint8_t> safteBuffer(const Json& controller, const Json& e, unsigned buffer,
                                      std::optional<ControllerError>& failure) {
  const std::size_t f = number(e, "fans", 0), p = number(e, "supplies", 0), s = number(e, "slots", 0);
  const std::size_t t = number(e, "sensors", 0);
  std::vector<std::uint8_t> b;
  switch (buffer) {
    case 0:
      // Buffer 0 is 64 bytes: counts in bytes 0 to 5, and bit 7 of byte 6 set unless "celsius" is
      // false.
      b.assign(64, 0);
      b[0] = static_cast<std::uint8_t>(f);
      b[1] = static_cast<std::uint8_t>(p);
      b[2] = static_cast<std::uint8_t>(s);
      b[3] = static_cast<std::uint8_t>(number(e, "door", 0));
      b[4] = static_cast<std::uint8_t>(t);
      b[5] = static_cast<std::uint8_t>(number(e, "alarm", 0));
      b[6] = e.value("celsius", true) ? 0x80 : 0;
      break;
    case 1:
      // Fan bytes, supply bytes, one port byte per slot, door, alarm, then temperatures: 2 fans, 1
      // supply, 4 slots and 2 sensors make 11 bytes.
      b.assign(f + p + s + 2 + t, 0);
      for (std::size_t i = 0; i < f; ++i) b[i] = byteAt(e, "fanStatus", i);
      for (std::size_t i = 0; i < p; ++i) b[f + i] = byteAt(e, "supplyStatus", i);
      for (std::size_t i = 0; i < s; ++i) b[f + p + i] = slotPort(e, i);
      b[f + p + s] = static_cast<std::uint8_t>(number(e, "doorStatus", 0));
      b[f + p + s + 1] = static_cast<std::uint8_t>(number(e, "alarmStatus", 0));
      for (std::size_t i = 0; i < t; ++i) b[f + p + s + 2 + i] = byteAt(e, "temperatures", i);
      break;
    case 4: {
      // Four status bytes per slot, one zero byte, then one identify byte per slot: 4 slots make
      // 21 bytes.
      b.assign(4 * s + 1 + s, 0);
      for (std::size_t i = 0; i < s; ++i) safteSlotStatus(controller, e, i, std::span<std::uint8_t>(b).subspan(4 * i, 4));
      for (std::size_t i = 0; i < s; ++i) b[4 * s + 1 + i] = byteAt(e, "identify", i);
      break;
    }
    case 5:
      b.assign(3, 0);
      // Three flag bytes from stored hex, all zero by default.
      putHex(b, 0, e.value("flags", std::string("000000")), 3);
      break;
    default: {
      char context[48];
      std::snprintf(context, sizeof context, "Read buffer 0x%02X:", buffer);
      // Other buffer numbers fail with an invalid field and an empty buffer.
      failure = error(kInvalidField, context);
      break;
    }
  }
  return b;
}

// Applies the control elements of a page 2 sent with SEND DIAGNOSTIC: each
// element whose SELECT bit (byte 0 bit 7) is set changes the stored status
// of its element as the firmware of an enclosure would.
std::optional<ControllerError> sesControl(Json& sub, std::span<const std::uint8_t> page) {
  // A page shorter than its 8-byte header, or other than page 2, is an invalid field.
  if (page.size() < 8 || page[0] != 2) return error(kInvalidField, "Enclosure control page:");
  std::size_t at = 8;
  auto list = sub.find("elements");
  // A sub-enclosure without an element list accepts the page without change.
  if (list == sub.end() || !list->is_array()) return std::nullopt;
  for (Json& group : *list) {
    const unsigned type = static_cast<unsigned>(number(group, "type", 0));
    const std::size_t count = number(group, "count", 0);
    at += 4;  // the overall element is not controlled here
    Json none = Json::array();
    // Non-slot groups get a status array to write into; slot groups write into a throwaway array
    // and keep only identify.
    if (!isSlotType(type) && (!group.contains("status") || !group["status"].is_array())) group["status"] = Json::array();
    Json& status = isSlotType(type) ? none : group["status"];
    for (std::size_t k = 0; k < count; ++k, at += 4) {
      // A page that ends early stops without error; elements already applied stay applied.
      if (at + 4 > page.size()) return std::nullopt;
      const std::uint8_t* c = page.data() + at;
      if (!(c[0] & 0x80)) continue;
      if (isSlotType(type)) {
        // A slot keeps its identify request apart from its status, which
        // follows the drive in the slot.
        Json& identify = group["identify"];
        if (!identify.is_array()) identify = Json::array();
        while (identify.size() <= k) identify.push_back(0);
        identify[k] = (c[2] & 0x02) ? 1 : 0;
        continue;
      }
      while (status.size() <= k) status.push_back("01000000");
      std::vector<std::uint8_t> e{1, 0, 0, 0};
      if (status[k].is_string()) putHex(e, 0, status[k].get<std::string>(), 4);
      // Byte 1 bit 7 comes from the control element; the rest of byte 1 keeps the stored value.
      e[1] = static_cast<std::uint8_t>((e[1] & 0x7F) | (c[1] & 0x80));
      // For types 2 and 3, byte 3 takes bit 6 from the control, and bits 5 and 4 show on or off;
      // type 3 also takes the low three bits when on and clears them when off. Control 0x23 on
      // type 3 with a zero byte 3 stores 0x23.
      if (type == 3 || type == 2) {
        const bool on = c[3] & 0x20;
        e[3] = static_cast<std::uint8_t>((e[3] & ~0x70) | (c[3] & 0x40) | (on ? 0x20 : 0x10));
        if (type == 3) e[3] = static_cast<std::uint8_t>((e[3] & ~0x07) | (on ? (c[3] & 0x07) : 0));
      } else if (type == 6) {
        const bool mute = c[3] & 0x40;
        // Type 6: control bit 6 sets both bits 7 and 6, the low five bits are copied and bit 5 is
        // cleared.
        e[3] = static_cast<std::uint8_t>((mute ? 0xC0 : 0x00) | (c[3] & 0x1F));
      }
      // Stored back as hex, so later page 2 reads report the change.
      status[k] = toHex(e);
    }
  }
  return std::nullopt;
}

// The SAF-TE commands written with WRITE BUFFER.
std::optional<ControllerError> safteCommand(Json& e, std::span<const std::uint8_t> data) {
  // At least a command code and three argument bytes.
  if (data.size() < 4) return error(kInvalidField, "SAF-TE command:");
  const std::size_t slots = number(e, "slots", 0), fans = number(e, "fans", 0);
  switch (data[0]) {
    case 0x12: {
      // The slot in byte 1 must be below "slots"; bit 2 of byte 2 sets its identify, and the whole
      // byte is kept under "slotOperations".
      if (data[1] >= slots) return error(kInvalidField, "SAF-TE slot:");
      if (!e.contains("identify") || !e["identify"].is_array()) e["identify"] = Json::array();
      while (e["identify"].size() < slots) e["identify"].push_back(0);
      e["identify"][data[1]] = (data[2] & 0x04) ? 1 : 0;
      e["slotOperations"][std::to_string(data[1])] = data[2];
      return std::nullopt;
    }
    case 0x13: {
      // The fan in byte 1 must be below "fans"; byte 2 is stored as its speed.
      if (data[1] >= fans) return error(kInvalidField, "SAF-TE fan:");
      e["fanSpeeds"][std::to_string(data[1])] = data[2];
      return std::nullopt;
    }
    case 0x15: {
      // Bytes 1 to 3 become the hex "flags" that read buffer 5 returns.
      const std::vector<std::uint8_t> flags(data.begin() + 1, data.begin() + 4);
      e["flags"] = toHex(flags);
      return std::nullopt;
    }
    default:
      return error(kInvalidOpcode, "SAF-TE command code:");
  }
}

void reply(std::span<std::uint8_t> data, const std::vector<std::uint8_t>& bytes, std::size_t allocation) {
  // Copies the smallest of the built size, the allocation and the data buffer; nothing beyond is
  // padded or cleared.
  const std::size_t n = std::min({bytes.size(), allocation, data.size()});
  std::copy_n(bytes.begin(), n, data.begin());
}

}  // namespace

// Appends one line per enclosure object, e.g. "enclosure 0 (SES), status OK, 8 slots, holding
// drives: 0,3".
void describeEnclosures(const Json& controller, const SimContext& context, std::vector<std::string>& lines) {
  SimController model(const_cast<Json&>(controller), context);
  std::vector<std::uint8_t> protocolBytes;
  const bool ses = model.paramBytes(0x008, 2, protocolBytes) && !protocolBytes.empty() && protocolBytes[0] == 1;
  for (const Json& e : listOf(controller, "enclosures")) {
    if (!e.is_object()) continue;
    const std::uint64_t position = number(e, "position", 0);
    std::string line = "enclosure " + std::to_string(position) + (ses ? " (SES)" : " (SAF-TE)");
    std::string slots;
    std::size_t count = 0;
    if (!ses) {
      count = number(e, "slots", 0);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t status[4] = {};
        safteSlotStatus(controller, e, i, status);
        // A slot is listed with its port when the inserted bit, byte 3 bit 0, is set.
        if (status[3] & 0x01) slots += (slots.empty() ? "" : ",") + std::to_string(i) + "=p" + std::to_string(slotPort(e, i));
      }
    } else {
      static const char* const kCodes[] = {"UNSUPPORTED", "OK", "CRITICAL", "NONCRITICAL", "UNRECOVERABLE"};
      // Sub-enclosures are walked in order with a running first slot, as RECEIVE DIAGNOSTIC
      // RESULTS numbers them.
      const std::vector<std::uint64_t> occupied = occupiedSlots(controller, context, position);
      SubenclosurePlace place{position, 0};
      std::uint8_t overall = kOk;
      for (const Json& sub : listOf(e, "subenclosures")) {
        std::optional<ControllerError> failure;
        // Page 2 is never empty, so failure stays unset.
        const std::vector<std::uint8_t> page = sesPage(sub, place, occupied, 2, failure);
        std::size_t at = 8;
        for (const Json& group : listOf(sub, "elements")) {
          at += 4;
          const std::uint64_t type = number(group, "type", 0);
          for (std::uint64_t k = 0; k < number(group, "count", 0) && at + 4 <= page.size(); ++k, at += 4) {
            // overall keeps the last enclosure element seen across all sub-enclosures.
            if (type == kEnclosureElement) overall = page[at] & 0x0F;
            if (!isSlotType(type)) continue;
            // Slots whose status nibble is OK are listed; every slot element counts toward the
            // total.
            if ((page[at] & 0x0F) == kOk) slots += (slots.empty() ? "" : ",") + std::to_string(place.firstSlot + k);
            ++count;
          }
          if (isSlotType(type)) place.firstSlot += number(group, "count", 0);
        }
      }
      // Codes above 4 print as OTHER.
      line += std::string(", status ") + (overall < 5 ? kCodes[overall] : "OTHER");
    }
    lines.push_back(line + ", " + std::to_string(count) + " slots, holding drives: " + (slots.empty() ? "none" : slots));
  }
}

std::optional<std::optional<ControllerError>> runEnclosureRequest(Json& controller, const SimContext& context,
                                                                  std::span<std::uint8_t> packet,
                                                                  std::span<std::uint8_t> data) {
  // The 152-byte minimum covers the CDB at 136 with 16 bytes.
  if (packet.size() < 152 || packet[128] != kPassThroughOpcode) return std::nullopt;
  SimController model(controller, context);
  std::vector<std::uint8_t> protocolBytes;
  const bool ses = model.paramBytes(0x008, 2, protocolBytes) && !protocolBytes.empty() && protocolBytes[0] == 1;
  // Byte 124 must be 0x80 and byte 133 0x10.
  if (packet[124] != 0x80 || packet[133] != 0x10)
    return std::optional<ControllerError>(error(kInvalidField, "SCSI pass-through: request header:"));
  const unsigned target = packet[129];
  const unsigned lunWord = getU16(packet, 130);
  const std::uint8_t* cdb = packet.data() + 136;
  // Targets below 0x40 are refused with the unit context.
  if (target < 0x40)
    return std::optional<ControllerError>(error(kInvalidField, "SCSI pass-through to a unit:"));
  // SES: the position is the target, the LUN in bits 12-15; SAF-TE: the
  // target is 0x40 and the position stands in bits 12-15.
  const unsigned position = ses ? target - 0x40 : (lunWord >> 12) & 0x0F;
  const unsigned lun = ses ? (lunWord >> 12) & 0x0F : 0;
  if (!ses && target != 0x40)
    return std::optional<ControllerError>(error(kInvalidField, "SAF-TE target:"));
  char where[64];
  std::snprintf(where, sizeof where, "Enclosure position %u LUN %u:", position, lun);
  // Positions 16 and up never match an enclosure.
  Json* enclosure = position < 16 ? findPosition(controller, position) : nullptr;
  Json* sub = nullptr;
  if (enclosure && ses) {
    auto list = enclosure->find("subenclosures");
    // The LUN indexes the sub-enclosure list directly.
    if (list != enclosure->end() && list->is_array() && lun < list->size()) sub = &(*list)[lun];
  }
  if (enclosure == nullptr || (ses && sub == nullptr))
    return std::optional<ControllerError>(error(kInvalidField, std::string(where) + " no device:"));

  std::optional<ControllerError> failure;
  switch (cdb[0]) {
    case 0x12: {  // INQUIRY
      // Two-byte allocation from CDB bytes 3 and 4 for VPD; the standard data below uses only byte
      // 4.
      const std::size_t allocation = (std::size_t{cdb[3]} << 8) | cdb[4];
      if (cdb[1] & 0x01) {
        std::vector<std::uint8_t> vpd(4, 0);
        vpd[1] = cdb[2];
        if (cdb[2] == 0x00) {
          vpd.push_back(0x00);
          vpd.push_back(0x80);
        } else if (cdb[2] == 0x80) {
          // The serial comes from the sub-enclosure under SES and the enclosure under SAF-TE.
          const std::string serial = (ses ? *sub : *enclosure).value("serial", std::string());
          vpd.insert(vpd.end(), serial.begin(), serial.end());
        } else {
          return std::optional<ControllerError>(error(kInvalidField, std::string(where) + " VPD page:"));
        }
        vpd[3] = static_cast<std::uint8_t>(std::min<std::size_t>(vpd.size() - 4, 255));
        reply(data, vpd, allocation);
      } else {
        reply(data, ses ? sesInquiry(*sub) : safteInquiry(*enclosure), cdb[4]);
      }
      return std::optional<ControllerError>();
    }
    case 0x1C: {  // RECEIVE DIAGNOSTIC RESULTS
      // Needs SES and CDB byte 1 bit 0; otherwise the command falls to the invalid opcode at the
      // end.
      if (!ses || !(cdb[1] & 0x01)) break;
      SubenclosurePlace place{position, 0};
      // First slot of this LUN sums the slot groups of all lower-numbered sub-enclosures: LUN 1
      // after a sub-enclosure with 12 slots starts at 12.
      for (unsigned l = 0; l < lun; ++l)
        for (const Json& group : listOf((*enclosure)["subenclosures"][l], "elements"))
          if (isSlotType(number(group, "type", 0))) place.firstSlot += number(group, "count", 0);
      // Drive occupancy is computed only for page 2, the one page that uses it.
      const std::vector<std::uint8_t> page =
          sesPage(*sub, place, cdb[2] == 2 ? occupiedSlots(controller, context, position) : std::vector<std::uint64_t>{},
                  cdb[2], failure);
      if (failure) return std::optional<ControllerError>(failure);
      reply(data, page, (std::size_t{cdb[3]} << 8) | cdb[4]);
      return std::optional<ControllerError>();
    }
    case 0x3C: {  // READ BUFFER
      // Only SAF-TE with byte 1 equal to 1; allocation from CDB bytes 7 and 8.
      if (ses || cdb[1] != 0x01) break;
      const std::vector<std::uint8_t> buffer = safteBuffer(controller, *enclosure, cdb[2], failure);
      if (failure) return std::optional<ControllerError>(failure);
      reply(data, buffer, (std::size_t{cdb[7]} << 8) | cdb[8]);
      return std::optional<ControllerError>();
    }
    case 0x1D: {  // SEND DIAGNOSTIC, page format
      if (!ses || !(cdb[1] & 0x10)) break;
      // Needs SES and byte 1 bit 4; the parameter length in bytes 3 and 4 is cut to the data
      // buffer.
      const std::size_t length = std::min<std::size_t>((std::size_t{cdb[3]} << 8) | cdb[4], data.size());
      return std::optional<ControllerError>(sesControl(*sub, data.first(length)));
    }
    case 0x3B: {  // WRITE BUFFER
      if (ses || cdb[1] != 0x01) break;
      // Length from CDB bytes 7 and 8, cut to the data buffer.
      const std::size_t length = std::min<std::size_t>((std::size_t{cdb[7]} << 8) | cdb[8], data.size());
      return std::optional<ControllerError>(safteCommand(*enclosure, data.first(length)));
    }
    default:
      break;
  }
  char text[96];
  // Unsupported commands, and commands refused by protocol or bits above, get an invalid opcode
  // naming position, LUN and opcode.
  std::snprintf(text, sizeof text, "%s SCSI command 0x%02X:", where, cdb[0]);
  return std::optional<ControllerError>(error(kInvalidOpcode, text));
}

}  // namespace kvsim
