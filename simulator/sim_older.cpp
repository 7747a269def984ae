/*
 * Simulates the older-series controller's unit and drive model on top of the JSON controller
 * state. olderModelParam answers parameter reads and writes for the summary, drive, unit and
 * progress tables and hands every other table to olderParam. olderModelCommand decodes command
 * packets and edits the "drives" and "units" records in place. Both share the same helpers: they
 * find drives by port and units by number, decode hex descriptors and get port positions from
 * descriptorPlaces. Each method returns a ControllerError carrying the code, its catalogue text
 * and a context string, or nullopt on success, and reads the port count from table 0x403 parameter
 * 3 on every call.
 */
#include "sim_older.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "param_value.h"
#include "sim_devices.h"
#include "sim_firmware.h"
#include "wire.h"

namespace kvsim {
namespace {

// Unit numbers run from 0 up to this bound; Import and CreateUnit both take the lowest number
// below it that no unit uses.
constexpr unsigned kUnits = 16;
// The Error log command requires exactly this data length; the log text fills at most one byte
// less, so the last byte stays zero.
constexpr std::size_t kErrorLogSize = 32768;

// A code that olderErrorText does not list gets empty text here.
ControllerError olderFail(std::uint16_t code, std::string context) {
  return ControllerError{code, olderErrorText(code), std::move(context)};
}

// Builds the error context as "command value:"; for example what("Verify of unit", 3) gives
// "Verify of unit 3:". snprintf cuts anything past the 80-byte buffer.
std::string what(const char* command, unsigned value) {
  char text[80];
  std::snprintf(text, sizeof text, "%s %u:", command, value);
  return text;
}

// Returns fallback when object is not an object or lacks key; otherwise the result is whatever
// readNumber leaves in a variable that starts at fallback.
std::uint64_t numberOr(const Json& object, const char* key, std::uint64_t fallback) {
  std::uint64_t value = fallback;
  if (object.is_object() && object.contains(key)) readNumber(object.at(key), value);
  return value;
}

// Returns the first entry in "drives" whose "port" matches, or null when there is no match or
// "drives" is missing or not an array. An entry without "port" reads as 0xFFFF, which matches no
// port below that.
Json* driveAt(Json& controller, unsigned port) {
  auto drives = controller.find("drives");
  if (drives == controller.end() || !drives->is_array()) return nullptr;
  for (Json& d : *drives)
    if (numberOr(d, "port", 0xFFFF) == port) return &d;
  return nullptr;
}

// Returns 0 for an absent or removed drive, and callers treat 0 as "no drive". A drive without
// "status" reads 0xFF, which is the status CreateUnit requires.
std::uint8_t driveStatus(const Json* drive) {
  if (drive == nullptr || drive->value("removed", false)) return 0;
  return static_cast<std::uint8_t>(numberOr(*drive, "status", 0xFF));
}

// Replaces a missing or non-array "units" value with an empty array, so even lookups normalise the
// controller state.
Json& unitsOf(Json& controller) {
  Json& units = controller["units"];
  if (!units.is_array()) units = Json::array();
  return units;
}

// Returns the first unit whose "number" matches; a unit without "number" reads as 0xFFFF and never
// matches.
Json* unitAt(Json& controller, unsigned number) {
  for (Json& u : unitsOf(controller))
    if (numberOr(u, "number", 0xFFFF) == number) return &u;
  return nullptr;
}

// Returns an empty vector when "descriptor" is absent or not a string; descriptorPlaces returns no
// places for such a result.
std::vector<std::uint8_t> descriptorOf(const Json& unit) {
  std::vector<std::uint8_t> bytes;
  if (unit.contains("descriptor") && unit["descriptor"].is_string()) fromHex(unit["descriptor"].get<std::string>(), bytes);
  return bytes;
}

// Removes only the first unit with this number and does nothing when there is none.
void eraseUnit(Json& controller, unsigned number) {
  Json& units = unitsOf(controller);
  for (std::size_t i = 0; i < units.size(); ++i)
    if (numberOr(units[i], "number", 0xFFFF) == number) {
      units.erase(units.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The unit that holds the port, or 0xFF.
unsigned unitOfPort(Json& controller, unsigned port) {
  // Checks every drive place of every unit's descriptor in order. A matching unit that has no
  // "number" yields 0xFF, which looks the same as "not found".
  for (const Json& u : unitsOf(controller)) {
    const std::vector<std::uint8_t> d = descriptorOf(u);
    for (const DescriptorPlace& p : descriptorPlaces(d))
      if (d[p.portAt] == port) return static_cast<unsigned>(numberOr(u, "number", 0xFF));
  }
  return 0xFF;
}

// Writes a fixed-width field padded with zeros. Longer text is cut, so a 45-character model in a
// 40-byte field keeps its first 40 characters and gets no terminator.
void putText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
  out.assign(size, 0);
  std::copy_n(text.begin(), std::min(text.size(), size), out.begin());
}

// Writes the low size bytes of value, least significant first; le(0x1234, 2) gives {0x34, 0x12},
// and higher bits are dropped.
std::vector<std::uint8_t> le(std::uint64_t value, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

// Descriptor types 12 to 15 name a single drive, whose port byte is descriptor byte 2.
bool singleDrive(std::uint8_t type) { return type == 12 || type == 13 || type == 14 || type == 15; }

}  // namespace

// Only the codes declared in the header are listed; any other code returns empty text.
const char* olderErrorText(std::uint16_t code) {
  switch (code) {
    case kOlderInvalidPortMap: return "Invalid port map";
    case kOlderInvalidUnit: return "Invalid unit number";
    case kOlderNoFreeUnit: return "Invalid unit number";
    case kOlderUnsupportedCmd: return "Unsupported command";
    case kOlderBadSize: return "Invalid size in slow command";
    case kOlderSglMismatch: return "SGL size does not match command";
    case kOlderTableMissing: return "Parameter table does not exist";
    case kOlderParamMissing: return "Parameter index does not exist";
    case kOlderUpgradeImage: return "Error in upgrade image";
    case kOlderCreateValue: return "Invalid value in CreateUnit descriptor";
    case kOlderCreateConfig: return "Invalid configuration in CreateUnit descriptor";
    case kOlderReplaceType: return "Invalid unit type in ReplaceDrive command";
    case kOlderNotMember: return "Logical drive is not a member of this unit";
    case kOlderNotAMemberDrive: return "Physical drive is not a member of this unit";
    case kOlderVerifyFailed: return "Verify failed";
    case kOlderReplaceTooSmall: return "Replace drive capacity too small";
    case kOlderNoDrive: return "No drive detected";
    case kOlderDriveBusy: return "Drive detected but was busy";
    case kOlderInvalidAport: return "Invalid aport in command";
  }
  return "";
}

// Byte 0 of a descriptor is the count, byte 1 is the type, and 12 bytes are required. Types 0, 1,
// 2 and 5 follow a 12-byte header with count 12-byte entries, each with its port at entry offset
// 2, and the list stops at the first entry past the end. For example, count 2 and size 36 give
// places {14,0} and {26,1}.
std::vector<DescriptorPlace> descriptorPlaces(std::span<const std::uint8_t> d) {
  std::vector<DescriptorPlace> places;
  if (d.size() < 12) return places;
  const std::uint8_t type = d[1];
  if (singleDrive(type)) {
    places.push_back({2, 0});
  } else if (type == 0 || type == 1 || type == 2 || type == 5) {
    for (unsigned i = 0; i < d[0] && 12 + 12 * (i + 1) <= d.size(); ++i) places.push_back({12 + 12 * i + 2, i});
  } else if (type == 6) {
    for (unsigned s = 0; s < d[0]; ++s)
      for (unsigned k = 0; k < 2; ++k) {
        // For type 6, each group is 36 bytes from offset 24: a 12-byte group header and then two
        // entries. Group 1 entry 0 starts at 72, its port is at 74 and its member index is 2. An
        // entry past the end is skipped on its own.
        const std::size_t entry = 24 + 36 * s + 12 + 12 * k;
        if (entry + 12 <= d.size()) places.push_back({entry + 2, 2 * s + k});
      }
  }
  return places;
}

// ---- parameters of the unit and drive model ----

std::optional<ControllerError> SimController::olderModelParam(std::span<std::uint8_t> packet,
                                                              std::span<std::uint8_t> data) {
  // Without the 4-byte header (2-byte table, parameter byte, size byte), the request cannot belong
  // to this model and goes to the generic handler.
  if (data.size() < 4) return olderParam(packet, data);
  const std::uint16_t table = getU16(data, 0);
  // The model answers tables 2 and 3 (drive and unit summaries), 0x406 (unit progress),
  // 0x200-0x2FF (drives by port) and 0x300-0x3FF (units by number).
  const bool model = table == 2 || table == 3 || table == 0x406 || (table >= 0x200 && table < 0x300) ||
                     (table >= 0x300 && table < 0x400);
  if (!model) return olderParam(packet, data);

  // Opcode 0x53 is a write; any other opcode is handled as a read.
  const bool write = packet[0] == 0x53;
  const std::uint8_t param = data[2];
  const std::uint8_t size = data[3];
  char context[64];
  std::snprintf(context, sizeof context, "%s of table 0x%04X parameter %u:", write ? "Parameter write" : "Parameter read",
                table, param);
  // Packet byte 1 must be 4 and the 16-bit field at offset 6 must be 1; anything else is reported
  // as an SGL mismatch.
  if (packet[1] != 4 || getU16(packet, 6) != 1) return olderFail(kOlderSglMismatch, context);

  std::vector<std::uint8_t> ports;
  paramBytes(0x403, 3, ports);
  // An empty port-count parameter gives 0 ports, so every drive table then reports that it is
  // missing.
  const unsigned portCount = ports.empty() ? 0 : ports[0];
  std::vector<std::uint8_t> value;
  bool writable = false;
  Json* unit = nullptr;

  if (table == 2 || table == 3) {
    // Parameter 2 is a 2-byte count: for table 2, the present drives on ports 0-15; for table 3,
    // the unit records.
    if (param == 2) {
      unsigned n = 0;
      if (table == 2) {
        for (unsigned p = 0; p < 16; ++p) n += driveStatus(driveAt(controller_, p)) != 0 ? 1 : 0;
      } else {
        n = static_cast<unsigned>(unitsOf(controller_).size());
      }
      value = le(n, 2);
    } else if (param == 3) {
      value.assign(16, 0);
      for (unsigned i = 0; i < 16; ++i) {
        if (table == 2) {
          value[i] = driveStatus(driveAt(controller_, i));
        } else if (Json* u = unitAt(controller_, i)) {
          value[i] = static_cast<std::uint8_t>(numberOr(*u, "state", 0xFF));
        }
      }
    } else {
      return olderFail(kOlderParamMissing, context);
    }
  } else if (table == 0x406) {
    if (param != 2) return olderFail(kOlderParamMissing, context);
    // The unit number for the progress table comes from packet byte 3, not from the table number.
    unit = unitAt(controller_, packet[3]);
    if (unit == nullptr) return olderFail(kOlderInvalidUnit, what("Unit progress of unit", packet[3]));
    value.assign(16, 0);
    // Takes at most the first eight progress values and stores each as a 16-bit little-endian
    // value at offset 2*i, truncated to 16 bits. Missing values stay 0.
    if (unit->contains("progress") && (*unit)["progress"].is_array())
      for (std::size_t i = 0; i < 8 && i < (*unit)["progress"].size(); ++i) {
        std::uint64_t v = 0;
        readNumber((*unit)["progress"][i], v);
        putU16(value, 2 * i, static_cast<std::uint16_t>(v));
      }
  } else if (table < 0x300) {
    // For example, table 0x205 is port 5. The port must be below the port count even when a drive
    // record exists.
    const unsigned port = table - 0x200u;
    if (port >= portCount) return olderFail(kOlderTableMissing, context);
    const Json* drive = driveAt(controller_, port);
    const Json none = Json::object();
    // A port with no drive record answers from an empty object, so it reports capacity 0, empty
    // text and unit 0xFF.
    const Json& d = drive != nullptr ? *drive : none;
    switch (param) {
      case 2: value = le(numberOr(d, "capacity", 0), 4); break;
      case 3: putText(value, d.value("model", std::string()), 40); break;
      case 4: putText(value, d.value("serial", std::string()), 20); break;
      case 11: value = le(drive != nullptr ? unitOfPort(controller_, port) : 0xFF, 1); break;
      case 14: putText(value, d.value("firmware", std::string()), 8); break;
      default: return olderFail(kOlderParamMissing, context);
    }
  } else {
    // For example, table 0x303 is unit 3; a missing unit is reported as a missing table.
    unit = unitAt(controller_, table - 0x300u);
    if (unit == nullptr) return olderFail(kOlderTableMissing, context);
    const std::vector<std::uint8_t> descriptor = descriptorOf(*unit);
    switch (param) {
      // Unless "descriptorLength" overrides it, the length is the descriptor size plus 3, so a
      // 12-byte descriptor reports 15.
      case 5: value = le(numberOr(*unit, "descriptorLength", descriptor.size() + 3), 2); break;
      // The raw descriptor bytes, so the requested size must equal the stored descriptor's length.
      case 6: value = descriptor; break;
      case 7:
        value = le(numberOr(*unit, "writeCache", 0), 1);
        // writeCache is the only writable parameter, so a write can only reach a unit; unit is
        // non-null whenever writable is true.
        writable = true;
        break;
      default: return olderFail(kOlderParamMissing, context);
    }
  }

  // The requested size must equal the value's length exactly, and the data must be the 4-byte
  // header plus that value.
  if (size != value.size()) return olderFail(kOlderBadSize, context);
  if (data.size() != value.size() + 4) return olderFail(kOlderSglMismatch, context);
  if (!write) {
    std::copy(value.begin(), value.end(), data.begin() + 4);
    return std::nullopt;
  }
  if (!writable) return olderFail(kOlderUnsupportedCmd, context);
  // The write-cache flag accepts only 0 or 1, taken from the first data byte after the header.
  if (data[4] > 1) return olderFail(kOlderCreateValue, context);
  (*unit)["writeCache"] = data[4];
  return std::nullopt;
}

// ---- commands of the unit and drive model ----

std::optional<ControllerError> SimController::olderModelCommand(std::span<std::uint8_t> packet,
                                                                std::span<std::uint8_t> data) {
  // Byte 0 is the opcode and byte 1 the command size, which each case checks through expectSize
  // against its own fixed count.
  const std::uint8_t opcode = packet[0];
  const std::uint8_t size = packet[1];
  std::vector<std::uint8_t> portBytes;
  paramBytes(0x403, 3, portBytes);
  const unsigned portCount = portBytes.empty() ? 0 : portBytes[0];
  auto expectSize = [&](std::uint8_t words, const char* name) -> std::optional<ControllerError> {
    if (size != words) return olderFail(kOlderSglMismatch, what(name, size));
    return std::nullopt;
  };

  switch (opcode) {
    // Packet byte 7 selects the action: 1 starts a verify only from state 0xFF and sets 0xFB; 0x80
    // stops one only from 0xFB and restores 0xFF.
    case 0x05: {  // verify
      if (auto e = expectSize(2, "Verify: command size")) return e;
      Json* unit = unitAt(controller_, packet[3]);
      if (unit == nullptr) return olderFail(kOlderInvalidUnit, what("Verify of unit", packet[3]));
      const std::uint64_t state = numberOr(*unit, "state", 0xFF);
      if (packet[7] == 1) {
        if (state != 0xFF) return olderFail(kOlderVerifyFailed, what("Verify start of unit", packet[3]));
        (*unit)["state"] = 0xFB;
      } else if (packet[7] == 0x80) {
        if (state != 0xFB) return olderFail(kOlderUnsupportedCmd, what("Verify stop of unit", packet[3]));
        (*unit)["state"] = 0xFF;
      } else {
        return olderFail(kOlderUnsupportedCmd, what("Verify action", packet[7]));
      }
      return std::nullopt;
    }
    case 0x06:    // port scan
    case 0x07: {  // import
      if (auto e = expectSize(3, opcode == 0x06 ? "Port scan: command size" : "Import: command size")) return e;
      // The 32-bit mask at offset 8 holds one bit per port; for example 0x5 selects ports 0 and 2,
      // processed lowest first.
      const std::uint32_t mask = getU32(packet, 8);
      if (mask == 0) return olderFail(kOlderInvalidPortMap, "Port mask 0:");
      for (unsigned port = 0; port < 32; ++port) {
        if (((mask >> port) & 1u) == 0) continue;
        // A failure partway through leaves the changes already made to lower ports in place.
        if (port >= portCount) return olderFail(kOlderInvalidAport, what("Port", port));
        Json* drive = driveAt(controller_, port);
        if (opcode == 0x06) {
          // Port scan only clears "removed"; ports without a drive record are skipped silently.
          if (drive != nullptr) (*drive)["removed"] = false;
          continue;
        }
        // A status of 0 covers a null drive, so the dereferences below only run for an existing
        // record.
        if (driveStatus(drive) == 0) return olderFail(kOlderNoDrive, what("Import of port", port));
        if (!drive->contains("config") || !(*drive)["config"].is_string())
          return olderFail(kOlderNotAMemberDrive, what("Import of port", port));
        // The new unit takes the lowest free number below kUnits, state 0xFF, write cache 1 and
        // the drive's carried descriptor. Erasing "config" keeps the same drive from being
        // imported twice.
        unsigned number = 0;
        while (number < kUnits && unitAt(controller_, number) != nullptr) ++number;
        if (number >= kUnits) return olderFail(kOlderNoFreeUnit, "Import: no free unit:");
        unitsOf(controller_).push_back(
            Json{{"number", number}, {"state", 0xFF}, {"descriptor", (*drive)["config"]}, {"writeCache", 1}});
        drive->erase("config");
      }
      return std::nullopt;
    }
    case 0x09: {  // replace member
      // Packet byte 3 is the degraded unit, byte 6 a single-drive unit of type 12 or 13 whose port
      // r[2] supplies the replacement drive, and byte 7 the member index.
      if (auto e = expectSize(2, "Replace member: command size")) return e;
      Json* unit = unitAt(controller_, packet[3]);
      Json* replacement = unitAt(controller_, packet[6]);
      if (unit == nullptr) return olderFail(kOlderInvalidUnit, what("Replace member of unit", packet[3]));
      if (replacement == nullptr) return olderFail(kOlderInvalidUnit, what("Replacement unit", packet[6]));
      std::vector<std::uint8_t> d = descriptorOf(*unit);
      const std::vector<std::uint8_t> r = descriptorOf(*replacement);
      if (r.size() < 12 || (r[1] != 12 && r[1] != 13)) return olderFail(kOlderReplaceType, what("Replacement unit", packet[6]));
      const unsigned member = packet[7];
      for (const DescriptorPlace& place : descriptorPlaces(d)) {
        // A single-drive target skips every place and so ends in "not a member".
        if (place.member != member || d[1] == 12 || d[1] == 13 || d[1] == 14 || d[1] == 15) continue;
        // The member's capacity at bytes 8-11 of its entry.
        const std::size_t entry = place.portAt - 2;
        // For example, a place with port at 26 has its entry at 24, and the required capacity is
        // the 32-bit value at 32.
        const std::uint32_t needed = getU32(d, entry + 8);
        const Json* drive = driveAt(controller_, r[2]);
        if (drive == nullptr || numberOr(*drive, "capacity", 0) < needed)
          return olderFail(kOlderReplaceTooSmall, what("Replacement drive on port", r[2]));
        // Puts the replacement port into the target descriptor and records "replacing" for the
        // rebuild started by opcode 0x17. The replacement's own unit record is then deleted.
        d[place.portAt] = r[2];
        (*unit)["descriptor"] = toHex(d);
        (*unit)["replacing"] = member;
        eraseUnit(controller_, packet[6]);
        return std::nullopt;
      }
      return olderFail(kOlderNotMember, what("Member", member));
    }
    case 0x0A: {  // remove port
      if (auto e = expectSize(2, "Remove port: command size")) return e;
      // Packet byte 7 is the port; the drive must be present.
      const unsigned port = packet[7];
      if (port >= portCount) return olderFail(kOlderInvalidAport, what("Remove port", port));
      Json* drive = driveAt(controller_, port);
      if (driveStatus(drive) == 0) return olderFail(kOlderNoDrive, what("Remove port", port));
      const unsigned number = unitOfPort(controller_, port);
      if (number != 0xFF) {
        Json* unit = unitAt(controller_, number);
        std::vector<std::uint8_t> d = descriptorOf(*unit);
        // A drive in a single-drive unit or in a type 0 unit cannot be removed and is reported
        // busy.
        if (singleDrive(d[1]) || d[1] == 0) return olderFail(kOlderDriveBusy, what("Remove port", port));
        // A member leaves its unit degraded.
        for (const DescriptorPlace& place : descriptorPlaces(d)) {
          if (d[place.portAt] != port) continue;
          d[place.portAt] = 0xFF;
          // Sets the member's bit in the 16-bit missing-member mask at descriptor offset 3. For
          // type 6, also marks group byte 14+s and the group's own mask at group offset 3. For
          // example, member 3 sets bit 3, byte 15 and bit 1 at offset 63.
          const std::uint16_t mask = static_cast<std::uint16_t>(getU16(d, 3) | (1u << place.member));
          putU16(d, 3, mask);
          if (d[1] == 6) {
            const unsigned s = place.member / 2;
            d[14 + s] = 0xEF;
            const std::size_t sub = 24 + 36 * s;
            putU16(d, sub + 3, static_cast<std::uint16_t>(getU16(d, sub + 3) | (1u << (place.member % 2))));
          }
        }
        (*unit)["descriptor"] = toHex(d);
        (*unit)["state"] = 0xEF;
      }
      (*drive)["removed"] = true;
      return std::nullopt;
    }
    // Flush only checks that the unit exists.
    case 0x0E: {  // flush
      if (auto e = expectSize(2, "Flush: command size")) return e;
      if (unitAt(controller_, packet[3]) == nullptr) return olderFail(kOlderInvalidUnit, what("Flush of unit", packet[3]));
      return std::nullopt;
    }
    case 0x15: {  // delete or export a unit
      if (auto e = expectSize(2, "Delete unit: command size")) return e;
      if (unitAt(controller_, packet[3]) == nullptr) return olderFail(kOlderInvalidUnit, what("Delete of unit", packet[3]));
      // Both accepted modes (0 and 0x80) just remove the unit record; the drives keep their state.
      if (packet[7] != 0x80 && packet[7] != 0) return olderFail(kOlderUnsupportedCmd, what("Delete mode", packet[7]));
      eraseUnit(controller_, packet[3]);
      return std::nullopt;
    }
    case 0x17: {  // unit task control
      if (auto e = expectSize(2, "Unit task: command size")) return e;
      Json* unit = unitAt(controller_, packet[3]);
      if (unit == nullptr) return olderFail(kOlderInvalidUnit, what("Task of unit", packet[3]));
      // The top two bits of packet byte 6 are the mode and the low six the action. For example,
      // 0x84 (mode 2, action 4) rebuilds, and 0xC4 (mode 3) also sets ignoreEcc.
      const unsigned mode = packet[6] >> 6, action = packet[6] & 0x3Fu;
      const std::uint64_t state = numberOr(*unit, "state", 0xFF);
      if (action == 4 && (mode == 2 || mode == 3)) {
        // A rebuild needs a pending replace. It clears that member's missing bit (and, for type 6,
        // the group's bit and marks group byte 14+s 0xDF), sets state 0xDF and drops "replacing".
        if (!unit->contains("replacing")) return olderFail(kOlderUnsupportedCmd, what("Rebuild of unit", packet[3]));
        std::vector<std::uint8_t> d = descriptorOf(*unit);
        const unsigned member = static_cast<unsigned>(numberOr(*unit, "replacing", 0));
        putU16(d, 3, static_cast<std::uint16_t>(getU16(d, 3) & ~(1u << member)));
        if (d.size() >= 24 && d[1] == 6) {
          const unsigned s = member / 2;
          d[14 + s] = 0xDF;
          const std::size_t sub = 24 + 36 * s;
          if (sub + 5 <= d.size()) putU16(d, sub + 3, static_cast<std::uint16_t>(getU16(d, sub + 3) & ~(1u << (member % 2))));
        }
        (*unit)["descriptor"] = toHex(d);
        (*unit)["state"] = 0xDF;
        (*unit)["paused"] = false;
        (*unit)["ignoreEcc"] = mode == 3;
        unit->erase("replacing");
        return std::nullopt;
      }
      // Pause (action 2, mode 0) is accepted only in state 0xDF.
      if (action == 2 && mode == 0 && state == 0xDF) {
        (*unit)["paused"] = true;
        return std::nullopt;
      }
      // Resume (action 4, mode 0) is accepted in state 0xDF or 0xFB; any other combination is
      // unsupported.
      if (action == 4 && mode == 0 && (state == 0xDF || state == 0xFB)) {
        (*unit)["paused"] = false;
        return std::nullopt;
      }
      return olderFail(kOlderUnsupportedCmd, what("Task control byte", packet[6]));
    }
    case 0x18: {  // media scan
      if (auto e = expectSize(2, "Media scan: command size")) return e;
      // Packet byte 5 must be 4, and packet byte 6 turns the media scan off (0) or on (1).
      if (packet[5] != 4 || packet[6] > 1) return olderFail(kOlderUnsupportedCmd, what("Media scan", packet[6]));
      controller_["mediaScan"] = packet[6] == 1;
      return std::nullopt;
    }
    case 0x54: {  // create a unit from the descriptor in the data
      if (auto e = expectSize(4, "Create unit: command size")) return e;
      const std::uint16_t length = getU16(packet, 6);
      // The 16-bit length at offset 6 must be at least 12 and at most the data size, and the data
      // may not exceed 512 bytes, so the copy below stays in range.
      if (length < 12 || length > data.size() || data.size() > 512) return olderFail(kOlderSglMismatch, what("Create unit length", length));
      std::vector<std::uint8_t> d(data.begin(), data.begin() + length);
      const std::uint8_t type = d[1];
      std::size_t expected = 0;
      // The expected lengths are 12 for types 12, 13 and 15, 12+12*count for types 0, 2 and 5, and
      // 24+36*count for type 6; for example, type 5 with count 3 must be 48 bytes.
      if (type == 12 || type == 13 || type == 15) expected = 12;
      else if (type == 0 || type == 2 || type == 5) expected = 12 + 12u * d[0];
      else if (type == 6) expected = 24 + 36u * d[0];
      else return olderFail(kOlderCreateConfig, what("Create unit type", type));
      if (length != expected) return olderFail(kOlderCreateValue, what("Create unit length", length));
      // Each named port must be below the port count, have status exactly 0xFF and belong to no
      // unit.
      for (const DescriptorPlace& place : descriptorPlaces(d)) {
        const unsigned port = d[place.portAt];
        if (port >= portCount || driveStatus(driveAt(controller_, port)) != 0xFF || unitOfPort(controller_, port) != 0xFF)
          return olderFail(kOlderCreateValue, what("Create unit drive on port", port));
      }
      unsigned number = 0;
      while (number < kUnits && unitAt(controller_, number) != nullptr) ++number;
      if (number >= kUnits) return olderFail(kOlderNoFreeUnit, "Create unit: no free unit:");
      // Unlike Import, a created unit starts with write cache 0. Its number is returned to the
      // caller in packet byte 3.
      unitsOf(controller_).push_back(Json{{"number", number}, {"state", 0xFF}, {"descriptor", toHex(d)}, {"writeCache", 0}});
      packet[3] = static_cast<std::uint8_t>(number);
      return std::nullopt;
    }
    case 0x56: {  // firmware image, whole
      if (auto e = expectSize(4, "Firmware download: command size")) return e;
      // The 16-bit field at offset 6 must be 8.
      if (getU16(packet, 6) != 8) return olderFail(kOlderUnsupportedCmd, "Firmware download:");
      // The image must be at least 64 bytes, carry kFwMagic at offset 28, give its own size at
      // offset 4 and give at offset 8 the value firmwareChecksum computes.
      if (data.size() < 64 || getU32(data, 28) != kFwMagic || getU32(data, 4) != data.size() ||
          getU32(data, 8) != firmwareChecksum(data))
        return olderFail(kOlderUpgradeImage, what("Firmware image of bytes", static_cast<unsigned>(data.size())));
      std::string version;
      // The version is the text in bytes 48-63 up to the first zero.
      for (std::size_t i = 48; i < 64 && data[i] != 0; ++i) version.push_back(static_cast<char>(data[i]));
      Json& firmware = controller_["firmware"];
      if (!firmware.is_object()) firmware = Json::object();
      // The image is only recorded as pending, and the flash count goes up by one.
      firmware["pending"] = version;
      firmware["flashCount"] = numberOr(firmware, "flashCount", 0) + 1;
      return std::nullopt;
    }
    case 0x59: {  // error log
      if (auto e = expectSize(4, "Error log: command size")) return e;
      // The 16-bit field at offset 6 must be 2.
      if (getU16(packet, 6) != 2 || data.size() != kErrorLogSize) return olderFail(kOlderSglMismatch, "Error log:");
      // The scenario's text, or the firmware's own log of what it found and did.
      const std::string log = controller_.contains("errorLog") ? controller_.value("errorLog", std::string())
                                                                : controllerLog(controller_, context_, 0, kErrorLogSize - 1);
      // Zero-filling first and copying at most 32767 bytes keeps a terminating zero in the last
      // byte.
      std::fill(data.begin(), data.end(), 0);
      std::copy_n(log.begin(), std::min(log.size(), kErrorLogSize - 1), data.begin());
      return std::nullopt;
    }
    case 0x11:    // ATA command without data
    case 0xB1: {  // ATA command with data
      // Opcode 0x11 requires size 5 and 8 at offset 6; opcode 0xB1 requires size 7. Both require
      // packet byte 2 to be 0xFF and take the port from byte 3.
      if (opcode == 0x11 && (size != 5 || getU16(packet, 6) != 8)) return olderFail(kOlderSglMismatch, "ATA pass-through:");
      if (opcode == 0xB1 && size != 7) return olderFail(kOlderSglMismatch, "ATA pass-through:");
      if (packet[2] != 0xFF) return olderFail(kOlderUnsupportedCmd, "ATA pass-through:");
      const unsigned port = packet[3];
      if (port >= portCount) return olderFail(kOlderInvalidAport, what("ATA pass-through port", port));
      const Json* drive = driveAt(controller_, port);
      if (driveStatus(drive) == 0) return olderFail(kOlderNoDrive, what("ATA pass-through port", port));
      const std::uint16_t count = getU16(packet, 10);
      // A sector count of 0 means 0x20000 bytes; otherwise 512 bytes per sector, so count 2 needs
      // exactly 1024. The data is therefore never shorter than 512 bytes when IDENTIFY fills it.
      const std::size_t expected = count == 0 ? 0x20000u : count * 512u;
      if (data.size() != expected) return olderFail(kOlderSglMismatch, what("ATA data of bytes", static_cast<unsigned>(data.size())));
      const std::uint8_t command = packet[19];
      if (opcode == 0xB1 && command == 0xEC) {
        // IDENTIFY DEVICE: ATA strings hold two characters per word, high byte first.
        std::fill(data.begin(), data.begin() + 512, 0);
        // Text is padded with spaces to two characters per word and cut beyond that; "AB" is
        // stored as bytes 'B','A', so the little-endian word has 'A' in its high byte.
        auto ataText = [&](std::size_t word, std::size_t words, const std::string& text) {
          std::string padded = text;
          padded.resize(2 * words, ' ');
          for (std::size_t i = 0; i < words; ++i) {
            data[2 * (word + i)] = static_cast<std::uint8_t>(padded[2 * i + 1]);
            data[2 * (word + i) + 1] = static_cast<std::uint8_t>(padded[2 * i]);
          }
        };
        // Serial goes in words 10-19, firmware in 23-26 and model in 27-46; the capacity is a
        // 32-bit value at byte 120, which is word 60.
        ataText(10, 10, drive->value("serial", std::string()));
        ataText(23, 4, drive->value("firmware", std::string()));
        ataText(27, 20, drive->value("model", std::string()));
        putU32(data, 120, static_cast<std::uint32_t>(numberOr(*drive, "capacity", 0)));
      } else if (opcode == 0xB1 && command == 0xB0 && getU16(packet, 8) == 0xD0 && getU16(packet, 14) == 0x4F &&
                 getU16(packet, 16) == 0xC2) {
        // SMART READ DATA: revision 16 and the attributes the scenario gives
        // (hex from byte 2) or else the drive's own full attribute table;
        // the checksum in byte 511.
        const std::array<std::uint8_t, 512> own = ownSmartPage(controller_, *drive);
        // Starts from the drive's own page, so without a "smart" string the full built-in table is
        // returned.
        std::copy(own.begin(), own.end(), data.begin());
        std::vector<std::uint8_t> smart;
        if (drive->contains("smart") && (*drive)["smart"].is_string()) {
          fromHex((*drive)["smart"].get<std::string>(), smart);
          std::fill(data.begin() + 2, data.begin() + 512, 0);
          // At most 510 scenario bytes go in from byte 2, and the rest stays zero; the checksum is
          // then recomputed over the first 512 bytes.
          std::copy_n(smart.begin(), std::min<std::size_t>(smart.size(), 510), data.begin() + 2);
        }
        setSmartChecksum(data.first(512));
      } else if (opcode == 0xB1) {
        // Opcode 0x11 accepts any ATA command, but opcode 0xB1 accepts only IDENTIFY and SMART
        // READ DATA.
        return olderFail(kOlderUnsupportedCmd, what("ATA command", command));
      }
      packet[19] = 0x50;  // status: drive ready, no error
      return std::nullopt;
    }
  }
  // Any opcode not handled above is reported as unsupported, with the opcode in the context.
  return olderFail(kOlderUnsupportedCmd, what("Command opcode", opcode));
}

}  // namespace kvsim
