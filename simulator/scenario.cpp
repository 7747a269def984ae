/*
 * Loads, checks and keeps a scenario JSON file that is also the simulator's changing state.
 * parseScenario runs validateScenario, whose Checker throws ScenarioError naming the item and
 * pointing to the format notes. prepareState then fills defaults and drops the request data that
 * now lives in the RequestLog. ScenarioStore holds a parsed copy: view and update take a flock on
 * the file and reread it only when its version differs, and update writes the whole state back,
 * then counts the write in the log so other processes notice. Sample scenarios stay in memory and
 * are never locked or written.
 */
#include "scenario.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <set>

#include "errno_names.h"
#include "param_value.h"
#include "scenario_error.h"
#include "sim_clock.h"
#include "sim_controller.h"
#include "sim_events.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

// The drivers the simulator knows, each tied to its series. knownDriver and controllerSeries look
// names up here.
const DriverName kDrivers[] = {
    {"vx-xxxx", "kve", Series::Older},
    {"vx-nxxx", "kva", Series::Newer},
    {"vx-nv", "kvn", Series::Newer},
};

const char* const kHelp = " (the format is described in simulator/README.md)";

class Checker {
public:
  explicit Checker(std::string origin) : origin_(std::move(origin)) {}

  // Every check failure ends here. The message holds the origin, the position when given and the
  // pointer to the format notes, e.g. scenario lab.json: drivers[0]: ...
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    std::string text = "scenario " + origin_ + ": ";
    if (!where.empty()) text += where + ": ";
    throw ScenarioError(text + what + kHelp);
  }

  // A missing optional field returns a shared static empty object, so callers can read from the
  // result without checking. A present field of the wrong type always fails.
  const Json& object(const Json& parent, const char* key, const std::string& where, bool required) const {
    static const Json empty = Json::object();
    auto it = parent.find(key);
    if (it == parent.end()) {
      if (required) fail(where, std::string("field \"") + key + "\" is missing");
      return empty;
    }
    if (!it->is_object()) fail(where, std::string("field \"") + key + "\" must be an object");
    return *it;
  }

  const Json& array(const Json& parent, const char* key, const std::string& where, bool required) const {
    static const Json empty = Json::array();
    auto it = parent.find(key);
    if (it == parent.end()) {
      if (required) fail(where, std::string("field \"") + key + "\" is missing (a list)");
      return empty;
    }
    if (!it->is_array()) fail(where, std::string("field \"") + key + "\" must be a list");
    return *it;
  }

  std::string text(const Json& parent, const char* key, const std::string& where, bool required,
                   const std::string& fallback = {}) const {
    auto it = parent.find(key);
    if (it == parent.end()) {
      if (required) fail(where, std::string("field \"") + key + "\" is missing (a text)");
      return fallback;
    }
    if (!it->is_string()) fail(where, std::string("field \"") + key + "\" must be a text");
    return it->get<std::string>();
  }

  // The bounds are inclusive. Because readNumber also takes texts, both "0xFF" and 255 pass a
  // 0-255 check, while -1 or "abc" fail with the value shown.
  std::uint64_t number(const Json& parent, const char* key, const std::string& where, bool required,
                       std::uint64_t low, std::uint64_t high, std::uint64_t fallback = 0) const {
    auto it = parent.find(key);
    if (it == parent.end()) {
      if (required)
        fail(where, std::string("field \"") + key + "\" is missing (a number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ")");
      return fallback;
    }
    std::uint64_t v = 0;
    if (!readNumber(*it, v) || v < low || v > high)
      fail(where, std::string("field \"") + key + "\" must be a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not " + it->dump());
    return v;
  }

  // A null fallback makes the field required; otherwise the fallback name is used when the field
  // is absent. The name must still resolve, since errnoByName returning 0 means an unknown name.
  int errnoValue(const Json& parent, const char* key, const std::string& where, const char* fallback) const {
    std::string name = text(parent, key, where, fallback == nullptr, fallback ? fallback : "");
    int value = errnoByName(name);
    if (value == 0) fail(where, "\"" + name + "\" is not an errno name this simulator knows (e.g. \"EBUSY\")");
    return value;
  }

private:
  std::string origin_;
};

// Builds a position such as controllers[2] ("lab1"). The name is quoted whenever the item has a
// text name, even when the rest of the item is invalid.
std::string itemName(const char* list, std::size_t index, const Json& item) {
  std::string where = std::string(list) + "[" + std::to_string(index) + "]";
  auto it = item.find("name");
  if (it != item.end() && it->is_string()) where += " (\"" + it->get<std::string>() + "\")";
  return where;
}

// Checks each entry of "params" against the firmware declarations for this series and family mask,
// then checks the values kept in named fields. Every value must encode with its declared kind and
// size.
void checkParams(const Checker& c, const Json& controller, const std::string& where, Series series, unsigned mask) {
  const Json& params = c.object(controller, "params", where, false);
  for (auto& [key, table] : params.items()) {
    std::uint64_t tableNumber = 0;
    // Object keys are texts, so they go through readNumber as JSON strings: "0x0402" and "1026"
    // name the same table. Numbers with bit 15 set are refused.
    if (!readNumber(Json(key), tableNumber) || tableNumber > 0x7FFF)
      c.fail(where, "params: \"" + key + "\" is not a table number such as \"0x0402\"");
    if (!table.is_object()) c.fail(where, "params \"" + key + "\" must be an object of parameter values");
    for (auto& [paramKey, value] : table.items()) {
      std::uint64_t param = 0;
      if (!readNumber(Json(paramKey), param) || param > 0xFFFF)
        c.fail(where, "params \"" + key + "\": \"" + paramKey + "\" is not a parameter number");
      const ParamDecl* decl =
          findParam(series, mask, static_cast<std::uint16_t>(tableNumber), static_cast<std::uint16_t>(param));
      const std::string name = "params " + tableKey(static_cast<std::uint16_t>(tableNumber)) + " " + paramKey;
      if (decl == nullptr) c.fail(where, name + ": this controller's firmware has no such parameter");
      if (!SimController::tableExists(series, mask, static_cast<std::uint16_t>(tableNumber), controller))
        c.fail(where, name + ": this controller has no such table (a drive table needs a port below 128 or a drive "
                             "on that port in \"drives\", a phy table a phy of that number)");
      // A parameter declared with a field keeps its value in that field and cannot also appear
      // under "params". field + 1 skips the JSON pointer's leading slash for the message.
      if (decl->field != nullptr)
        c.fail(where, name + ": give this value in \"" + std::string(decl->field + 1) + "\" instead");
      std::vector<std::uint8_t> bytes;
      std::string why;
      // Size 0 means the width comes from another parameter that is not known here, so the value
      // is only checked against a 32768-byte limit.
      std::size_t size = decl->size != 0 ? decl->size : 32768;
      if (!encodeValue(value, decl->kind, size, bytes, why)) c.fail(where, name + ": " + why);
    }
  }
  // Values kept in named fields.
  for (const ParamDecl& decl : paramDecls(series)) {
    // Fields starting with '#' name computed counts and hold no value. Declarations for other
    // families are skipped.
    if (decl.field == nullptr || decl.field[0] == '#' || (decl.families & mask) == 0) continue;
    // The field is a JSON pointer into the controller; an absent field is not checked here.
    Json::json_pointer pointer(decl.field);
    if (!controller.contains(pointer)) continue;
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!encodeValue(controller.at(pointer), decl.kind, decl.size, bytes, why))
      c.fail(where, std::string("\"") + (decl.field + 1) + "\": " + why);
  }
}

// Checks one fault. The shared filters (times, after, controller, driver) come first, then the
// fields each kind needs; an unknown kind fails.
void checkFault(const Checker& c, const Json& fault, const std::string& where, const Json& scenario) {
  if (!fault.is_object()) c.fail(where, "a fault must be an object");
  const std::string kind = c.text(fault, "kind", where, true);
  if (fault.contains("times") && !(fault["times"].is_number_integer() && fault["times"].get<std::int64_t>() >= 0))
    c.fail(where, "\"times\" must be a whole number (0: spent; leave it out for every time)");
  if (fault.contains("after") && !(fault["after"].is_number_integer() && fault["after"].get<std::int64_t>() >= 0))
    c.fail(where, "\"after\" must be a whole number of matching requests to let pass first");
  if (fault.contains("controller")) {
    std::string name = c.text(fault, "controller", where, true);
    // findController only searches, so the const_cast changes nothing in the scenario.
    if (findController(const_cast<Json&>(scenario), name) == nullptr)
      c.fail(where, "no controller is named \"" + name + "\"");
  }
  if (fault.contains("driver") && knownDriver(c.text(fault, "driver", where, true)) == nullptr)
    c.fail(where, "\"driver\" must be one of vx-xxxx, vx-nxxx, vx-nv");
  if (kind == "driverBusy") {
    // driverBusy defaults its errno to EBUSY, while ioctlFails must name one.
    c.errnoValue(fault, "errno", where, "EBUSY");
    c.number(fault, "request", where, false, 0, 0xFFFFFFFF);
  } else if (kind == "ioctlFails") {
    c.errnoValue(fault, "errno", where, nullptr);
    c.number(fault, "request", where, false, 0, 0xFFFFFFFF);
  } else if (kind == "driverStatus") {
    c.number(fault, "status", where, true, 1, 0xFFFFFFFF);
    c.number(fault, "request", where, false, 0, 0xFFFFFFFF);
  } else if (kind == "controllerError") {
    // A code or status of zero is refused. Every match filter is optional, and "texts" may hold
    // zero, one or two texts.
    c.number(fault, "code", where, true, 1, 0xFFFF);
    const Json& match = c.object(fault, "match", where, false);
    c.number(match, "opcode", where + " match", false, 0, 0xFF);
    c.number(match, "table", where + " match", false, 0, 0xFFFF);
    c.number(match, "param", where + " match", false, 0, 0xFFFF);
    c.number(match, "request", where + " match", false, 0, 0xFFFFFFFF);
    const Json& texts = c.array(fault, "texts", where, false);
    if (texts.size() > 2) c.fail(where, "\"texts\" holds at most two texts (first, second)");
    for (const Json& t : texts)
      if (!t.is_string()) c.fail(where, "\"texts\" must hold texts");
  } else if (kind == "openFails" || kind == "mknodFails" || kind == "unlinkFails" || kind == "writeFails") {
    c.text(fault, "path", where, true);
    c.errnoValue(fault, "errno", where, nullptr);
  } else {
    c.fail(where,
           "unknown fault kind \"" + kind +
               "\" (known: driverBusy, ioctlFails, driverStatus, controllerError, openFails, mknodFails, "
               "unlinkFails, writeFails)");
  }
}

}  // namespace

const DriverName* knownDriver(const std::string& name) {
  for (const DriverName& d : kDrivers)
    if (name == d.name) return &d;
  return nullptr;
}

// Controllers on an older driver are always family 3. Others derive the family from the
// architecture id, and -1 means the id is missing, not a number, wider than 32 bits, or maps to no
// family.
int controllerFamily(const Json& controller) {
  const DriverName* d = knownDriver(controller.value("driver", std::string()));
  if (d != nullptr && d->series == Series::Older) return 3;
  std::uint64_t arch = 0;
  auto it = controller.find("architecture");
  if (it == controller.end() || !readNumber(*it, arch) || arch > 0xFFFFFFFF) return -1;
  return familyOfArchitecture(static_cast<std::uint32_t>(arch));
}

Series controllerSeries(const Json& controller) {
  const DriverName* d = knownDriver(controller.value("driver", std::string()));
  // A missing or unknown driver counts as newer.
  return d != nullptr ? d->series : Series::Newer;
}

Json* findController(Json& scenario, const std::string& name) {
  auto it = scenario.find("controllers");
  if (it == scenario.end() || !it->is_array()) return nullptr;
  for (Json& c : *it)
    if (c.is_object() && c.value("name", std::string()) == name) return &c;
  return nullptr;
}

// The host may be written as a number or a text. A controller whose host fails readNumber is
// skipped.
Json* findControllerByHost(Json& scenario, long host) {
  auto it = scenario.find("controllers");
  if (it == scenario.end() || !it->is_array()) return nullptr;
  for (Json& c : *it) {
    std::uint64_t h = 0;
    if (c.is_object() && c.contains("host") && readNumber(c["host"], h) && static_cast<long>(h) == host) return &c;
  }
  return nullptr;
}

Json* findDriver(Json& scenario, const std::string& name) {
  auto it = scenario.find("drivers");
  if (it == scenario.end() || !it->is_array()) return nullptr;
  for (Json& d : *it)
    if (d.is_object() && d.value("name", std::string()) == name) return &d;
  return nullptr;
}

// The const overload reuses the mutable search, which does not change the scenario.
const Json* findDriver(const Json& scenario, const std::string& name) {
  return findDriver(const_cast<Json&>(scenario), name);
}

// Checks the whole scenario top-down and throws on the first problem. Sets collect driver names,
// majors, node paths, controller names, hosts and (driver, node) pairs, so duplicates across
// entries are refused.
void validateScenario(const Json& s, const std::string& origin) {
  Checker c(origin);
  if (!s.is_object()) c.fail("", "the file must hold one JSON object");
  auto format = s.find("kvsim");
  if (format == s.end())
    c.fail("", "this is not a kvsim scenario (it has no \"kvsim\": 1 at its top); start from a copy of "
               "simulator/scenarios/lab.json");
  // Only the exact format number is accepted. Any other integer, and any non-integer, fails with
  // advice to make a fresh copy.
  if (!format->is_number_integer() || format->get<std::int64_t>() != kScenarioFormat)
    c.fail("", "it is written in scenario format " + format->dump() + ", and this kvsim reads format " +
                   std::to_string(kScenarioFormat) +
                   " only; make a fresh copy of simulator/scenarios/lab.json (or rewrite the file in format " +
                   std::to_string(kScenarioFormat) + ")");
  if (s.contains("sample") && !s["sample"].is_boolean()) c.fail("", "\"sample\" must be true or false");

  const Json& uname = c.object(s, "uname", "uname", false);
  c.text(uname, "machine", "uname", false);
  c.text(uname, "release", "uname", false);
  // The clock runs (the wall clock plus "offsetMs") or is held at "heldAtMs",
  // at an instant it can show.
  if (const std::string why = clockProblem(c.object(s, "clock", "clock", false)); !why.empty()) c.fail("clock", why);

  std::set<std::string> driverNames;
  // One set of majors covers both drivers and otherDevices, so a major taken by a driver cannot be
  // reused by another device, nor the other way round.
  std::set<std::uint64_t> majors;
  const Json& drivers = c.array(s, "drivers", "", true);
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    const Json& d = drivers[i];
    std::string where = itemName("drivers", i, d);
    if (!d.is_object()) c.fail(where, "a driver must be an object");
    std::string name = c.text(d, "name", where, true);
    if (knownDriver(name) == nullptr) c.fail(where, "\"name\" must be one of vx-xxxx, vx-nxxx, vx-nv");
    if (!driverNames.insert(name).second) c.fail(where, "driver \"" + name + "\" is listed twice");
    std::uint64_t major = c.number(d, "major", where, true, 1, 4095);
    if (!majors.insert(major).second) c.fail(where, "major number " + std::to_string(major) + " is used twice");
    std::string hosts = c.text(d, "hosts", where, false, "proc");
    if (hosts != "proc" && hosts != "sysfs")
      c.fail(where, "\"hosts\" must be \"proc\" (hosts under /proc/scsi/<driver>) or \"sysfs\" "
                    "(/sys/class/scsi_host/hostN/stats)");
    c.text(d, "stats", where, false);
    const Json& compat = c.object(d, "compat", where, false);
    std::string version = c.text(compat, "version", where + " compat", false);
    if (version.size() > 37) c.fail(where + " compat", "\"version\" has at most 37 characters");
    c.number(compat, "srlLow", where + " compat", false, 0, 0xFFFF);
    c.number(compat, "srlHigh", where + " compat", false, 0, 0xFFFF);
    const Json& keys = c.array(compat, "keys", where + " compat", false);
    // An empty or absent keys list is allowed; otherwise it must hold exactly three numbers from 0
    // to 65535.
    if (!keys.empty() && keys.size() != 3) c.fail(where + " compat", "\"keys\" holds three numbers");
    for (const Json& k : keys) {
      std::uint64_t v = 0;
      if (!readNumber(k, v) || v > 0xFFFF) c.fail(where + " compat", "\"keys\" must be numbers from 0 to 65535");
    }
  }
  for (std::size_t i = 0; const Json& d : c.array(s, "otherDevices", "", false)) {
    std::string where = itemName("otherDevices", i++, d);
    if (!d.is_object()) c.fail(where, "an entry must be an object");
    std::uint64_t major = c.number(d, "major", where, true, 1, 4095);
    if (!majors.insert(major).second) c.fail(where, "major number " + std::to_string(major) + " is used twice");
    c.text(d, "name", where, true);
  }
  for (std::size_t i = 0; const Json& h : c.array(s, "otherSysfsHosts", "", false)) {
    std::string where = itemName("otherSysfsHosts", i++, h);
    if (!h.is_object()) c.fail(where, "an entry must be an object");
    c.text(h, "entry", where, true);
    c.text(h, "stats", where, false);
  }

  std::set<std::string> nodePaths;
  for (std::size_t i = 0; const Json& n : c.array(s, "nodes", "", false)) {
    std::string where = itemName("nodes", i++, n);
    if (!n.is_object()) c.fail(where, "a node must be an object");
    std::string path = c.text(n, "path", where, true);
    // The path must sit directly in /dev: "/dev/node0" passes, while "/dev/" alone, "/dev/a/b" and
    // "/tmp/x" fail.
    if (path.rfind("/dev/", 0) != 0 || path.size() <= 5 || path.find('/', 5) != std::string::npos)
      c.fail(where, "\"path\" must name a file directly in /dev");
    if (!nodePaths.insert(path).second) c.fail(where, path + " is listed twice");
    std::string type = c.text(n, "type", where, false, "char");
    if (type != "char" && type != "file") c.fail(where, "\"type\" must be \"char\" or \"file\"");
    // major and minor are required only for char nodes, and file nodes may leave them out. mode is
    // limited to permission and special bits.
    c.number(n, "major", where, type == "char", 0, 4095);
    c.number(n, "minor", where, type == "char", 0, 255);
    c.number(n, "mode", where, false, 0, 07777);
  }

  std::set<std::string> names;
  std::set<std::uint64_t> hosts;
  std::set<std::pair<std::string, std::uint64_t>> nodes;
  const Json& controllers = c.array(s, "controllers", "", true);
  for (std::size_t i = 0; i < controllers.size(); ++i) {
    const Json& ctl = controllers[i];
    std::string where = itemName("controllers", i, ctl);
    if (!ctl.is_object()) c.fail(where, "a controller must be an object");
    std::string name = c.text(ctl, "name", where, true);
    // name.empty() is tested first; the insert's second result is false for a repeated name.
    if (name.empty() || !names.insert(name).second) c.fail(where, "\"name\" must be a unique, non-empty text");
    std::string driver = c.text(ctl, "driver", where, true);
    const DriverName* known = knownDriver(driver);
    if (known == nullptr) c.fail(where, "\"driver\" must be one of vx-xxxx, vx-nxxx, vx-nv");
    // Each SCSI host 0-255 has at most one controller, matching the 256 host entries of the
    // request log.
    std::uint64_t host = c.number(ctl, "host", where, true, 0, 255);
    if (!hosts.insert(host).second) c.fail(where, "SCSI host " + std::to_string(host) + " is used twice");
    std::uint64_t node = c.number(ctl, "node", where, true, 0, 15);
    // Node numbers are unique per driver, so two drivers may each have a node 0.
    if (!nodes.insert({driver, node}).second)
      c.fail(where, "node " + std::to_string(node) + " of driver " + driver + " already has a controller");
    int family = -1;
    // Newer controllers must give an architecture id, and the family is derived as in
    // controllerFamily, possibly -1. Older controllers must not give one and are family 3.
    if (known->series == Series::Newer) {
      std::uint64_t arch = c.number(ctl, "architecture", where, true, 0, 0xFFFFFFFF);
      family = familyOfArchitecture(static_cast<std::uint32_t>(arch));
    } else {
      if (ctl.contains("architecture"))
        c.fail(where, "\"architecture\" belongs to newer-family controllers (drivers vx-nxxx and vx-nv)");
      family = 3;
    }
    // A given family must equal the derived one. A derived -1 can never match, because family must
    // lie between 0 and 99.
    if (ctl.contains("family")) {
      std::uint64_t f = c.number(ctl, "family", where, true, 0, 99);
      if (static_cast<int>(f) != family)
        c.fail(where, "\"family\" " + std::to_string(f) + " does not follow from its driver and architecture id (" +
                          std::to_string(family) + "); leave it out or fix \"architecture\"");
    }
    c.text(ctl, "model", where, false);
    c.text(ctl, "serial", where, false);
    const Json& firmware = c.object(ctl, "firmware", where, false);
    c.text(firmware, "running", where + " firmware", false);
    if (firmware.contains("pending") && !firmware["pending"].is_null() && !firmware["pending"].is_string())
      c.fail(where + " firmware", "\"pending\" must be a version text or null");
    if (ctl.contains("driverLock") && !ctl["driverLock"].is_null()) {
      const Json& lock = ctl["driverLock"];
      if (!lock.is_object()) c.fail(where, "\"driverLock\" must be null or {\"pid\", \"expiresAtMs\"}");
      c.number(lock, "pid", where + " driverLock", true, 1, 0x7FFFFFFF);
      if (!lock.contains("expiresAtMs") || !lock["expiresAtMs"].is_number_integer())
        c.fail(where + " driverLock", "\"expiresAtMs\" must be a whole number of milliseconds");
    }
    std::set<std::uint64_t> ports;
    for (const Json& d : c.array(ctl, "drives", where, false)) {
      if (!d.is_object()) c.fail(where, "a drive must be an object");
      // set::insert reports a repeated port, and ports may range up to 255.
      if (!ports.insert(c.number(d, "port", where + " drives", true, 0, 255)).second)
        c.fail(where + " drives", "two drives on one port");
    }
    // This runs after the drive checks, so tableExists reads validated drive ports. familyMaskOf
    // turns the derived family into the mask the declarations use.
    checkParams(c, ctl, where, known->series, familyMaskOf(known->series, family));
    std::uint64_t lastSeq = 0;
    for (const Json& e : c.array(ctl, "events", where, false)) {
      if (!e.is_object()) c.fail(where, "an event must be an object");
      const std::string w = where + " events";
      // Older events have only a code and an optional number, and the newer fields are not checked
      // for them.
      if (known->series == Series::Older) {
        c.number(e, "code", w, true, 0, 0xFF);
        c.number(e, "number", w, false, 0, 0xFF);
        continue;
      }
      const std::uint64_t seq = c.number(e, "seq", w, true, 1, 0xFFFFFFFF);
      // seq must rise strictly from event to event: after 3, both 3 and 2 fail.
      if (seq <= lastSeq) c.fail(w, "events are listed oldest first, with rising \"seq\" numbers");
      lastSeq = seq;
      c.number(e, "time", w, false, 0, 0xFFFFFFFF);
      c.number(e, "secondsAgo", w, false, 0, 0xFFFFFFFF);
      c.number(e, "code", w, true, 0, 0xFFFF);
      c.number(e, "severity", w, false, 1, 4);
      c.number(e, "byte11", w, false, 0, 0xFF);
      c.number(e, "byte12", w, false, 0, 0xFF);
      // A missing parameter or message counts as an empty text.
      if (c.text(e, "parameter", w, false).size() + c.text(e, "message", w, false).size() > 96)
        c.fail(w, "\"parameter\" and \"message\" together have at most 96 characters");
    }
    // requestLog is only type-checked here, because prepareState drops it.
    c.array(ctl, "requestLog", where, false);
  }

  for (std::size_t i = 0; const Json& f : c.array(s, "faults", "", false)) checkFault(c, f, "faults[" + std::to_string(i++) + "]", s);
}

// JSON syntax errors become a ScenarioError naming the origin. The document is then validated
// before it is returned.
Json parseScenario(const std::string& text, const std::string& origin) {
  Json s;
  try {
    s = Json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw ScenarioError("scenario " + origin + ": not valid JSON (" + e.what() +
                        "); fix the file or start from a copy of simulator/scenarios/lab.json");
  }
  validateScenario(s, origin);
  return s;
}

// Fills defaults in place, so later code can index these fields without checks. It is called after
// each parse of the file, not only the first.
void prepareState(Json& s) {
  for (const char* key : {"faults", "nodes", "scsiWrites"})
    if (!s.contains(key)) s[key] = Json::array();
  if (!s.contains("clock")) s["clock"] = Json{{"offsetMs", 0}};
  // The request numbering, counts and log live in the request log beside
  // the state; a state written by an earlier kvsim may still hold them.
  s.erase("nextSeq");
  // Each controller gets firmware, params, a null driverLock and an events list when absent. Old
  // counters and logs kept in the state are dropped.
  for (Json& c : s["controllers"]) {
    if (!c.contains("firmware")) c["firmware"] = Json::object();
    if (!c.contains("params")) c["params"] = Json::object();
    if (!c.contains("driverLock")) c["driverLock"] = nullptr;
    c.erase("requestCount");
    c.erase("requestLog");
    if (!c.contains("events")) c["events"] = Json::array();
  }
  // Events dated relative to the clock get their time when the state is first read.
  dateEvents(s, simulatedNowMs(s));
}

namespace {

// pread from offset 0 ignores the descriptor's file offset, so repeated reads on one descriptor
// always start at the beginning. A signal retries the read.
std::string readAll(int fd, const std::string& path) {
  std::string text;
  char chunk[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ScenarioError("scenario " + path + ": cannot be read (" + std::strerror(errno) + ")");
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// flock waits for the lock and retries after signals; any other error throws.
void lockFile(int fd, int how, const std::string& path) {
  while (::flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    throw ScenarioError("scenario " + path + ": cannot be locked (" + std::strerror(errno) + ")");
  }
}

// The forks of this process: a store opened before a fork opens its file
// again in the child.
std::atomic<unsigned> forks{0};

// The child handler is registered once, on the first call. Each fork bumps the counter in the
// child, so a store there sees a new count and reopens its file. A flock belongs to the open file
// description, which parent and child share after a fork.
unsigned forksSoFar() {
  static const bool counting = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)counting;
  return forks.load(std::memory_order_relaxed);
}

// errno is read while the message is built, so it must still hold the failing call's error.
[[noreturn]] void failOn(const std::string& path, const char* what) {
  throw ScenarioError("scenario " + path + ": " + what + " (" + std::strerror(errno) + ")");
}

}  // namespace

// The first read, under a shared lock, only decides whether the scenario is a sample. For other
// scenarios the parsed result is not kept here, and lock() reads the state itself.
ScenarioStore::ScenarioStore(std::string path, bool readOnly) : path_(std::move(path)), readOnly_(readOnly) {
  // Read first to learn whether it is a sample, which is never written.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw ScenarioError("scenario " + path_ + ": cannot be opened (" + std::strerror(errno) +
                        "); give the path of a scenario file such as simulator/scenarios/lab.json");
  Json s;
  try {
    lockFile(fd, LOCK_SH, path_);
    s = parseScenario(readAll(fd, path_), path_);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  sample_ = s.value("sample", false);
  if (sample_) {
    prepareState(s);
    state_ = std::move(s);
    saved_ = state_;
    // A sample gets an in-memory log, so nothing is created beside its file.
    log_ = std::make_unique<RequestLog>();
    return;
  }
  // The access check runs before anything is opened for writing, so a read-only copy fails early
  // with advice instead of failing on a later write.
  if (!readOnly && ::access(path_.c_str(), W_OK) != 0)
    throw ScenarioError("scenario " + path_ + ": is not writable, and a scenario is also the state it changes; "
                        "copy it to a writable place (or mark it \"sample\": true to keep its state in memory)");
  openFile();
  try {
    // The request log is made under the exclusive lock, so that processes
    // that start together make one.
    lockFile(fd_, readOnly ? LOCK_SH : LOCK_EX, path_);
    // The lock is released right after the log is made, and each later view or update locks again.
    log_ = std::make_unique<RequestLog>(path_, readOnly);
    ::flock(fd_, LOCK_UN);
  } catch (...) {
    closeFile();
    throw;
  }
}

ScenarioStore::~ScenarioStore() { closeFile(); }

// Records the fork count at open time; lock() compares it to notice a fork.
void ScenarioStore::openFile() const {
  fd_ = ::open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) failOn(path_, "cannot be opened");
  openedAfterForks_ = forksSoFar();
}

void ScenarioStore::closeFile() const {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The version combines the log's state-write count with the file's device, inode, size and change
// time in nanoseconds. A write by another process raises the count, and an edited or replaced file
// changes the stat fields; either makes lock() reread.
ScenarioStore::Version ScenarioStore::fileVersion(const struct stat& info) const {
  return Version{log_->stateWrites(), info.st_dev, info.st_ino, info.st_size,
                 static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

void ScenarioStore::lock(int how) const {
  for (;;) {
    // Reopens when no file is open or a fork happened since opening, so this process does not
    // share a lock with its parent.
    if (fd_ < 0 || openedAfterForks_ != forksSoFar()) {
      closeFile();
      openFile();
    }
    lockFile(fd_, how, path_);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      unlock();
      errno = error;
      failOn(path_, "cannot be examined");
    }
    // st_nlink 0 means the locked file no longer has the path. The loop closes it, reopens by path
    // and locks again.
    if (info.st_nlink == 0) {
      // Another file was put in its place (an editor saves so): open that one.
      unlock();
      closeFile();
      continue;
    }
    const Version current = fileVersion(info);
    // The file is read and prepared under the lock just taken, so no writer can change it
    // mid-read. On a parse failure the lock is released before the error leaves.
    if (!loaded_ || current != version_) {
      try {
        Json s = parseScenario(readAll(fd_, path_), path_);
        prepareState(s);
        state_ = std::move(s);
        saved_ = state_;
      } catch (...) {
        unlock();
        throw;
      }
      version_ = current;
      loaded_ = true;
    }
    return;
  }
}

void ScenarioStore::unlock() const { ::flock(fd_, LOCK_UN); }

// Copies the state under the shared lock, so the caller can use the copy after the lock is gone.
Json ScenarioStore::snapshot() const {
  Json copy;
  view([&](const Json& s) { copy = s; });
  return copy;
}

// The mutex serialises threads of this process, and the flock serialises processes; a sample needs
// only the mutex. An exception from fn releases the flock before it propagates.
void ScenarioStore::view(const std::function<void(const Json&)>& fn) const {
  std::lock_guard guard(mutex_);
  if (sample_) {
    fn(state_);
    return;
  }
  lock(LOCK_SH);
  try {
    fn(state_);
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
}

// fn reports whether it changed the state. The file is written only when fn says so and the state
// really differs, and saved_ then becomes the new baseline.
void ScenarioStore::update(const std::function<bool(Json&)>& fn) {
  std::lock_guard guard(mutex_);
  if (!sample_) lock(LOCK_EX);
  try {
    // A change that fails half-way leaves no trace.
    bool changed = false;
    try {
      changed = fn(state_);
    } catch (...) {
      // Restoring saved_ undoes any partial edits fn made before throwing.
      state_ = saved_;
      throw;
    }
    assert((changed || state_ == saved_) && "a change that said it changed nothing changed the state");
    if (changed && state_ != saved_) {
      if (!sample_) write(state_);
      saved_ = state_;
    }
  } catch (...) {
    if (!sample_) unlock();
    throw;
  }
  if (!sample_) unlock();
}

// Rewrites the file in place from offset 0 and then truncates, so the inode and the locks held on
// it stay the same. The log's write counter then tells other processes to reread.
void ScenarioStore::write(const Json& state) {
  // One line: kvsim show prints the state for people.
  const std::string text = state.dump() + "\n";
  try {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        failOn(path_, "cannot be written");
      }
      done += static_cast<std::size_t>(n);
    }
    // Truncating after the write drops the tail left by a longer earlier text.
    if (::ftruncate(fd_, static_cast<off_t>(text.size())) != 0) failOn(path_, "cannot be written");
  } catch (...) {
    // The file is read again next time, whatever it now holds.
    state_ = saved_;
    loaded_ = false;
    throw;
  }
  // The write is counted only once the file holds the new text. Taking the new version right after
  // means this process does not reread its own write.
  log_->countStateWrite();
  struct stat info {};
  // If fstat fails, the version is unknown, so the next lock reads the file again.
  if (::fstat(fd_, &info) != 0) {
    loaded_ = false;
    return;
  }
  version_ = fileVersion(info);
}

}  // namespace kvsim
