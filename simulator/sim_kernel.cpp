/*
 * The simulated kernel answers each call of the library's kernel seam from the scenario state that
 * store_ holds. Reads go through store_.view; calls that may change the state go through
 * store_.update, whose lambda returns true when the state must be written back. The seam calls
 * other than close run inside guarded, so an exception raised while using the state becomes -1
 * with errno EIO. open maps a device node to a controller and records the descriptor in open_
 * under mutex_; ioctl turns that descriptor back into a controller name and hands the request to a
 * SimDriver built for it.
 */
#include "sim_kernel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "errno_names.h"
#include "fault_injector.h"
#include "param_value.h"
#include "scenario_error.h"
#include "sim_driver.h"
#include "sim_units.h"

namespace kvsim {
namespace {

constexpr const char* kSysfsHosts = "/sys/class/scsi_host";
constexpr const char* kProcScsi = "/proc/scsi";

// A missing key gives the fallback; a present one is read by readNumber into the same variable.
std::uint64_t numberOf(const Json& object, const char* key, std::uint64_t fallback = 0) {
  std::uint64_t v = fallback;
  auto it = object.find(key);
  if (it != object.end()) readNumber(*it, v);
  return v;
}

// A driver counts as loaded while the scenario's "drivers" list holds an entry that findDriver
// finds under that name.
bool loaded(const Json& s, const std::string& driver) { return findDriver(s, driver) != nullptr; }

// "proc" (the default) lists a driver's hosts under /proc/scsi; "sysfs" lists them as hostN
// entries under /sys/class/scsi_host.
std::string hostsStyle(const Json& driver) { return driver.value("hosts", std::string("proc")); }

// The pointers point into s and stay valid only while the enclosing view or update runs.
std::vector<const Json*> controllersOf(const Json& s, const std::string& driver) {
  std::vector<const Json*> out;
  for (const Json& c : s.at("controllers"))
    if (c.value("driver", std::string()) == driver) out.push_back(&c);
  return out;
}

std::string driverVersion(const Json& driver) {
  return driver.value("compat", Json::object()).value("version", std::string(kDefaultDriverVersion));
}

std::string statsText(const Json& driver) {
  return driver.value("stats", driver.value("name", std::string()) + " Driver version: " + driverVersion(driver) + "\n");
}

// The map keeps majors sorted, and a later assignment to the same major replaces the earlier name,
// so drivers override "otherDevices", which override the four built-in entries. "%3llu" pads the
// major, giving "  1 mem".
std::string procDevices(const Json& s) {
  // Character devices in major order, as the kernel lists them.
  std::map<std::uint64_t, std::string> chars = {{1, "mem"}, {4, "/dev/vc/0"}, {5, "/dev/tty"}, {10, "misc"}};
  for (const Json& d : s.value("otherDevices", Json::array())) chars[numberOf(d, "major")] = d.value("name", "");
  for (const Json& d : s.at("drivers")) chars[numberOf(d, "major")] = d.value("name", "");
  std::string text = "Character devices:\n";
  char line[96];
  for (const auto& [major, name] : chars) {
    std::snprintf(line, sizeof line, "%3llu %s\n", static_cast<unsigned long long>(major), name.c_str());
    text += line;
  }
  text += "\nBlock devices:\n  8 sd\n 65 sd\n";
  return text;
}

// Returns a pointer into the "nodes" array, or nullptr when there is no such array or no node with
// that path.
Json* nodeAt(Json& s, const std::string& path) {
  auto it = s.find("nodes");
  if (it == s.end() || !it->is_array()) return nullptr;
  for (Json& n : *it)
    if (n.value("path", std::string()) == path) return &n;
  return nullptr;
}

// takeFault uses up a matching fault of this kind for this path; its "errno" name, "EIO" by
// default, becomes the error. Callers return true from their update so the used-up fault is
// written.
bool faultFires(Json& s, const char* kind, const std::string& path, int& error) {
  FaultQuery q;
  q.path = path;
  if (auto fault = takeFault(s, {kind}, q)) {
    error = errnoByName(fault->value("errno", std::string("EIO")));
    return true;
  }
  return false;
}

int failWith(int value) {
  errno = value;
  return -1;
}

// The SCSI layer's files that the library opens and writes: "/proc/scsi/scsi",
// a host's sysfs scan file and a device's delete file.
bool isScsiLayerFile(const std::string& path) {
  // For example "/sys/class/scsi_host/host3/scan" and "/sys/bus/scsi/devices/0:0:1:0/delete"
  // match; the length checks keep substr inside the string.
  return path == "/proc/scsi/scsi" ||
         (path.rfind(std::string(kSysfsHosts) + "/host", 0) == 0 && path.size() > 5 &&
          path.substr(path.size() - 5) == "/scan") ||
         (path.rfind("/sys/bus/scsi/devices/", 0) == 0 && path.size() > 7 &&
          path.substr(path.size() - 7) == "/delete");
}

}  // namespace

// store_ loads the scenario from scenarioPath when constructed.
SimKernel::SimKernel(std::string scenarioPath, int pid) : store_(std::move(scenarioPath)), pid_(pid) {}

int SimKernel::pid() const {
  std::lock_guard guard(mutex_);
  // A pid_ of 0 stands for the calling process, so each call reports its own process id.
  return pid_ != 0 ? pid_ : static_cast<int>(::getpid());
}

void SimKernel::setPid(int pid) {
  std::lock_guard guard(mutex_);
  pid_ = pid;
}

template <typename F>
int SimKernel::guarded(F&& body) {
  // Returns body's result unchanged when nothing is thrown.
  try {
    return body();
  } catch (const std::exception& e) {
    // The state became unusable under us (edited or damaged file): the
    // simulated kernel answers with an I/O error and says why.
    std::cerr << "kvsim: " << e.what() << std::endl;
    errno = EIO;
    return -1;
  }
}

// The request counts live in the store's request log, not in the state, so they are added to a
// copy keyed by each controller's "host".
Json SimKernel::state() const {
  Json copy;
  store_.view([&](const Json& s) {
    copy = s;
    for (Json& c : copy["controllers"])
      c["requestCount"] = store_.requestLog().requestCount(static_cast<int>(numberOf(c, "host")));
  });
  return copy;
}

// A "uname" that is missing or not an object is replaced by an empty object, so both fields take
// their defaults.
int SimKernel::uname(kv::UnameInfo& out) {
  return guarded([&] {
    store_.view([&](const Json& s) {
      const auto u = s.find("uname");
      const Json none = Json::object();
      const Json& names = u != s.end() && u->is_object() ? *u : none;
      out.machine = names.value("machine", std::string(kDefaultMachine));
      out.release = names.value("release", std::string(kDefaultRelease));
    });
    return 0;
  });
}

// Serves four path kinds; anything else is ENOENT. A maxBytes of 0 means no limit; with maxBytes
// 10 a 40-byte text is cut to its first 10 bytes.
int SimKernel::readFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  return guarded([&] {
    std::string text;
    bool found = false;
    store_.view([&](const Json& s) {
      if (path == "/proc/devices") {
        text = procDevices(s);
        found = true;
      } else if (path.rfind(std::string(kSysfsHosts) + "/", 0) == 0) {
        // /sys/class/scsi_host/<entry>/stats
        std::string rest = path.substr(std::string(kSysfsHosts).size() + 1);
        auto slash = rest.find('/');
        if (slash != std::string::npos && rest.substr(slash) == "/stats") {
          std::string entry = rest.substr(0, slash);
          for (const Json& d : s.at("drivers")) {
            if (hostsStyle(d) != "sysfs") continue;
            for (const Json* c : controllersOf(s, d.value("name", "")))
              if (entry == "host" + std::to_string(numberOf(*c, "host"))) {
                text = statsText(d);
                found = true;
              }
          }
          // Checked after the drivers, so a matching "otherSysfsHosts" entry with "stats" replaces
          // a driver's text.
          for (const Json& h : s.value("otherSysfsHosts", Json::array()))
            if (h.value("entry", "") == entry && h.contains("stats")) {
              text = h.value("stats", "");
              found = true;
            }
        }
      } else if (path.rfind(std::string(kProcScsi) + "/", 0) == 0 &&
                 std::count(path.begin(), path.end(), '/') == 4) {
        // /proc/scsi/<driver>/<host>: the driver's page about one host.
        const std::string rest = path.substr(std::string(kProcScsi).size() + 1);
        const std::string driverName = rest.substr(0, rest.find('/'));
        const std::string host = rest.substr(rest.find('/') + 1);
        const Json* d = findDriver(s, driverName);
        if (d != nullptr && hostsStyle(*d) == "proc")
          for (const Json* c : controllersOf(s, driverName))
            if (host == std::to_string(numberOf(*c, "host"))) {
              text = c->value("model", std::string("Storage")) + " controller, SCSI host " + host +
                     "\nDriver version: " + driverVersion(*d) + "\n";
              found = true;
            }
      } else if (path == "/proc/scsi/scsi") {
        text = scsiDeviceListing(s);
        found = true;
      }
    });
    if (!found) return failWith(ENOENT);
    out = maxBytes != 0 && text.size() > maxBytes ? text.substr(0, maxBytes) : text;
    return 0;
  });
}

// Every listing starts with "." and ".."; found stays true for the four known directories unless a
// driver page is unknown.
int SimKernel::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return guarded([&] {
    std::vector<std::string> out = {".", ".."};
    bool found = true;
    store_.view([&](const Json& s) {
      const std::string procPrefix = std::string(kProcScsi) + "/";
      if (path == kSysfsHosts) {
        for (const Json& d : s.at("drivers")) {
          if (hostsStyle(d) != "sysfs") continue;
          for (const Json* c : controllersOf(s, d.value("name", "")))
            out.push_back("host" + std::to_string(numberOf(*c, "host")));
        }
        for (const Json& h : s.value("otherSysfsHosts", Json::array())) out.push_back(h.value("entry", ""));
      } else if (path == kProcScsi) {
        for (const Json& d : s.at("drivers"))
          if (hostsStyle(d) == "proc") out.push_back(d.value("name", ""));
        out.push_back("scsi");
      } else if (path.rfind(procPrefix, 0) == 0) {
        // For "/proc/scsi/kv" the driver is "kv", listed by the host numbers of its controllers,
        // only when its hosts style is "proc".
        const std::string driver = path.substr(procPrefix.size());
        const Json* d = findDriver(s, driver);
        if (d == nullptr || hostsStyle(*d) != "proc") {
          found = false;
          return;
        }
        for (const Json* c : controllersOf(s, driver)) out.push_back(std::to_string(numberOf(*c, "host")));
      } else if (path == "/dev") {
        // Node paths are stored with the "/dev/" prefix, so dropping five characters leaves the
        // entry name.
        for (const Json& n : s.value("nodes", Json::array())) out.push_back(n.value("path", "").substr(5));
      } else {
        found = false;
      }
    });
    if (!found) return failWith(ENOENT);
    names = std::move(out);
    return 0;
  });
}

int SimKernel::statNode(const std::string& path, kv::NodeInfo& out) {
  return guarded([&] {
    bool found = false;
    store_.view([&](const Json& s) {
      // nodeAt takes a mutable Json; the node is only read here.
      const Json* node = nodeAt(const_cast<Json&>(s), path);
      if (node == nullptr) return;
      found = true;
      out = kv::NodeInfo{};
      out.isCharDevice = node->value("type", std::string("char")) == "char";
      out.major = static_cast<unsigned>(numberOf(*node, "major"));
      out.minor = static_cast<unsigned>(numberOf(*node, "minor"));
      // A node without "type" counts as a character device, and one without "mode" reports 0600.
      out.mode = static_cast<unsigned>(numberOf(*node, "mode", 0600));
    });
    return found ? 0 : failWith(ENOENT);
  });
}

// A firing "mknodFails" fault makes the call fail yet saves the state, since the fault was used
// up.
int SimKernel::makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) {
  return guarded([&] {
    int error = 0;
    store_.update([&](Json& s) {
      if (faultFires(s, "mknodFails", path, error)) return true;
      // Only a single name directly under /dev is accepted: "/dev/kv0" passes, "/dev/" and
      // "/dev/a/b" give EACCES.
      if (path.rfind("/dev/", 0) != 0 || path.size() <= 5 || path.find('/', 5) != std::string::npos) {
        error = EACCES;
        return false;
      }
      if (nodeAt(s, path) != nullptr) {
        error = EEXIST;
        return false;
      }
      if (!s["nodes"].is_array()) s["nodes"] = Json::array();
      s["nodes"].push_back(
          Json{{"path", path}, {"type", "char"}, {"major", major}, {"minor", minor}, {"mode", mode & 07777}});
      return true;
    });
    return error != 0 ? failWith(error) : 0;
  });
}

int SimKernel::removeNode(const std::string& path) {
  return guarded([&] {
    int error = 0;
    store_.update([&](Json& s) {
      if (faultFires(s, "unlinkFails", path, error)) return true;
      auto it = s.find("nodes");
      if (it != s.end() && it->is_array())
        for (auto n = it->begin(); n != it->end(); ++n)
          if (n->value("path", std::string()) == path) {
            // Returning right after erase keeps the now invalid iterator from being advanced.
            it->erase(n);
            return true;
          }
      error = ENOENT;
      return false;
    });
    return error != 0 ? failWith(error) : 0;
  });
}

int SimKernel::writeFile(const std::string& path, const std::string& data) {
  return guarded([&] {
    // Only the SCSI layer's own files can be written; other paths give ENOENT before any fault is
    // consulted.
    if (!isScsiLayerFile(path)) return failWith(ENOENT);
    int error = 0;
    // pid() locks mutex_, so it is read before the update rather than inside it.
    const int who = pid();
    store_.update([&](Json& s) {
      if (faultFires(s, "writeFails", path, error)) return true;
      Json& writes = s["scsiWrites"];
      if (!writes.is_array()) writes = Json::array();
      std::string text;
      // Bytes outside printable ASCII, except newline, are stored as '?': "1\t2\n" is kept as
      // "1?2\n".
      for (char c : data) text += (c >= 0x20 && c <= 0x7E) || c == '\n' ? c : '?';
      writes.push_back(Json{{"pid", who}, {"path", path}, {"data", text}});
      return true;
    });
    return error != 0 ? failWith(error) : 0;
  });
}

int SimKernel::open(const std::string& path, int) {
  return guarded([&] {
    int error = 0;
    std::string controllerName;
    store_.update([&](Json& s) {
      if (faultFires(s, "openFails", path, error)) return true;
      // A SCSI layer file opens without a device behind it (no ioctl reaches one).
      if (isScsiLayerFile(path)) return false;
      Json* node = nodeAt(s, path);
      if (node == nullptr) {
        error = ENOENT;
        return false;
      }
      if (node->value("type", std::string("char")) != "char") {
        error = ENXIO;
        return false;
      }
      // The device behind a node is the one its major and minor numbers name.
      const std::uint64_t major = numberOf(*node, "major"), minor = numberOf(*node, "minor");
      for (const Json& d : s.at("drivers")) {
        if (numberOf(d, "major") != major) continue;
        for (const Json* c : controllersOf(s, d.value("name", "")))
          if (numberOf(*c, "node") == minor) controllerName = c->value("name", "");
      }
      if (controllerName.empty()) error = ENXIO;
      // Opening changes no state apart from a fault, so nothing is written.
      return false;
    });
    if (error != 0) return failWith(error);
    std::lock_guard guard(mutex_);
    // Descriptors are counted upward from nextFd_ and never reused within this SimKernel.
    const int fd = nextFd_++;
    open_[fd] = controllerName;
    return fd;
  });
}

int SimKernel::close(int fd) {
  std::lock_guard guard(mutex_);
  // An unknown or already closed descriptor gives EBADF.
  if (open_.erase(fd) == 0) return failWith(EBADF);
  return 0;
}

int SimKernel::ioctl(int fd, unsigned long request, void* buffer) {
  std::string name;
  {
    std::lock_guard guard(mutex_);
    auto it = open_.find(fd);
    if (it == open_.end()) return failWith(EBADF);
    name = it->second;
  }
  const int who = pid();
  return guarded([&] {
    int error = 0, result = 0;
    store_.update([&](Json& s) {
      Json* controller = findController(s, name);
      // A controller removed from the scenario or a driver no longer loaded gives ENODEV for
      // descriptors already open.
      if (controller == nullptr || !loaded(s, controller->value("driver", ""))) {
        error = ENODEV;
        result = -1;
        return false;
      }
      const auto u = s.find("uname");
      SimContext context{who, simulatedNowMs(s),
                         u != s.end() && u->is_object() ? u->value("machine", std::string(kDefaultMachine))
                                                        : std::string(kDefaultMachine)};
      SimDriver driver(s, *controller, context);
      result = driver.ioctl(request, static_cast<std::uint8_t*>(buffer), error);
      if (driver.logged())
        store_.requestLog().append(static_cast<int>(numberOf(*controller, "host")), *driver.logged());
      // A request changes at most its controller and the faults it used up;
      // most change nothing, and then nothing is written.
      const Json& saved = store_.saved();
      const Json* before = findController(const_cast<Json&>(saved), name);
      // Write only when the controller is new or differs from the saved copy, or when the faults
      // changed.
      return before == nullptr || *before != *controller || saved.at("faults") != s.at("faults");
    });
    // Any nonzero driver result becomes -1 with the driver's error in errno.
    if (result != 0) return failWith(error);
    return 0;
  });
}

std::vector<LoggedRequest> SimKernel::requestLog(int host) const {
  std::vector<LoggedRequest> out;
  store_.view([&](const Json& s) {
    // A host that no controller has yields an empty list.
    const Json* c = findControllerByHost(const_cast<Json&>(s), host);
    if (c == nullptr) return;
    out = store_.requestLog().requests(host);
    for (LoggedRequest& r : out) {
      r.controller = c->value("name", std::string());
      r.host = host;
      r.driver = c->value("driver", std::string());
    }
  });
  return out;
}

std::vector<LoggedRequest> SimKernel::requestLog(const std::string& controllerName) const {
  int host = -1;
  store_.view([&](const Json& s) {
    const Json* c = findController(const_cast<Json&>(s), controllerName);
    if (c != nullptr) host = static_cast<int>(numberOf(*c, "host"));
  });
  // An unknown name leaves host at -1 and gives an empty list.
  return host >= 0 ? requestLog(host) : std::vector<LoggedRequest>{};
}

std::uint64_t SimKernel::requestCount(const std::string& controllerName) const {
  std::uint64_t count = 0;
  store_.view([&](const Json& s) {
    const Json* c = findController(const_cast<Json&>(s), controllerName);
    if (c != nullptr) count = store_.requestLog().requestCount(static_cast<int>(numberOf(*c, "host")));
  });
  return count;
}

void SimKernel::clearRequestLog() {
  // The request log is kept outside the state, so the update returns false and nothing is written.
  store_.update([&](Json&) {
    store_.requestLog().clear();
    return false;
  });
}

void SimKernel::holdClock() {
  // The clock is part of the state, so each clock change returns true to be written for the other
  // processes sharing the scenario.
  store_.update([](Json& s) {
    kvsim::holdClock(s);
    return true;
  });
}

void SimKernel::runClock() {
  store_.update([](Json& s) {
    kvsim::runClock(s);
    return true;
  });
}

void SimKernel::advanceClock(std::int64_t milliseconds) {
  store_.update([&](Json& s) {
    kvsim::advanceClock(s, milliseconds);
    return true;
  });
}

std::int64_t SimKernel::nowMs() const {
  std::int64_t now = 0;
  store_.view([&](const Json& s) { now = simulatedNowMs(s); });
  return now;
}

std::size_t SimKernel::openDescriptors() const {
  // Counts every descriptor open returned and close has not yet removed, SCSI layer files
  // included.
  std::lock_guard guard(mutex_);
  return open_.size();
}

}  // namespace kvsim
