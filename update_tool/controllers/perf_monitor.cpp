// The controller's side of the performance monitor: switching it on and
// off, its state and information, and the all-ports statistics tables whose
// rows the ports print.
#include <cstring>
#include <iostream>
#include <string>

#include "controllers/controller.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "devices/port.h"

// Families up to Tolva are refused with code 24. showPmstatInfo then prints the state and
// configuration, and its -1 stops the command before any table is printed. Only the word "ra"
// selects running averages; any other word, including an empty one, gives instantaneous
// statistics.
void Controller::pmstatCommand(const std::string& type) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  if (showPmstatInfo() == -1) {
    std::cout << "Performance Monitor not supported." << '\n';
    return;
  }
  if (type == "ra")
    showAverageStats();
  else
    showInstantStats();
}

int Controller::showPmstatInfo() {
  // The label is printed before the state is read, so a failure message finishes the same output
  // line.
  std::cout << "Performance Monitor: ";
  uint8_t state = 0;
  if (kv_get_perf_monitor_state(objectId, &state) != 0) {
    std::cout << "...API pmstat enable state interface failed." << '\n';
    return -1;
  }
  std::cout << (state != 0 ? "on" : "off") << '\n';
  PerfMonitorInfo info;
  std::memset(&info, 0, sizeof info);
  if (kv_get_perf_monitor_info(objectId, &info) != 0) {
    std::cout << "API pmstat config interface failed." << '\n';
    return -1;
  }
  // The version is a byte, so it is cast to unsigned to print as a number rather than as a
  // character.
  std::cout << "Version: " << static_cast<unsigned>(info.version) << '\n';
  // The capability line appears only when the value is nonzero.
  if (info.capabilities != 0) std::cout << "Capability: " << info.capabilities << '\n';
  std::cout << "Max Commands to save: " << info.sampleCount << '\n';
  std::cout << "Max extended to save: " << info.longCommandCount << '\n';
  return 0;
}

int Controller::getPmstatInfo(PerfMonitorInfo& info) {
  // Older families get -1 with info left untouched. A library failure throws instead of returning.
  if (family <= KV_FAMILY_TOLVA) return -1;
  if (kv_get_perf_monitor_info(objectId, &info) != 0) throwLastError();
  return 0;
}

void Controller::printDriveStatHeader() {
  std::cout << "\n"
            << "                               Queue           Xfer         Resp\n"
            << "Port   Status           Unit   Depth   IOPs    Rate(MB/s)   Time(ms)\n"
            << std::string(72, '-') << '\n';
}

void Controller::showInstantStats() {
  std::cout << "Requested data: Instantaneous Drive Statistics" << '\n';
  printDriveStatHeader();
  // Ports are looked up by the keys "p0" up to one less than the port count, which puts the rows
  // in numeric order. A port whose number is at or above the count gets no row; for example, with
  // ports p0 and p2 the loop checks p0 and p1 and prints only p0.
  const std::size_t count = ports.size();
  for (std::size_t p = 0; p < count; ++p) {
    const auto it = ports.find("p" + std::to_string(p));
    if (it != ports.end()) it->second->showPmstatInstant(false);
  }
}

void Controller::showAverageStats() {
  std::cout << "Requested data: Running Average Drive Statistics" << '\n';
  printDriveStatHeader();
  const std::size_t count = ports.size();
  for (std::size_t p = 0; p < count; ++p) {
    const auto it = ports.find("p" + std::to_string(p));
    if (it != ports.end()) it->second->showPmstatAverage(false, 0);
  }
}

void Controller::setPmstat(std::istream&, const std::string& value) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  // Any value other than exactly "on" or "off" throws code 14 before anything is printed or sent.
  if (value != "on" && value != "off") throw KV_Exception(14);
  std::cout << "Setting Performance Monitoring on /" << name << " to " << "[" << value << "]";
  const int result = value == "on" ? kv_enable_perf_monitor(objectId) : kv_disable_perf_monitor(objectId);
  // A failed enable or disable prints "... Failed." but does not throw.
  std::cout << (result == 0 ? "... Done." : "... Failed.") << '\n';
}
