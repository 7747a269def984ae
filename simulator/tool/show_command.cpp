/*
 * Renders a scenario's simulated state as text for `kvsim show`. showCommand checks its arguments,
 * opens the scenario store, and passes the viewed state, the store's request log and the state's
 * own simulated now to printState. printState first settles each controller's clock-driven work in
 * a copy. It then prints the clock, the machine, the drivers, each controller with its units,
 * devices, driver lock and logged requests, and finally the nodes and faults. Nothing is written
 * back to the scenario; a usage error returns 2 and a ScenarioError returns 1.
 */
#include "show_command.h"

#include <cstdio>
#include <iostream>

#include "param_value.h"
#include "request_log.h"
#include "scenario.h"
#include "scenario_error.h"
#include "sim_clock.h"
#include "sim_controller.h"
#include "sim_devices.h"
#include "sim_enclosure.h"
#include "sim_kernel.h"

namespace kvsim {
namespace {

// Strings come out quoted, a null reads as none, and any other value as its compact JSON, so a
// missing model prints none and a numeric serial prints unquoted.
std::string text(const Json& v) {
  if (v.is_string()) return "\"" + v.get<std::string>() + "\"";
  if (v.is_null()) return "none";
  return v.dump();
}

std::string hex(std::uint64_t v, int width) {
  char buffer[24];
  // Upper-case digits, zero-padded to at least width after 0x: hex(0x1E, 2) gives 0x1E, hex(6, 4)
  // gives 0x0006, and a value wider than width prints all its digits.
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", width, static_cast<unsigned long long>(v));
  return buffer;
}

std::string describeRequest(const LoggedRequest& r) {
  // For example, "#4 pid 1200 0x108 opcode 0x1E: ok"; the request number always shows at least
  // three hex digits.
  std::string line = "#" + std::to_string(r.seq) + " pid " + std::to_string(r.pid) + " " + hex(r.request, 3);
  // Only requests 0x108, 0x1F and 0x1C print an opcode; all other requests leave it off.
  if (r.request == 0x108 || r.request == 0x1F || r.request == 0x1C) line += " opcode " + hex(r.opcode(), 2);
  // A negative table() means the request names no parameter table, so neither table nor param is
  // printed.
  if (r.table() >= 0) line += " table " + hex(static_cast<std::uint64_t>(r.table()), 4) + " param " +
                              std::to_string(r.param());
  return line + ": " + r.outcome;
}

}  // namespace

void printState(const Json& state, const RequestLog& log, std::int64_t nowMs, std::ostream& out) {
  // uname is read from the original state; only the controllers of the copy are settled below.
  Json u = state.value("uname", Json::object());
  // What the controllers would say now; a show changes nothing, and the next
  // request settles the state itself in the same way (events dated when the
  // work ended, not when someone looked).
  Json s = state;
  // Settled with the same context the devices are described with further down, so the device lines
  // agree with the settled controllers.
  for (Json& c : s.at("controllers"))
    settleClockWork(c, SimContext{0, nowMs, u.value("machine", std::string(kDefaultMachine))});
  out << "clock: " << describeClock(s) << "\n";
  out << "machine: " << u.value("machine", std::string(kDefaultMachine)) << ", release "
      << u.value("release", std::string(kDefaultRelease)) << "\n";
  out << "drivers:\n";
  for (const Json& d : s.at("drivers")) {
    std::string name = d.value("name", "");
    out << "  " << name << ": major " << d.value("major", Json(0)).dump() << ", hosts listed "
        << (d.value("hosts", std::string("proc")) == "sysfs" ? "in /sys/class/scsi_host" : "in /proc/scsi/" + name)
        << "\n";
  }
  out << "controllers:\n";
  for (const Json& c : s.at("controllers")) {
    // knownDriver supplies the node prefix for the driver name (? when the name is not known),
    // while findDriver checks the state's own drivers list, so a controller can show a node and
    // still be marked not loaded.
    const DriverName* driver = knownDriver(c.value("driver", ""));
    const bool isLoaded = findDriver(s, c.value("driver", "")) != nullptr;
    out << "  host " << c.value("host", Json(0)).dump() << ": " << c.value("name", "") << ", " << c.value("driver", "")
        << " node /dev/" << (driver ? driver->nodePrefix : "?") << c.value("node", Json(0)).dump() << ", family "
        << controllerFamily(c);
    if (c.contains("architecture")) out << " (architecture " << c["architecture"].dump() << ")";
    if (!isLoaded) out << ", driver not loaded";
    out << "\n";
    Json firmware = c.value("firmware", Json::object());
    out << "    model " << text(c.value("model", Json())) << ", serial " << text(c.value("serial", Json())) << "\n";
    out << "    firmware running " << text(firmware.value("running", Json())) << ", pending "
        << text(firmware.value("pending", Json())) << "\n";
    out << "    units: " << c.value("units", Json::array()).size() << "\n";
    // Each unit with its type, status and member drives (255: a slot without a drive).
    for (const Json& u : c.value("units", Json::array())) {
      out << "      unit " << u.value("number", Json(0)).dump() << ": type " << u.value("type", Json(0)).dump()
          << ", status " << u.value("status", Json(255)).dump() << ", drives";
      // A unit with subunits lists the drives of each subunit in turn; otherwise the unit itself
      // is the only list. For example, subunits with drives [0,1] and [2,3] print " 0 1 2 3".
      const Json lists = u.contains("subunits") ? u["subunits"] : Json::array({u});
      for (const Json& part : lists)
        for (const Json& port : part.value("drives", Json::array())) out << " " << port.dump();
      out << "\n";
    }
    // The drives, phys, battery and enclosures with the values they answer now.
    std::vector<std::string> devices;
    // This u is the uname object again, because the unit loop's u went out of scope with that
    // loop.
    const SimContext context{0, nowMs, u.value("machine", std::string(kDefaultMachine))};
    describeDevices(c, context, devices);
    describeEnclosures(c, context, devices);
    // Both describe calls append to devices, and the heading appears only if either one added a
    // line.
    if (!devices.empty()) out << "    devices:\n";
    for (const std::string& line : devices) out << "      " << line << "\n";
    Json lock = c.value("driverLock", Json());
    // A lock is held only while nowMs is before expiresAtMs. With an expiry of 5000 and now at
    // 3500, it prints 1500 ms more. A lock object with no expiry counts as 0 and shows as timed
    // out.
    if (lock.is_object() && nowMs < lock.value("expiresAtMs", std::int64_t{0}))
      out << "    driver lock: held by pid " << lock.value("pid", 0) << " for "
          << lock.value("expiresAtMs", std::int64_t{0}) - nowMs << " ms more\n";
    else if (lock.is_object())
      out << "    driver lock: free (pid " << lock.value("pid", 0) << "'s lock timed out)\n";
    else
      out << "    driver lock: free\n";
    std::uint64_t host = 0;
    // The host number keys the request log, so the count and the lines printed are those for this
    // controller's host.
    readNumber(c.value("host", Json(0)), host);
    out << "    requests: " << log.requestCount(static_cast<int>(host)) << "\n";
    for (const LoggedRequest& r : log.requests(static_cast<int>(host))) out << "      " << describeRequest(r) << "\n";
  }
  out << "nodes:";
  const Json nodes = s.value("nodes", Json::array());
  if (nodes.empty()) out << " none";
  out << "\n";
  for (const Json& n : nodes) {
    out << "  " << n.value("path", "");
    // A node without a type counts as a char device; any other type prints as file.
    if (n.value("type", std::string("char")) == "char") {
      char mode[8];
      std::uint64_t m = 0600;
      readNumber(n.value("mode", Json(0600)), m);
      // The mode defaults to 0600 and prints as four octal digits, so a mode stored as decimal 420
      // prints 0644.
      std::snprintf(mode, sizeof mode, "%04llo", static_cast<unsigned long long>(m));
      out << " char " << n.value("major", Json(0)).dump() << ":" << n.value("minor", Json(0)).dump() << " mode "
          << mode;
    } else {
      out << " file";
    }
    out << "\n";
  }
  const Json faults = s.value("faults", Json::array());
  out << "faults: " << faults.size() << "\n";
  for (const Json& f : faults) out << "  " << f.dump() << "\n";
}

int showCommand(const std::vector<std::string>& args) {
  // Only the exact form --scenario FILE is accepted; anything else is a usage error with status 2.
  if (args.size() != 2 || args[0] != "--scenario") {
    std::cerr << "usage: kvsim show --scenario FILE\n";
    return 2;
  }
  try {
    ScenarioStore store(args[1], true);
    std::cout << "scenario: " << args[1];
    if (store.isSample()) std::cout << " (a sample: programs keep its state to themselves)";
    std::cout << "\n";
    // now is taken from the same state that is printed, so the clock line, the settling and the
    // lock times all agree.
    store.view([&](const Json& s) { printState(s, store.requestLog(), simulatedNowMs(s), std::cout); });
    return 0;
  } catch (const ScenarioError& e) {
    std::cerr << "kvsim show: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kvsim
