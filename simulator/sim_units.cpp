/*
 * Simulates how a newer-family disk-array controller manages its units, working directly on the
 * controller's JSON state. runUnitRequest builds a short-lived UnitModel for each request packet,
 * and dispatch sends it to one handler per opcode: parameter read or write, create, delete,
 * verify, the two rebuild steps, flush, migrate, port scan, import, port removal or ATA
 * pass-through. Handlers check fixed packet bytes, change units and drives, and queue events in
 * pending_. After every request or clock advance, settleStatuses makes each nested unit report its
 * subunits' state, and postPending writes the queued events in time order. Background tasks store
 * a start time and a duration; advanceUnitTasks moves them to the present and posts their
 * completions. scsiDeviceListing separately replays a scenario's recorded SCSI writes into a
 * device listing.
 */
#include "sim_units.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "param_value.h"
#include "scenario.h"
#include "sim_devices.h"
#include "sim_events.h"
#include "wire.h"

namespace kvsim {
namespace {

// Newer-family firmware error codes used by the unit model.
constexpr std::uint16_t kSglSizeMismatch = 0x0103;
constexpr std::uint16_t kUnitNotPresent = 0x010A;
constexpr std::uint16_t kNoTable = 0x010B;
constexpr std::uint16_t kNoParam = 0x010C;
constexpr std::uint16_t kInvalidPortOperation = 0x010E;
constexpr std::uint16_t kItemSizeMismatch = 0x010F;
constexpr std::uint16_t kDriveNotDegraded = 0x0121;
constexpr std::uint16_t kReplaceNotAccepted = 0x0123;
constexpr std::uint16_t kInvalidSplit = 0x012A;
constexpr std::uint16_t kInvalidField = 0x01D0;
constexpr std::uint16_t kListLengthError = 0x01D1;
constexpr std::uint16_t kNotChangeable = 0x01D2;
constexpr std::uint16_t kDescriptorSizeInvalid = 0x0250;
constexpr std::uint16_t kDriveInUse = 0x0255;
constexpr std::uint16_t kInvalidDescriptor = 0x025A;
constexpr std::uint16_t kMaxUnitsReached = 0x0261;
constexpr std::uint16_t kUnitNotNormal = 0x0270;
constexpr std::uint16_t kInvalidMembers = 0x0271;

// Maps each error code declared above to the message reported with it; any other code gets no
// message text.
const char* errorText(std::uint16_t code) {
  switch (code) {
    case kSglSizeMismatch: return "SGL size does not match command";
    case kUnitNotPresent: return "Logical unit not present";
    case kNoTable: return "Parameter table does not exist";
    case kNoParam: return "Parameter index does not exist";
    case kInvalidPortOperation: return "Invalid operation for specified port";
    case kItemSizeMismatch: return "Parameter item size mismatch";
    case kDriveNotDegraded: return "Drive not degraded";
    case kReplaceNotAccepted: return "Replace not accepted";
    case kInvalidSplit: return "Invalid configuration for split";
    case kInvalidField: return "Invalid field in parameter list";
    case kListLengthError: return "Parameter list length error";
    case kNotChangeable: return "Parameter not changeable";
    case kDescriptorSizeInvalid: return "Unit descriptor size invalid";
    case kDriveInUse: return "Unit descriptor specifies a drive already in use";
    case kInvalidDescriptor: return "Invalid configuration in unit descriptor";
    case kMaxUnitsReached: return "Maximum number of units reached";
    case kUnitNotNormal: return "Unit not in NORMAL state";
    case kInvalidMembers: return "Invalid drive members";
  }
  return "";
}

using Outcome = std::optional<ControllerError>;
using Handled = std::optional<Outcome>;

// Handled is layered: nullopt means this model does not take the opcode, an empty Outcome means
// success, and an Outcome holding an error means failure. Handlers therefore wrap fail() in
// Outcome, so that the outer optional still says the request was handled.
Outcome fail(std::uint16_t code, const std::string& context) { return ControllerError{code, errorText(code), context}; }

// Every read of a scenario field goes through here. It returns the fallback when j is not an
// object, when the key is missing, or when readNumber rejects the value, so absent or malformed
// fields take their defaults.
std::uint64_t num(const Json& j, const char* key, std::uint64_t fallback) {
  if (!j.is_object() || !j.contains(key)) return fallback;
  std::uint64_t v = 0;
  return readNumber(j.at(key), v) ? v : fallback;
}

// Type codes as they appear in both unit entries and the JSON "type" field. The code also accepts
// type 1 as a mirror in redundantType, parseConfig and the migrate split.
constexpr std::uint8_t kTypeRaid0 = 0, kTypeRaid1 = 2, kTypeRaid5 = 5, kTypeRaid10 = 6, kTypeRaid6 = 7,
                       kTypeRaid50 = 8, kTypeSingle = 11,
                       kTypeDrive = 12, kTypeSpare = 13, kTypeJbod = 15, kTypeParity = 48, kTypeVolume = 128;
// Status codes. kOk is the default whenever a status is missing; startTask sets one of the busy
// values and advanceTask sets kOk back when the task ends.
constexpr std::uint8_t kOk = 255, kVerifying = 251, kInitializing = 247, kDegraded = 239, kRebuilding = 223,
                       kRecovering = 191, kMigrating = 175, kInoperable = 0;

// Unit mode bits: 0 online (the system sees the unit), 1 complete, 2 every
// drive fine, 7 alive. A stand-alone drive or spare is not online.
constexpr std::uint8_t kModeOnline = 0x87, kModeIdle = 0x86;

// Types that hold exactly one drive. entriesOf encodes them as a single entry with no children,
// and parseConfig reads their port from the top entry itself.
bool singleType(std::uint64_t t) { return t == kTypeSingle || t == kTypeDrive || t == kTypeSpare || t == kTypeJbod; }
// Types that can lose one drive and keep working. Only these start initialising on create, and
// only these turn degraded rather than inoperable in removePort.
bool redundantType(std::uint64_t t) { return t == 1 || t == kTypeRaid1 || t == kTypeRaid5 || t == kTypeRaid6; }

// Holds references to the controller JSON and the context, so both must outlive it. Many methods
// return pointers into the controller's "units" and "drives" arrays. Any erase or push on those
// arrays can move their elements, which is why several handlers look a unit up again after
// changing a list.
class UnitModel {
public:
  UnitModel(Json& controller, const SimContext& context) : c_(controller), ctx_(context) {}

  // The status settling runs after the handler, so a subunit change the handler made shows on its
  // parent in the same request. The dispatch result is returned unchanged, even when it is
  // nullopt.
  Handled run(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    Handled handled = dispatch(packet, data);
    settleStatuses();
    postPending();
    return handled;
  }

  // Moves every background task on to the clock's present; a task that ended
  // leaves its entry OK and posts its completion, dated when it ended.
  void advance() {
    // list() never creates the key. A controller without units gives an empty loop and changes
    // nothing.
    for (Json& u : list("units")) {
      // Used only to build event text; 255 when the unit has no number.
      const std::uint64_t number = num(u, "number", 255);
      // A nested unit runs one task per subunit; the unit's task ends with
      // the last of them: one completion per task kind, dated when its last
      // part ended.
      std::map<std::uint8_t, std::int64_t> lastEnd;
      // Keeps the latest end time for each kind of task that ended, so that one unit produces one
      // completion per kind.
      auto note = [&](std::optional<std::pair<std::uint8_t, std::int64_t>> end) {
        if (end) lastEnd[end->first] = std::max(lastEnd[end->first], end->second);
      };
      note(advanceTask(u));
      if (u.contains("subunits") && u["subunits"].is_array())
        for (Json& s : u["subunits"]) note(advanceTask(s));
      // For example, a RAID-10 whose two subunits verify and end at 5000 and 7000 in the same
      // advance posts one kVerifyCompleted dated 7000. If one subunit still runs a verify, nothing
      // is posted yet; the event comes when the last subunit ends, dated at that end.
      for (const auto& [status, last] : lastEnd) {
        if (runsTask(u, status)) continue;
        // Any ended status other than verifying, migrating or initializing, which in practice is
        // rebuilding, is reported as a rebuild completion.
        const std::uint16_t code = status == kVerifying      ? event::kVerifyCompleted
                                   : status == kMigrating    ? event::kMigrationCompleted
                                   : status == kInitializing ? event::kInitializeCompleted
                                                             : event::kRebuildCompleted;
        post(code, kSeverityInformation, unitText(number), last);
      }
    }
    // Settling after tasks end lets a parent whose subunits have all returned to OK report OK in
    // the same pass.
    settleStatuses();
    postPending();
  }

private:
  Handled dispatch(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    // Byte 128 of the packet selects the command. Handlers go on to read fixed offsets up to byte
    // 167 of the packet (maskPorts) and assume those bytes exist. The default case leaves an
    // unknown opcode to other models.
    switch (packet[128]) {
      case 0x52:
      case 0x53: return param(packet, data);
      case 0x74: return create(packet, data);
      case 0x15: return unitDelete(packet, data);
      case 0x05: return verify(packet, data);
      case 0x09: return rebuildStep1(packet, data);
      case 0x17: return rebuildStep2(packet, data);
      case 0x0E: return flush(packet, data);
      case 0x6F: return migrate(packet, data);
      case 0x06: return scan(packet, data);
      case 0x07: return importDrives(packet, data);
      case 0x0A: return removePort(packet, data);
      case 0x11:
      case 0xB1: return ata(packet, data);
      default: return std::nullopt;
    }
  }

private:
  // A list of the controller, created only when something is stored in it.
  Json& arr(const char* key) {
    // Replaces a missing or non-array value with an empty array. Adding a key to c_ can move its
    // other members, so callers run arr() before taking pointers into the controller, as scan and
    // removePort do.
    if (!c_.contains(key) || !c_[key].is_array()) c_[key] = Json::array();
    return c_[key];
  }
  // Read-only access that never adds a key. For a missing list it hands back a shared static
  // array, emptied again on each such call, so anything written into it is lost; callers only
  // iterate it.
  Json& list(const char* key) {
    static Json empty;
    if (c_.contains(key) && c_[key].is_array()) return c_[key];
    empty = Json::array();
    return empty;
  }

  // Base value that packet byte 129 is checked against, which depends on the host machine: 3 on
  // x86_64 and ppc64, 2 elsewhere. param expects this plus 2, create and migrate plus 3, and ATA
  // with data plus 5.
  unsigned sgl() const { return (ctx_.machine == "x86_64" || ctx_.machine == "ppc64") ? 3 : 2; }

  // Linear search by port. A missing port field falls back to 999, which matches no port taken
  // from a packet byte or the 256-bit mask. The pointer is valid until the drives array changes.
  Json* drive(std::uint64_t port) {
    for (Json& d : list("drives"))
      if (num(d, "port", 999) == port) return &d;
    return nullptr;
  }
  // Same search over units by number; the pointer is valid until the units array changes.
  Json* unit(std::uint64_t number) {
    for (Json& u : list("units"))
      if (num(u, "number", 999) == number) return &u;
    return nullptr;
  }
  // Every member list of a unit: its own, or each subunit's.
  static std::vector<Json*> memberLists(Json& u) {
    std::vector<Json*> lists;
    if (u.contains("subunits") && u["subunits"].is_array()) {
      for (Json& s : u["subunits"]) {
        if (!s["drives"].is_array()) s["drives"] = Json::array();
        lists.push_back(&s["drives"]);
      }
    } else {
      if (!u["drives"].is_array()) u["drives"] = Json::array();
      lists.push_back(&u["drives"]);
    }
    return lists;
  }
  // The unit that holds a port, or null.
  Json* ownerOf(std::uint64_t port) {
    for (Json& u : list("units"))
      for (Json* list : memberLists(u))
        for (const Json& p : *list)
          if (p.is_number() && p.get<std::uint64_t>() == port) return &u;
    return nullptr;
  }
  // Returns the lowest number from 0 to 31 that no unit uses. 32 means every number is taken,
  // which callers report as kMaxUnitsReached.
  std::uint64_t freeUnitNumber() {
    for (std::uint64_t n = 0; n < 32; ++n)
      if (unit(n) == nullptr) return n;
    return 32;
  }
  // A drive without a "capacity" field gets a fixed default; an empty port gives 0.
  std::uint64_t driveCapacity(std::uint64_t port) {
    Json* d = drive(port);
    return d ? num(*d, "capacity", 976773168) : 0;
  }

  // ---- background tasks ----

  // A task of a unit or subunit: progress in 1024ths from its start and
  // duration. When it has ended: the status it had and when it ended.
  std::optional<std::pair<std::uint8_t, std::int64_t>> advanceTask(Json& entry) {
    // Only an object under "task" counts. A task with active false, such as a rebuild waiting for
    // its second step, never advances and never ends.
    if (!entry.contains("task") || !entry["task"].is_object()) return std::nullopt;
    Json& task = entry["task"];
    if (!task.value("active", true)) return std::nullopt;
    const std::int64_t start = task.value("startMs", std::int64_t{0});
    // The duration is clamped to at least 1 so the division below cannot be by zero. The elapsed
    // time is clamped at 0 for a start that lies in the future.
    const std::int64_t duration = std::max<std::int64_t>(1, task.value("durationMs", std::int64_t{1}));
    const std::int64_t elapsed = std::max<std::int64_t>(0, ctx_.nowMs - start);
    // Example: start 1000, duration 4000, now 2000 gives progress 1000*1024/4000 = 256. At now
    // 6000, elapsed is 5000, which is at least 4000, so the task ends and reports its end at
    // 1000+4000 = 5000.
    if (elapsed >= duration) {
      // The status is read before it is reset to OK, so the caller knows which kind of task ended
      // and can pick the completion event.
      const auto status = static_cast<std::uint8_t>(num(entry, "status", kOk));
      entry.erase("task");
      entry["status"] = kOk;
      entry["member"] = 255;
      entry["progress"] = 0;
      return std::make_pair(status, start + duration);
    }
    const auto progress = static_cast<std::uint64_t>(elapsed * 1024 / duration);
    // The progress field is written only when the value changed.
    if (num(entry, "progress", 0) != progress) entry["progress"] = progress;
    return std::nullopt;
  }
  // The entries of a unit that carry its tasks: its subunits, or the unit itself.
  static std::vector<Json*> partsOf(Json& u) {
    std::vector<Json*> parts;
    if (u.contains("subunits") && u["subunits"].is_array())
      for (Json& sub : u["subunits"]) parts.push_back(&sub);
    else
      parts.push_back(&u);
    return parts;
  }
  // Whether the unit or one of its subunits still runs a task with this status.
  static bool runsTask(Json& u, std::uint8_t status) {
    // A task counts whether or not it is active, so a held rebuild still blocks its completion
    // event.
    auto runs = [&](const Json& e) { return e.contains("task") && num(e, "status", kOk) == status; };
    if (runs(u)) return true;
    if (u.contains("subunits") && u["subunits"].is_array())
      for (const Json& s : u["subunits"])
        if (runs(s)) return true;
    return false;
  }
  // With active false, the task keeps progress 0 and never ends until rebuildStep2 sets active and
  // restarts the clock.
  void startTask(Json& entry, std::uint8_t status, std::int64_t duration, bool active = true) {
    entry["status"] = status;
    entry["progress"] = 0;
    entry["task"] = Json{{"startMs", ctx_.nowMs}, {"durationMs", duration}, {"active", active}};
    // A real task replaces one that the scenario held still.
    entry.erase("active");
  }

  // ---- events ----

  struct PendingEvent {
    std::int64_t atMs;
    std::uint16_t code;
    std::uint8_t severity;
    std::string parameter;
  };
  // Events are collected while units and drives change and appended at the
  // end, in time order, so that no pointer into the controller moves meanwhile.
  void post(std::uint16_t code, std::uint8_t severity, std::string parameter, std::optional<std::int64_t> atMs = {}) {
    pending_.push_back(PendingEvent{atMs.value_or(ctx_.nowMs), code, severity, std::move(parameter)});
  }
  // The sort is stable, so events with equal times keep the order they were posted in; in create,
  // for example, kUnitOperational stays before kInitializeStarted. postEvent writes into c_, which
  // is why it runs only after every handler pointer is no longer needed.
  void postPending() {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const PendingEvent& a, const PendingEvent& b) { return a.atMs < b.atMs; });
    for (const PendingEvent& e : pending_) postEvent(c_, e.atMs, e.code, e.severity, e.parameter);
    pending_.clear();
  }
  // Parameter text of unit events, e.g. "unit=3".
  static std::string unitText(std::uint64_t number) { return "unit=" + std::to_string(number); }
  // Parameter text of port events, e.g. "port=5".
  static std::string portText(std::uint64_t port) { return "port=" + std::to_string(port); }

  // A nested unit's own status follows its subunits, in the order of
  // precedence a controller reports: recovering, inoperable, degraded,
  // rebuilding, verifying, initializing, migrating, OK.
  void settleStatuses() {
    static constexpr std::uint8_t kPrecedence[] = {kRecovering, kInoperable, kDegraded, kRebuilding,
                                                   kVerifying,  kInitializing, kMigrating};
    for (Json& u : list("units")) {
      // Only a RAID-10 or RAID-50 unit (a RAID-0 top entry over subunits, or
      // the scenario's 6 or 8 for it) reports what its subunits report; a
      // migrating unit keeps a status of its own.
      const std::uint64_t type = num(u, "type", kTypeRaid0);
      if ((type != kTypeRaid0 && type != kTypeRaid10 && type != kTypeRaid50) || !u.contains("subunits") ||
          !u["subunits"].is_array() || u["subunits"].empty())
        continue;
      // Example: subunits with kVerifying and kDegraded settle to kDegraded, because it comes
      // earlier in kPrecedence. When no subunit has a listed status, including one with an unknown
      // value, the parent settles to OK. The parent is written only when its status changes.
      std::uint8_t settled = kOk;
      for (std::uint8_t candidate : kPrecedence) {
        bool found = false;
        for (const Json& s : u["subunits"]) found = found || num(s, "status", kOk) == candidate;
        if (found) {
          settled = candidate;
          break;
        }
      }
      if (num(u, "status", kOk) != settled) u["status"] = settled;
    }
  }

  // ---- the unit tree as the controller stores it ----

  using Entry = std::array<std::uint8_t, 20>;

  // The entry's capacity field has 32 bits; larger units keep their full size
  // in the unit table's 8-byte capacity (parameter 12).
  Entry makeEntry(std::uint8_t children, std::uint8_t type, std::uint8_t stripe, std::uint8_t member,
                  std::uint8_t status, const Json& from, std::uint64_t capacity) {
    // Entry layout: byte 0 is the child count, 1 the type, 2 the stripe, 3 the member, 5 the
    // status, 6 and 7 the progress in little-endian order, 12 to 15 the capacity, and 19 the
    // initialized flag. Every other byte stays zero.
    Entry e{};
    e[0] = children;
    e[1] = type;
    e[2] = stripe;
    e[3] = member;
    e[5] = status;
    // Capping progress at 0x7FFF keeps bit 15 free as the running flag. A held task (active false)
    // still reports its progress but without that flag.
    std::uint16_t progress = static_cast<std::uint16_t>(std::min<std::uint64_t>(num(from, "progress", 0), 0x7FFF));
    if (from.is_object() && from.contains("task") && from["task"].value("active", true)) progress |= 0x8000;
    // A task the scenario holds still: running at its progress, never ending.
    if (from.is_object() && !from.contains("task") && from.contains("active") && from["active"] == true)
      progress |= 0x8000;
    e[6] = static_cast<std::uint8_t>(progress);
    e[7] = static_cast<std::uint8_t>(progress >> 8);
    // A capacity above 32 bits is clamped to UINT32_MAX here.
    putU32(e, 12, static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, UINT32_MAX)));
    // 0x80 unless the source object says "initialized": false.
    e[19] = from.is_object() && !from.value("initialized", true) ? 0 : 0x80;
    return e;
  }

  // A non-numeric slot, or 255, becomes an inoperable drive entry with member 255 and capacity 0;
  // any other port gets status OK and its drive's capacity.
  Entry driveEntryOf(const Json& port) {
    const std::uint64_t p = port.is_number() ? port.get<std::uint64_t>() : 255;
    Json none = Json::object();
    return makeEntry(0, kTypeDrive, 0, static_cast<std::uint8_t>(p), p == 255 ? kInoperable : kOk, none,
                     p == 255 ? 0 : driveCapacity(p));
  }

  // The result is the number of data drives times the smallest member capacity. Empty slots (255)
  // count as members but are left out of the smallest. Example: a RAID-5 of four drives whose
  // smallest holds 1000 gives 3*1000 = 3000, a RAID-6 of five drives gives 3 times the smallest,
  // and a mirror gives 1 times the smallest.
  std::uint64_t unitCapacity(Json& u) {
    std::uint64_t smallest = UINT64_MAX;
    std::uint64_t members = 0;
    for (Json* list : memberLists(u))
      for (const Json& p : *list) {
        ++members;
        if (p.is_number() && p.get<std::uint64_t>() != 255) smallest = std::min<std::uint64_t>(smallest, driveCapacity(p));
      }
    // A unit with no members, or with every slot empty, has capacity 0.
    if (members == 0 || smallest == UINT64_MAX) return 0;
    const std::uint64_t type = num(u, "type", 0);
    std::uint64_t data = members;
    if (type == kTypeRaid1 || singleType(type)) data = 1;
    else if (type == kTypeRaid5) data = members - 1;
    else if (type == kTypeRaid6) data = members - 2;
    else if (u.contains("subunits")) {
      const auto lists = memberLists(u);
      const std::uint64_t sub = num(u["subunits"][0], "type", 0);
      data = sub == kTypeRaid5 ? members - lists.size() : lists.size();
    }
    return data * smallest;
  }

  // Flattens a unit into the 20-byte entries that parameter 11 returns and parameter 9 counts. A
  // single-drive type gives one entry. A nested unit gives its top entry, then each subunit
  // followed by that subunit's drives. A flat unit gives its top entry, a parity entry for RAID-6,
  // then its drives.
  std::vector<Entry> entriesOf(Json& u) {
    std::vector<Entry> out;
    const std::uint8_t type = static_cast<std::uint8_t>(num(u, "type", 0));
    const std::uint8_t stripe = static_cast<std::uint8_t>(num(u, "stripe", 0));
    const std::uint8_t status = static_cast<std::uint8_t>(num(u, "status", kOk));
    const std::uint8_t member = static_cast<std::uint8_t>(num(u, "member", 255));
    const std::uint64_t capacity = unitCapacity(u);
    if (singleType(type)) {
      const Json& list = u["drives"];
      // The port comes from the first listed drive, or 255 when there is none.
      const std::uint8_t port = list.is_array() && !list.empty() ? static_cast<std::uint8_t>(list[0].get<std::uint64_t>()) : 255;
      out.push_back(makeEntry(0, type, 0, port, status, u, capacity));
      return out;
    }
    if (u.contains("subunits") && u["subunits"].is_array()) {
      out.push_back(makeEntry(static_cast<std::uint8_t>(u["subunits"].size()), type, stripe, member, status, u, capacity));
      for (Json& s : u["subunits"]) {
        const std::uint8_t sType = static_cast<std::uint8_t>(num(s, "type", kTypeRaid1));
        // A RAID-5 subunit without its own stripe takes the unit's; any other subunit defaults to
        // 0.
        const std::uint8_t sStripe = static_cast<std::uint8_t>(num(s, "stripe", sType == kTypeRaid5 ? stripe : 0));
        out.push_back(makeEntry(static_cast<std::uint8_t>(s["drives"].size()), sType, sStripe,
                                static_cast<std::uint8_t>(num(s, "member", 255)),
                                static_cast<std::uint8_t>(num(s, "status", kOk)), s, capacity / std::max<std::size_t>(1, u["subunits"].size())));
        for (const Json& p : s["drives"]) out.push_back(driveEntryOf(p));
      }
      return out;
    }
    Entry top = makeEntry(static_cast<std::uint8_t>(u["drives"].size()), type, stripe, member, status, u, capacity);
    // Byte 18 gives the number of parity entries that follow. parseConfig reads the same byte to
    // skip them.
    if (type == kTypeRaid6) top[18] = 1;
    out.push_back(top);
    if (type == kTypeRaid6) {
      // parityStatus and parityMember default to the unit's own status and member.
      const std::uint8_t parityStatus = static_cast<std::uint8_t>(num(u, "parityStatus", status));
      out.push_back(makeEntry(0, kTypeParity, 0, static_cast<std::uint8_t>(num(u, "parityMember", member)), parityStatus,
                              u, 0));
    }
    for (const Json& p : u["drives"]) out.push_back(driveEntryOf(p));
    return out;
  }

  // Volumes are laid end to end. Each entry holds its 64-bit start at bytes 4 to 11 and its size
  // at bytes 12 to 19. Example: volumes [100, 50] start at 0 and 100. A unit with no volumes
  // reports one volume spanning its whole capacity.
  std::vector<std::uint8_t> lunEntriesOf(Json& u) {
    std::vector<std::uint8_t> out;
    Json volumes = u.value("volumes", Json::array());
    if (!volumes.is_array() || volumes.empty()) volumes = Json::array({unitCapacity(u)});
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      std::uint64_t size = 0;
      readNumber(volumes[i], size);
      Entry e{};
      e[1] = kTypeVolume;
      e[2] = 0;
      putU32(e, 4, static_cast<std::uint32_t>(start));
      putU32(e, 8, static_cast<std::uint32_t>(start >> 32));
      putU32(e, 12, static_cast<std::uint32_t>(size));
      putU32(e, 16, static_cast<std::uint32_t>(size >> 32));
      out.insert(out.end(), e.begin(), e.end());
      start += size;
    }
    return out;
  }

  // Agrees with lunEntriesOf: the number of listed volumes, or 1 when there are none.
  std::size_t lunCount(Json& u) {
    const Json volumes = u.value("volumes", Json::array());
    return volumes.is_array() && !volumes.empty() ? volumes.size() : 1;
  }

  // ---- parameters ----

  struct ParamAnswer {
    // The exact value bytes; a request must name this size as its item size.
    std::vector<std::uint8_t> bytes;
    bool writable = false;
    std::string field;  // where a write is stored in the unit
  };

  // Little-endian, cut to size bytes; any bytes past the eighth stay zero.
  static std::vector<std::uint8_t> le(std::uint64_t v, std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size && i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  }
  // Zero-padded on the right and cut at size, so a string that fills the field has no terminating
  // zero.
  static std::vector<std::uint8_t> text(const std::string& t, std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    std::copy_n(t.begin(), std::min(t.size(), size), b.begin());
    return b;
  }

  // nullopt: not a parameter of this model; an error: the table or parameter does not exist.
  std::optional<std::variant<ParamAnswer, std::uint16_t>> lookup(std::uint16_t table, std::uint16_t param) {
    // One status byte per port from 0 to 127; ports without a drive read 0.
    if (table == 0x002 && param == 3) {
      ParamAnswer a;
      a.bytes.assign(128, 0);
      for (Json& d : list("drives")) {
        const std::uint64_t port = num(d, "port", 999);
        if (port < 128) a.bytes[port] = static_cast<std::uint8_t>(num(d, "status", kOk));
      }
      return a;
    }
    // One byte per unit number: 1 when a unit with that number exists.
    if (table == 0x003 && param == 3) {
      ParamAnswer a;
      a.bytes.assign(32, 0);
      for (Json& u : list("units")) {
        const std::uint64_t n = num(u, "number", 999);
        if (n < 32) a.bytes[n] = 1;
      }
      return a;
    }
    // Table 0x200 plus the port number. Only the parameters listed below belong to this model; any
    // other one is left to other models.
    if (table >= 0x200 && table < 0x280) {
      const std::uint16_t p = static_cast<std::uint16_t>(table - 0x200);
      if (param != 2 && param != 3 && param != 4 && param != 11 && param != 12 && param != 14) return std::nullopt;
      Json* d = drive(p);
      ParamAnswer a;
      if (d == nullptr) {
        // An empty port has its table and reports no drive: no capacity, no
        // texts, no unit, no flags.
        static constexpr std::size_t kSize[15] = {0, 0, 4, 40, 20, 0, 0, 0, 0, 0, 0, 1, 1, 0, 8};
        a.bytes.assign(kSize[param], 0);
        // 255 means no owning unit, the same value a free drive reports.
        if (param == 11) a.bytes[0] = 255;
        return a;
      }
      switch (param) {
        case 2: a.bytes = le(num(*d, "capacity", 976773168), 4); break;
        case 3: a.bytes = text(d->value("model", std::string("SIM-DISK 500GB")), 40); break;
        case 4: a.bytes = text(d->value("serial", "SD" + std::to_string(p)), 20); break;
        case 11: {
          Json* owner = ownerOf(p);
          // The number of the unit holding this port, or 255 for a free drive.
          a.bytes = le(owner ? num(*owner, "number", 255) : 255, 1);
          break;
        }
        // Bit 0: the drive cannot go into a new unit, as when it still holds
        // the configuration of an exported unit.
        case 12: a.bytes = le(num(*d, "flags", d->contains("foreign") ? 1 : 0), 1); break;
        case 14: a.bytes = text(d->value("firmware", std::string("SIM0001")), 8); break;
      }
      return a;
    }
    if (table >= 0x300 && table < 0x320) {
      // Table 0x300 plus the unit number. A known parameter of a unit that does not exist reports
      // kUnitNotPresent, while an unknown parameter is left to other models.
      static constexpr std::uint16_t kMine[] = {3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25};
      if (std::find(std::begin(kMine), std::end(kMine), param) == std::end(kMine)) return std::nullopt;
      Json* u = unit(table - 0x300u);
      if (u == nullptr) return std::uint16_t{kUnitNotPresent};
      ParamAnswer a;
      const std::uint64_t type = num(*u, "type", 0);
      switch (param) {
        // Without a stored mode, a stand-alone drive or spare reads as idle and every other type
        // as online.
        case 3: a.bytes = le(num(*u, "mode", type == kTypeDrive || type == kTypeSpare ? kModeIdle : kModeOnline), 1); break;
        case 9: a.bytes = le(entriesOf(*u).size(), 2); break;
        // The size of one entry, matching Entry.
        case 10: a.bytes = le(20, 1); break;
        case 11:
          for (const Entry& e : entriesOf(*u)) a.bytes.insert(a.bytes.end(), e.begin(), e.end());
          break;
        // The full 64-bit capacity that the entries' 32-bit field cannot hold.
        case 12: a.bytes = le(unitCapacity(*u), 8); break;
        case 13: a.bytes = le(num(*u, "cache", 4), 1); a.writable = true; a.field = "cache"; break;
        case 14: a.bytes = le(num(*u, "autoVerify", 0), 1); a.writable = true; a.field = "autoVerify"; break;
        case 15: a.bytes = le(num(*u, "ignoreEcc", 0), 1); a.writable = true; a.field = "ignoreEcc"; break;
        case 16: a.bytes = le(lunCount(*u), 1); break;
        case 17: a.bytes = text(u->value("name", std::string()), 21); a.writable = true; a.field = "name"; break;
        case 18: {
          char serial[21];
          // Default serial: "SU", a two-digit unit number and 16 hex digits of the creation time,
          // 20 characters in total; snprintf cuts anything longer to fit the buffer.
          std::snprintf(serial, sizeof serial, "SU%02u%016llX", static_cast<unsigned>(num(*u, "number", 0)),
                        static_cast<unsigned long long>(num(*u, "created", 0)));
          a.bytes = text(u->value("serial", std::string(serial)), 20);
          break;
        }
        // Always eight zero bytes.
        case 19: a.bytes = le(0, 8); break;
        case 20: a.bytes = le(num(*u, "queue", 1), 1); a.writable = true; a.field = "queue"; break;
        // The size of one volume entry from lunEntriesOf.
        case 24: a.bytes = le(20, 2); break;
        case 25: a.bytes = lunEntriesOf(*u); break;
      }
      return a;
    }
    return std::nullopt;
  }

  Handled param(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    // The data area starts with an 8-byte header: table at 0 (bit 15 must be set), parameter at 2,
    // item size at 4 and a word at 6 that must be zero. The value follows the header.
    if (data.size() < 8) return std::nullopt;
    const std::uint16_t wireTable = getU16(data, 0);
    // Bit 15 is masked off so lookup sees the bare table; the bit is checked after lookup, so a
    // parameter of another model passes through untouched either way.
    const std::uint16_t table = wireTable & 0x7FFF;
    const std::uint16_t param = getU16(data, 2);
    auto found = lookup(table, param);
    if (!found) return std::nullopt;
    const bool write = packet[128] == 0x53;
    char context[96];
    std::snprintf(context, sizeof context, "%s of table 0x%04X parameter %u:", write ? "Parameter write" : "Parameter read",
                  static_cast<unsigned>(wireTable), static_cast<unsigned>(param));
    // The checks run in a fixed order, which decides the error reported when several apply.
    // Example: a read of table 0x8300 parameter 12 needs a 16-byte data area with item size 8.
    if (packet[129] != sgl() + 2) return Outcome(fail(kSglSizeMismatch, context));
    if (getU16(packet, 134) != 1) return Outcome(fail(kListLengthError, context));
    if ((wireTable & 0x8000) == 0) return Outcome(fail(kNoTable, context));
    if (std::holds_alternative<std::uint16_t>(*found)) return Outcome(fail(std::get<std::uint16_t>(*found), context));
    ParamAnswer& a = std::get<ParamAnswer>(*found);
    if (getU16(data, 6) != 0) return Outcome(fail(kInvalidField, context));
    if (getU16(data, 4) != a.bytes.size()) return Outcome(fail(kItemSizeMismatch, context));
    if (data.size() != a.bytes.size() + 8) return Outcome(fail(kSglSizeMismatch, context));
    if (!write) {
      // A read copies the value right after the header.
      std::copy(a.bytes.begin(), a.bytes.end(), data.begin() + 8);
      return Outcome(std::nullopt);
    }
    if (!a.writable) return Outcome(fail(kNotChangeable, context));
    // The unit exists: lookup marks only unit parameters writable and returns kUnitNotPresent when
    // the unit is absent.
    Json& u = *unit(table - 0x300u);
    if (a.field == "name") {
      std::string name;
      // The name is read up to the first zero byte or the end of the area, and every non-printable
      // byte becomes '?'.
      for (std::size_t i = 8; i < data.size() && data[i] != 0; ++i)
        name.push_back(data[i] >= 0x20 && data[i] <= 0x7E ? static_cast<char>(data[i]) : '?');
      u["name"] = name;
    } else {
      // Every other writable field takes one byte.
      u[a.field] = data[8];
    }
    return Outcome(std::nullopt);
  }

  // ---- configurations sent by create and migrate ----

  struct Parsed {
    // The unit as configured, still without number, status or creation time.
    Json unit = Json::object();
    // Every drive port named by the configuration, in order, for checkPorts.
    std::vector<std::uint64_t> ports;
  };

  // Reads a configuration of 20-byte entries; an error code when it is malformed.
  std::variant<Parsed, std::uint16_t> parseConfig(std::span<const std::uint8_t> cfg) {
    // Layout: entry 0 is the top entry; a RAID-6 is followed by the parity entries counted in its
    // byte 18; then come drive entries or subunits; then only volume entries. Example: a RAID-5
    // over three drives with one volume is five entries (100 bytes): top {children 3, type 5},
    // three {0, 12, -, port}, one volume.
    if (cfg.empty() || cfg.size() % 20 != 0) return std::uint16_t{kDescriptorSizeInvalid};
    const std::size_t n = cfg.size() / 20;
    auto at = [&](std::size_t i, std::size_t off) { return cfg[i * 20 + off]; };
    Parsed p;
    const std::uint8_t type = at(0, 1);
    p.unit["type"] = type;
    std::size_t next = 1;
    // A drive entry needs child count 0 and the drive type; its port comes from byte 3.
    auto takeDrive = [&](Json& list) -> bool {
      if (next >= n || at(next, 0) != 0 || at(next, 1) != kTypeDrive) return false;
      list.push_back(at(next, 3));
      p.ports.push_back(at(next, 3));
      ++next;
      return true;
    };
    if (singleType(type)) {
      // A single-drive type must have no children. Its port comes from the top entry, so
      // everything after it must be volume entries.
      if (at(0, 0) != 0) return std::uint16_t{kInvalidDescriptor};
      p.unit["drives"] = Json::array({at(0, 3)});
      p.ports.push_back(at(0, 3));
    } else if (type == kTypeRaid0 || type == kTypeRaid1 || type == kTypeRaid5 || type == kTypeRaid6) {
      p.unit["stripe"] = at(0, 2);
      if (type == kTypeRaid6) {
        for (std::size_t k = 0; k < at(0, 18); ++k, ++next)
          if (next >= n || at(next, 1) != kTypeParity) return std::uint16_t{kInvalidDescriptor};
      }
      const std::uint8_t children = at(0, 0);
      if (children == 0) return std::uint16_t{kInvalidDescriptor};
      // A RAID-0 whose next entry has children of its own is nested (RAID-10 or RAID-50);
      // otherwise the top entry's children are drive entries.
      if (type == kTypeRaid0 && next < n && at(next, 0) != 0) {
        Json subunits = Json::array();
        for (std::size_t s = 0; s < children; ++s) {
          if (next >= n) return std::uint16_t{kInvalidDescriptor};
          const std::uint8_t g = at(next, 0);
          Json sub = {{"type", at(next, 1)}, {"drives", Json::array()}};
          if (at(next, 1) == kTypeRaid5) sub["stripe"] = at(next, 2);
          // Only mirror (type 1 or kTypeRaid1) and RAID-5 subunits are accepted.
          if (at(next, 1) != kTypeRaid1 && at(next, 1) != 1 && at(next, 1) != kTypeRaid5)
            return std::uint16_t{kInvalidDescriptor};
          ++next;
          for (std::size_t k = 0; k < g; ++k)
            if (!takeDrive(sub["drives"])) return std::uint16_t{kInvalidDescriptor};
          subunits.push_back(sub);
        }
        p.unit["subunits"] = subunits;
        // A nested RAID-5 layout takes its unit stripe from the first subunit.
        if (subunits[0]["type"] == kTypeRaid5) p.unit["stripe"] = subunits[0].value("stripe", 0);
      } else {
        p.unit["drives"] = Json::array();
        for (std::size_t k = 0; k < children; ++k)
          if (!takeDrive(p.unit["drives"])) return std::uint16_t{kInvalidDescriptor};
      }
    } else {
      return std::uint16_t{kInvalidDescriptor};
    }
    Json volumes = Json::array();
    for (; next < n; ++next) {
      if (at(next, 1) != kTypeVolume) return std::uint16_t{kInvalidDescriptor};
      // Each volume keeps only its 64-bit size from bytes 12 to 19; the start bytes are ignored
      // and lunEntriesOf recomputes them.
      volumes.push_back(static_cast<std::uint64_t>(getU32(cfg, next * 20 + 12)) |
                        (static_cast<std::uint64_t>(getU32(cfg, next * 20 + 16)) << 32));
    }
    if (!volumes.empty()) p.unit["volumes"] = volumes;
    return p;
  }

  // Every port of the configuration holds a drive that no other unit uses.
  std::optional<std::uint16_t> checkPorts(const std::vector<std::uint64_t>& ports, const Json* allowedOwner) {
    // Checked in order for each port: no drive there, or a port repeated earlier in the list,
    // gives kInvalidMembers; a drive held by a unit other than allowedOwner gives kDriveInUse.
    // create passes null, so any holder fails; migrate passes the unit itself so it can keep its
    // own drives.
    for (std::size_t i = 0; i < ports.size(); ++i) {
      if (drive(ports[i]) == nullptr) return kInvalidMembers;
      for (std::size_t j = 0; j < i; ++j)
        if (ports[j] == ports[i]) return kInvalidMembers;
      Json* owner = ownerOf(ports[i]);
      if (owner != nullptr && owner != allowedOwner) return kDriveInUse;
    }
    return std::nullopt;
  }

  Handled create(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    const char* context = "Create unit:";
    // Bytes 134 and 135 must equal the data length, and byte 136 must be 1.
    if (packet[129] != sgl() + 3 || getU16(packet, 134) != data.size() || packet[136] != 1)
      return Outcome(fail(kSglSizeMismatch, context));
    auto parsed = parseConfig(data);
    if (std::holds_alternative<std::uint16_t>(parsed)) return Outcome(fail(std::get<std::uint16_t>(parsed), context));
    Parsed& p = std::get<Parsed>(parsed);
    if (auto bad = checkPorts(p.ports, nullptr)) return Outcome(fail(*bad, context));
    const std::uint64_t number = freeUnitNumber();
    if (number >= 32) return Outcome(fail(kMaxUnitsReached, context));
    // The unit is finished on a copy and pushed only after its tasks are set up, so no pointer
    // into the units array is held across the push.
    Json u = p.unit;
    u["number"] = number;
    u["status"] = kOk;
    u["created"] = ctx_.nowMs;
    const std::uint64_t type = num(u, "type", 0);
    // A redundant unit (or each redundant subunit) initialises its parity or
    // mirror in the background; the unit is usable meanwhile.
    bool initializes = false;
    for (Json* part : partsOf(u))
      if (redundantType(num(*part, "type", 0))) {
        startTask(*part, kInitializing, kInitializeMs);
        initializes = true;
      }
    arr("units").push_back(u);
    // The reply carries the new unit's number in byte 131.
    packet[131] = static_cast<std::uint8_t>(number);
    // A stand-alone drive is no unit of its own to the person; every other unit is announced.
    if (type != kTypeDrive) post(event::kUnitOperational, kSeverityInformation, unitText(number));
    if (initializes) post(event::kInitializeStarted, kSeverityInformation, unitText(number));
    return Outcome(std::nullopt);
  }

  // The unit of byte 131 of a unit command with the 512-byte data area.
  std::variant<Json*, Outcome> unitCommand(std::span<std::uint8_t> packet, std::span<std::uint8_t> data,
                                           const char* context) {
    // Shared by delete, verify, the rebuild steps and flush: byte 129 must be 2, the data area
    // exactly 512 bytes, and byte 131 names the unit. The pointer is valid until the units array
    // changes.
    if (packet[129] != 2 || data.size() != 512) return Outcome(fail(kSglSizeMismatch, context));
    Json* u = unit(packet[131]);
    if (u == nullptr) return Outcome(fail(kUnitNotPresent, context));
    return u;
  }

  Handled unitDelete(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    auto target = unitCommand(packet, data, "Delete unit:");
    if (auto* o = std::get_if<Outcome>(&target)) return *o;
    Json* u = std::get<Json*>(target);
    // Modes 0 and 128 behave the same here; only 64 (export) also leaves the configuration on the
    // drives.
    const std::uint8_t mode = packet[135];
    if (mode != 0 && mode != 64 && mode != 128) return Outcome(fail(kInvalidField, "Delete unit: mode:"));
    if (mode == 64) {
      // An exported unit's drives keep its configuration for a later import.
      Json foreign = *u;
      // The number is dropped because importDrives gives the unit a fresh one. Every member drive
      // gets its own copy under "foreign".
      foreign.erase("number");
      for (Json* list : memberLists(*u))
        for (const Json& port : *list)
          if (Json* d = port.is_number() ? drive(port.get<std::uint64_t>()) : nullptr) (*d)["foreign"] = foreign;
    }
    // Posted before the erase, while u is still valid.
    if (num(*u, "type", 0) != kTypeDrive) post(event::kUnitDeleted, kSeverityInformation, unitText(num(*u, "number", 255)));
    Json& units = arr("units");
    // The unit is found by address, so a duplicate number elsewhere stays untouched.
    for (auto it = units.begin(); it != units.end(); ++it)
      if (&*it == u) {
        units.erase(it);
        break;
      }
    return Outcome(std::nullopt);
  }

  Handled verify(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    auto target = unitCommand(packet, data, "Verify unit:");
    if (auto* o = std::get_if<Outcome>(&target)) return *o;
    Json& u = *std::get<Json*>(target);
    const std::uint8_t status = static_cast<std::uint8_t>(num(u, "status", kOk));
    // Byte 134 must be 0; byte 135 selects start (1) or stop (0x80).
    if (packet[134] != 0) return Outcome(fail(kInvalidField, "Verify unit:"));
    // A nested unit verifies through its subunits, which carry the task.
    const std::vector<Json*> parts = partsOf(u);
    // Every part must have the wanted status. A flat unit's only part is the unit itself, so its
    // own status decides; a nested unit's own status is ignored. Example: a RAID-10 with one
    // degraded subunit cannot start a verify.
    auto all = [&](std::uint8_t wanted) {
      for (Json* part : parts)
        if (num(*part, "status", kOk) != wanted) return false;
      return status == wanted || parts.front() != &u;
    };
    if (packet[135] == 1) {
      if (!all(kOk)) return Outcome(fail(kUnitNotNormal, "Verify start:"));
      // Each part gets its own task, and advance posts one completion when the last of them ends.
      for (Json* part : parts) startTask(*part, kVerifying, kVerifyMs);
      post(event::kVerifyStarted, kSeverityInformation, unitText(num(u, "number", 255)));
      return Outcome(std::nullopt);
    }
    if (packet[135] == 0x80) {
      if (!all(kVerifying)) return Outcome(fail(kUnitNotNormal, "Verify stop:"));
      for (Json* part : parts) {
        // Stopping clears both the task and any held flag, so makeEntry no longer shows the part
        // as running.
        part->erase("task");
        part->erase("active");
        (*part)["status"] = kOk;
        (*part)["progress"] = 0;
      }
      // The table has no text of its own for a verify stopped by a person.
      post(event::kVerifyPaused, kSeverityInformation, unitText(num(u, "number", 255)));
      return Outcome(std::nullopt);
    }
    return Outcome(fail(kInvalidField, "Verify unit:"));
  }

  // The degraded entry of a unit (itself, or one of its subunits) and its member list.
  std::pair<Json*, Json*> degradedEntry(Json& u) {
    // A flat unit when it is degraded itself; a nested unit gives its first degraded subunit. Both
    // pointers point into u.
    if (num(u, "status", kOk) == kDegraded && !u.contains("subunits")) return {&u, &u["drives"]};
    if (u.contains("subunits"))
      for (Json& s : u["subunits"])
        if (num(s, "status", kOk) == kDegraded) return {&s, &s["drives"]};
    return {nullptr, nullptr};
  }

  Handled rebuildStep1(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    auto target = unitCommand(packet, data, "Rebuild unit:");
    if (auto* o = std::get_if<Outcome>(&target)) return *o;
    Json& u = *std::get<Json*>(target);
    auto [entry, members] = degradedEntry(u);
    if (entry == nullptr) return Outcome(fail(kDriveNotDegraded, "Rebuild unit:"));
    // Byte 134 names a unit that supplies the replacement: a stand-alone drive or spare holding
    // exactly one drive. That unit is deleted and its drive takes the empty slot.
    Json* replacement = unit(packet[134]);
    if (replacement == nullptr || replacement == &u) return Outcome(fail(kReplaceNotAccepted, "Rebuild unit:"));
    const std::uint64_t rtype = num(*replacement, "type", 0);
    if ((rtype != kTypeDrive && rtype != kTypeSpare) || (*replacement)["drives"].size() != 1)
      return Outcome(fail(kReplaceNotAccepted, "Rebuild unit:"));
    const Json port = (*replacement)["drives"][0];
    // The slot is the entry's recorded member. When that is out of range, such as 255, the last
    // slot holding 255 is used instead; when there is none, the request fails.
    std::size_t slot = num(*entry, "member", 255);
    if (slot >= members->size()) {
      slot = members->size();
      for (std::size_t k = 0; k < members->size(); ++k)
        if ((*members)[k] == 255) slot = k;
      if (slot >= members->size()) return Outcome(fail(kDriveNotDegraded, "Rebuild unit:"));
    }
    const std::uint64_t replacementNumber = num(*replacement, "number", 255);
    Json& units = arr("units");
    for (auto it = units.begin(); it != units.end(); ++it)
      if (num(*it, "number", 999) == replacementNumber) {
        units.erase(it);
        break;
      }
    // The erase may have moved the unit; find it again.
    Json& again = *unit(packet[131]);
    auto [e2, m2] = degradedEntry(again);
    (*m2)[slot] = port;
    (*e2)["member"] = slot;
    // The rebuild is held (active false): it shows progress 0 and does not run until rebuildStep2.
    startTask(*e2, kRebuilding, kRebuildMs, false);
    // A nested parent shows rebuilding at once; settleStatuses would also give it that status at
    // the end of run.
    if (e2 != &again) again["status"] = kRebuilding;
    return Outcome(std::nullopt);
  }

  Handled rebuildStep2(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    auto target = unitCommand(packet, data, "Rebuild start:");
    if (auto* o = std::get_if<Outcome>(&target)) return *o;
    Json& u = *std::get<Json*>(target);
    // Byte 134 must be 0x80.
    if (packet[134] != 0x80) return Outcome(fail(kInvalidField, "Rebuild start:"));
    Json* entry = nullptr;
    // The unit itself, or the last subunit that is rebuilding, carries the held task.
    if (num(u, "status", kOk) == kRebuilding && u.contains("task")) entry = &u;
    if (u.contains("subunits"))
      for (Json& s : u["subunits"])
        if (num(s, "status", kOk) == kRebuilding) entry = &s;
    if (entry == nullptr || !entry->contains("task")) return Outcome(fail(kDriveNotDegraded, "Rebuild start:"));
    (*entry)["task"]["active"] = true;
    (*entry)["task"]["startMs"] = ctx_.nowMs;
    // The clock restarts at the present, so the full rebuild duration runs from this step.
    post(event::kRebuildStarted, kSeverityInformation, unitText(num(u, "number", 255)));
    return Outcome(std::nullopt);
  }

  Handled flush(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    // Flush only checks the command and that the unit exists; it changes no state.
    auto target = unitCommand(packet, data, "Flush unit:");
    if (auto* o = std::get_if<Outcome>(&target)) return *o;
    return Outcome(std::nullopt);
  }

  // Removes the first unit with the number; an unknown number changes nothing.
  void eraseUnit(std::uint64_t number) {
    Json& units = arr("units");
    for (auto it = units.begin(); it != units.end(); ++it)
      if (num(*it, "number", 999) == number) {
        units.erase(it);
        return;
      }
  }

  Handled migrate(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    const char* context = "Migrate unit:";
    if (packet[129] != sgl() + 3 || packet[136] != 1) return Outcome(fail(kSglSizeMismatch, context));
    Json* u = unit(packet[131]);
    if (u == nullptr) return Outcome(fail(kUnitNotPresent, context));
    // Byte 138 selects the operation: 0 applies a new configuration, 8 joins a stand-alone drive
    // to a single to form a mirror, and 2 splits a two-drive mirror into two singles. Any other
    // value reports an invalid field.
    const std::uint8_t what = packet[138];
    if (what == 0) {
      if (getU16(packet, 134) != data.size()) return Outcome(fail(kSglSizeMismatch, context));
      auto parsed = parseConfig(data);
      if (std::holds_alternative<std::uint16_t>(parsed)) return Outcome(fail(std::get<std::uint16_t>(parsed), context));
      Parsed& p = std::get<Parsed>(parsed);
      if (auto bad = checkPorts(p.ports, u)) return Outcome(fail(*bad, context));
      // Only the settings listed below carry over from the old unit; drives, subunits, stripe and
      // volumes come from the new configuration.
      const Json keep = *u;
      Json next = p.unit;
      for (const char* key : {"number", "name", "mode", "cache", "autoVerify", "ignoreEcc", "queue", "created"})
        if (keep.contains(key)) next[key] = keep[key];
      *u = next;
      startTask(*u, kMigrating, kMigrateMs);
      post(event::kMigrationStarted, kSeverityInformation, unitText(num(*u, "number", 255)));
      return Outcome(std::nullopt);
    }
    // Operations 8 and 2 require a 1980-byte data area but never read it.
    if (data.size() != 1980) return Outcome(fail(kSglSizeMismatch, context));
    if (what == 8) {
      Json* other = unit(packet[139]);
      if (num(*u, "type", 0) != kTypeSingle || other == nullptr || num(*other, "type", 0) != kTypeDrive)
        return Outcome(fail(kInvalidDescriptor, context));
      // Byte 139 names the stand-alone drive unit. Its port becomes member 1 of the new mirror,
      // and the rebuild onto it starts at once, unlike the two-step rebuild.
      const Json port = (*other)["drives"][0];
      (*u)["type"] = kTypeRaid1;
      (*u)["drives"].push_back(port);
      (*u)["member"] = 1;
      startTask(*u, kRebuilding, kRebuildMs);
      post(event::kRebuildStarted, kSeverityInformation, unitText(num(*u, "number", 255)));
      // Erased last: u points into the units array, which the erase can move.
      eraseUnit(packet[139]);
      return Outcome(std::nullopt);
    }
    if (what == 2) {
      if ((num(*u, "type", 0) != kTypeRaid1 && num(*u, "type", 0) != 1) || (*u)["drives"].size() != 2)
        return Outcome(fail(kInvalidSplit, context));
      // The free number is chosen before u changes, so a full controller leaves the mirror
      // untouched.
      const std::uint64_t number = freeUnitNumber();
      if (number >= 32) return Outcome(fail(kMaxUnitsReached, context));
      const Json second = (*u)["drives"][1];
      (*u)["type"] = kTypeSingle;
      (*u)["drives"] = Json::array({(*u)["drives"][0]});
      (*u)["status"] = kOk;
      u->erase("task");
      // Pushed after the last use of u, because the push can move the units.
      arr("units").push_back(Json{{"number", number}, {"type", kTypeSingle}, {"drives", Json::array({second})},
                                 {"status", kOk}, {"created", ctx_.nowMs}});
      post(event::kUnitOperational, kSeverityInformation, unitText(number));
      return Outcome(std::nullopt);
    }
    return Outcome(fail(kInvalidField, context));
  }

  // Reads a 256-bit port mask from packet bytes 136 to 167: bit p%8 of byte 136+p/8 selects port
  // p. Example: byte 136 = 0x05 selects ports 0 and 2.
  static std::vector<std::uint64_t> maskPorts(std::span<const std::uint8_t> packet) {
    std::vector<std::uint64_t> ports;
    for (std::uint64_t p = 0; p < 256; ++p)
      if (packet[136 + p / 8] & (1u << (p % 8))) ports.push_back(p);
    return ports;
  }

  Handled scan(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    if (packet[129] != 3 || !data.empty()) return Outcome(fail(kSglSizeMismatch, "Port scan:"));
    // Byte 134 must be 0 or 1; 1 also adds the scanned ports to "autoDetect".
    if (packet[134] > 1) return Outcome(fail(kInvalidField, "Port scan:"));
    // The lists are created up front so that later additions do not move the references taken
    // below.
    arr("drives");
    arr("autoDetect");
    Json& removed = arr("removedDrives");
    const auto ports = maskPorts(packet);
    if (packet[134] == 1) {
      Json& detect = c_["autoDetect"];
      for (std::uint64_t p : ports)
        if (std::find(detect.begin(), detect.end(), Json(p)) == detect.end()) detect.push_back(p);
    }
    // A drive taken out earlier comes back when its port is scanned.
    for (std::uint64_t p : ports)
      for (auto it = removed.begin(); it != removed.end(); ++it)
        if (num(*it, "port", 999) == p && drive(p) == nullptr) {
          // A removed drive returns only when its port is empty. The loop breaks right after the
          // erase, which invalidates the iterator.
          arr("drives").push_back(*it);
          removed.erase(it);
          post(event::kDriveInserted, kSeverityInformation, portText(p));
          break;
        }
    return Outcome(std::nullopt);
  }

  Handled importDrives(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    if (packet[129] != 3 || !data.empty()) return Outcome(fail(kSglSizeMismatch, "Import:"));
    // Ports are handled in mask order. A port without a drive fails the request, but ports handled
    // earlier stay imported.
    for (std::uint64_t p : maskPorts(packet)) {
      Json* d = drive(p);
      if (d == nullptr) return Outcome(fail(kInvalidPortOperation, "Import:"));
      // Once a unit is imported, its other members have an owner, so their mask bits are skipped
      // here.
      if (ownerOf(p) != nullptr) continue;
      if (!d->contains("foreign")) {
        // A drive marked as holding a configuration that makes no unit is
        // taken in as a free drive: the next rescan does not offer it again.
        if (num(*d, "flags", 0) & 1) (*d)["flags"] = num(*d, "flags", 0) & ~std::uint64_t{1};
        continue;
      }
      // Rebuilds the exported unit from the copy on this drive, with a fresh number.
      Json u = (*d)["foreign"];
      const std::uint64_t number = freeUnitNumber();
      if (number >= 32) return Outcome(fail(kMaxUnitsReached, "Import:"));
      u["number"] = number;
      // Clears "foreign" and the flags on every member drive, so no other member imports the unit
      // again.
      for (Json* list : memberLists(u))
        for (const Json& port : *list)
          if (Json* member = port.is_number() ? drive(port.get<std::uint64_t>()) : nullptr) {
            member->erase("foreign");
            member->erase("flags");
          }
      arr("units").push_back(u);
      post(event::kUnitOperational, kSeverityInformation, unitText(number));
    }
    return Outcome(std::nullopt);
  }

  Handled removePort(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    // Byte 129 must be 2, bytes 131 and 134 must be 0, and the data area must be empty; byte 135
    // names the port.
    if (packet[129] != 2 || !data.empty() || packet[131] != 0 || packet[134] != 0)
      return Outcome(fail(kSglSizeMismatch, "Remove port:"));
    const std::uint8_t port = packet[135];
    // Both lists exist before any pointer into the controller is taken:
    // adding a key moves the controller's members.
    arr("removedDrives");
    arr("drives");
    Json* d = drive(port);
    if (d == nullptr) return Outcome(fail(kInvalidPortOperation, "Remove port:"));
    post(event::kDriveRemoved, kSeverityWarning, portText(port));
    // The member slot that lost the drive, for a hot spare to fill: the unit,
    // its subunit (-1: the unit itself) and the slot.
    std::optional<std::tuple<std::uint64_t, int, std::size_t>> degradedSlot;
    // The lost slot becomes 255 in its owner's member list. Only the first matching slot of each
    // list is changed.
    if (Json* owner = ownerOf(port)) {
      const std::uint64_t number = num(*owner, "number", 255);
      const auto lists = memberLists(*owner);
      for (std::size_t l = 0; l < lists.size(); ++l) {
        Json& members = *lists[l];
        for (std::size_t k = 0; k < members.size(); ++k) {
          if (members[k] != port) continue;
          members[k] = 255;
          const bool nested = owner->contains("subunits");
          Json& entry = nested ? (*owner)["subunits"][l] : *owner;
          const std::uint64_t t = num(entry, "type", 0);
          // Any status other than OK or verifying counts as already hit, e.g. rebuilding or
          // degraded. Example: an OK RAID-5 that loses its slot-1 drive becomes degraded with
          // member 1; losing another drive then makes it inoperable.
          const bool wasDegraded = num(entry, "status", kOk) != kOk && num(entry, "status", kOk) != kVerifying;
          // Losing a drive ends any verify or rebuild on the entry.
          entry.erase("task");
          entry.erase("active");
          if (redundantType(t) && !wasDegraded) {
            entry["status"] = kDegraded;
            entry["member"] = k;
            entry["progress"] = 0;
            post(event::kDegradedUnit, kSeverityError, unitText(number));
            degradedSlot = std::make_tuple(number, nested ? static_cast<int>(l) : -1, k);
          } else {
            entry["status"] = kInoperable;
            // A stand-alone drive or spare just becomes inoperable, without a unit event.
            if (t != kTypeDrive && t != kTypeSpare) post(event::kUnitInoperable, kSeverityError, unitText(number));
          }
          break;
        }
      }
    }
    Json& removed = arr("removedDrives");
    // d points into the drives array, so its record is copied to "removedDrives" before the erase
    // below.
    removed.push_back(*d);
    Json& drives = arr("drives");
    for (auto it = drives.begin(); it != drives.end(); ++it)
      if (num(*it, "port", 999) == port) {
        drives.erase(it);
        break;
      }
    // The spare search runs after the drive list has its final contents.
    if (degradedSlot) takeSpare(std::get<0>(*degradedSlot), std::get<1>(*degradedSlot), std::get<2>(*degradedSlot));
    return Outcome(std::nullopt);
  }

  // A hot spare large enough for the degraded entry joins it in the slot that
  // lost its drive, and the rebuild onto it starts at once.
  void takeSpare(std::uint64_t number, int subunit, std::size_t slot) {
    Json* u = unit(number);
    if (u == nullptr) return;
    Json& entry = subunit < 0 ? *u : (*u)["subunits"][static_cast<std::size_t>(subunit)];
    std::uint64_t needed = 0;
    for (const Json& p : entry["drives"])
      if (p.is_number() && p.get<std::uint64_t>() != 255) {
        const std::uint64_t capacity = driveCapacity(p.get<std::uint64_t>());
        needed = needed == 0 ? capacity : std::min(needed, capacity);
      }
    std::optional<std::uint64_t> spareNumber, sparePort;
    for (const Json& candidate : list("units")) {
      if (num(candidate, "type", 0) != kTypeSpare || !candidate.contains("drives")) continue;
      const Json& members = candidate.at("drives");
      if (!members.is_array() || members.size() != 1 || !members[0].is_number()) continue;
      const std::uint64_t p = members[0].get<std::uint64_t>();
      if (drive(p) == nullptr || driveCapacity(p) < needed) continue;
      spareNumber = num(candidate, "number", 255);
      sparePort = p;
      break;
    }
    if (!spareNumber) return;
    eraseUnit(*spareNumber);
    // The erase moved the units: find the degraded one again.
    Json& again = *unit(number);
    Json& target = subunit < 0 ? again : again["subunits"][static_cast<std::size_t>(subunit)];
    target["drives"][slot] = *sparePort;
    target["member"] = slot;
    // Unlike rebuildStep1, this rebuild is active at once.
    startTask(target, kRebuilding, kRebuildMs);
    post(event::kRebuildStarted, kSeverityInformation, unitText(number) + ", " + portText(*sparePort));
  }

  // ATA strings hold two characters per word, the first in the high byte.
  static void ataString(std::span<std::uint8_t> out, std::size_t word, std::size_t words, const std::string& s) {
    // Padded with spaces, and cut to two bytes per word. Example: "SIM" in two words becomes "SIM
    // " and is stored as 'I','S',' ','M'.
    std::string padded = s;
    padded.resize(words * 2, ' ');
    for (std::size_t i = 0; i < words; ++i) {
      out[(word + i) * 2] = static_cast<std::uint8_t>(padded[i * 2 + 1]);
      out[(word + i) * 2 + 1] = static_cast<std::uint8_t>(padded[i * 2]);
    }
  }

  Handled ata(std::span<std::uint8_t> packet, std::span<std::uint8_t> data) {
    // Opcode 0xB1 carries data; 0x11 carries none.
    const bool withData = packet[128] == 0xB1;
    // Opcode 0x11 with size 0x43 is the SCSI command to a drive, not ours.
    if (!withData && packet[129] == 0x43) return std::nullopt;
    const char* context = "ATA pass-through:";
    // Byte 129 must be sgl()+5 with data, or 5 without; byte 130 must be 0xFF.
    if (packet[129] != (withData ? sgl() + 5 : 5u) || packet[130] != 0xFF) return Outcome(fail(kSglSizeMismatch, context));
    if (!withData && !data.empty()) return Outcome(fail(kSglSizeMismatch, context));
    const std::uint16_t count = getU16(packet, 138);
    // Bytes 138 and 139 give the sector count; 0 stands for 256 sectors (131072 bytes).
    if (withData && data.size() != (count == 0 ? 131072u : count * 512u)) return Outcome(fail(kSglSizeMismatch, context));
    // Byte 131 names the port, and byte 147 the ATA command.
    Json* d = drive(packet[131]);
    if (d == nullptr) return Outcome(fail(kInvalidPortOperation, context));
    const std::uint8_t command = packet[147];
    if (withData && command == 0xEC && data.size() >= 512) {
      std::fill(data.begin(), data.begin() + 512, 0);
      // IDENTIFY layout: serial in words 10 to 19, firmware in words 23 to 26, model in words 27
      // to 46, and the 28-bit sector count in words 60 and 61 (bytes 120 to 123).
      ataString(data, 10, 10, d->value("serial", "SD" + std::to_string(packet[131])));
      ataString(data, 23, 4, d->value("firmware", std::string("SIM0001")));
      ataString(data, 27, 20, d->value("model", std::string("SIM-DISK 500GB")));
      putU32(data, 120, static_cast<std::uint32_t>(num(*d, "capacity", 976773168)));
    } else if (withData && command == 0xB0 && getU16(packet, 136) == 0xD0 && data.size() >= 512) {
      const std::array<std::uint8_t, 512> smart = smartReadData(c_, ctx_, packet[131]);
      std::copy(smart.begin(), smart.end(), data.begin());
    }
    packet[147] = 0x50;  // drive ready, seek complete
    return Outcome(std::nullopt);
  }

  // Reference to the controller JSON that every method reads and changes.
  Json& c_;
  const SimContext& ctx_;
  // Events queued by post, flushed and cleared by postPending.
  std::vector<PendingEvent> pending_;
};

}  // namespace

// Replays the scenario's "scsiWrites" in order: add-single-device and remove-single-device lines
// to /proc/scsi/scsi, "channel target lun" writes to a host's scan file, and writes to a sysfs
// device's delete file. Devices are kept without duplicates, in the order they were first added.
std::string scsiDeviceListing(const Json& scenario) {
  std::vector<std::array<int, 4>> devices;  // host, channel, target, LUN
  auto add = [&](std::array<int, 4> d) {
    if (std::find(devices.begin(), devices.end(), d) == devices.end()) devices.push_back(d);
  };
  auto remove = [&](std::array<int, 4> d) { devices.erase(std::remove(devices.begin(), devices.end(), d), devices.end()); };
  for (const Json& w : scenario.value("scsiWrites", Json::array())) {
    const std::string path = w.value("path", "");
    const std::string data = w.value("data", "");
    std::array<int, 4> d{};
    if (path == "/proc/scsi/scsi") {
      if (std::sscanf(data.c_str(), "scsi add-single-device %d %d %d %d", &d[0], &d[1], &d[2], &d[3]) == 4) add(d);
      else if (std::sscanf(data.c_str(), "scsi remove-single-device %d %d %d %d", &d[0], &d[1], &d[2], &d[3]) == 4)
        remove(d);
    } else if (std::sscanf(path.c_str(), "/sys/class/scsi_host/host%d/scan", &d[0]) == 1) {
      // Only three plain numbers add a device; a write that sscanf cannot read as three integers
      // adds nothing.
      if (std::sscanf(data.c_str(), "%d %d %d", &d[1], &d[2], &d[3]) == 3) add(d);
    } else if (std::sscanf(path.c_str(), "/sys/bus/scsi/devices/%d:%d:%d:%d/delete", &d[0], &d[1], &d[2], &d[3]) == 4) {
      remove(d);
    }
  }
  std::string text = "Attached devices:\n";
  char line[64];
  for (const auto& d : devices) {
    std::snprintf(line, sizeof line, "Host: scsi%d Channel: %02d Id: %02d Lun: %02d\n", d[0], d[1], d[2], d[3]);
    text += line;
    // Every device gets the same fixed vendor, model and type lines.
    text += "  Vendor: KV       Model: Unit             Rev: 1.0\n";
    text += "  Type:   Direct-Access                    ANSI  SCSI revision: 05\n";
  }
  return text;
}

std::optional<std::optional<ControllerError>> runUnitRequest(Json& controller, const SimContext& context,
                                                             std::span<std::uint8_t> packet,
                                                             std::span<std::uint8_t> data) {
  // Only newer-series controllers are handled here. For others, nullopt tells the caller the
  // request was not taken.
  if (controllerSeries(controller) != Series::Newer) return std::nullopt;
  // A fresh model per request; nothing carries over between requests except the controller JSON.
  UnitModel model(controller, context);
  return model.run(packet, data);
}

void advanceUnitTasks(Json& controller, const SimContext& context) {
  // Only newer-series controllers run these tasks; for others the call does nothing.
  if (controllerSeries(controller) != Series::Newer) return;
  UnitModel model(controller, context);
  model.advance();
}

}  // namespace kvsim
