// The performance statistics of one drive port: the instantaneous and
// running-average rows, the response-time histogram, the long-command list
// and the clearing of the statistics.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/controller.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "devices/port.h"
#include "frontend/shell.h"

namespace {

std::string wholeText(std::istream& words) {
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) return s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) return s->str();
  return "";
}

// The list the library fills holds at most this many entries.
constexpr uint32_t kMaxLongCommands = 1000;

}  // namespace

void Port::printPmstatHeader() {
  std::cout << "\n"
            << "                               Queue           Xfer         Resp\n"
            << "Port   Status           Unit   Depth   IOPs    Rate(MB/s)   Time(ms)\n"
            << std::string(69, '-') << '\n';
}

void Port::printLctHeader() {
  std::cout << "\n" << std::string(30, ' ') << "\n" << "Port   Status           Unit   \n" << std::string(30, '-')
            << '\n';
}

void Port::printLctListHeader() {
  std::cout << "\n" << '\n'
            << "                     Resp\n"
            << "Date       Time      Time(ms) --------- CDB / ATA Task File (hex) -----------\n"
            << std::string(78, '-') << "\n";
}

void Port::printHistogramHeader() {
  std::cout << "\n" << '\n' << "Bin     Response Time(ms)      IO Count\n" << std::string(47, '-') << "\n";
}

int Port::showPmstatCommand(std::istream& words) {
  words >> std::ws;
  if (words.eof()) {
    showPmstatType("inst", true);
    return 0;
  }
  if (wholeText(words).find("all") != std::string::npos) {
    for (const char* type : {"inst", "ra", "lct", "histdata"}) showPmstatType(type, true);
    return 0;
  }
  std::string word;
  while (words >> word) {
    if (word == "help" || word == "?") {
      theShell->getHelp()->printPortShow("pmstat");
      return 0;
    }
    if (word == "type=lct") {
      showPmstatType("lct", true);
      continue;
    }
    if (word == "type=inst" || word == "type=ra" || word == "type=raondisk" || word == "type=lctondisk" ||
        word == "type=histdata" || word == "type=histdataondisk")
      showPmstatType(word.substr(word.find('=') + 1), true);
    else
      showPmstatType("inst", true);
    return 0;
  }
  return 0;
}

void Port::showPmstatType(const std::string& type, bool withHeader) {
  if (type == "ra")
    showPmstatAverage(withHeader, 0);
  else if (type == "raondisk")
    showPmstatAverage(withHeader, 1);
  else if (type == "lct")
    showPmstatLongCommands(withHeader, 0);
  else if (type == "lctondisk")
    showPmstatLongCommands(withHeader, 1);
  else if (type == "histdata")
    showPmstatHistogram(withHeader, 0);
  else if (type == "histdataondisk")
    showPmstatHistogram(withHeader, 1);
  else
    showPmstatInstant(withHeader);
}

bool Port::printPmstatRowStart() {
  uint8_t status = 0;
  if (kv_get_drive_status(driveId, &status) != 0) throwLastError();
  const std::string statusText = Controller::driveStatusText(status);
  if ((status & 0x80) == 0) {
    std::cout << Shell::formatColumn(name, 7) << Shell::formatColumn(statusText, 17) << Shell::formatColumn("-", 7);
    return false;
  }
  std::string unitText, unitStatus;
  getUnitId(unitText, unitStatus);
  const bool showUnit = status == 0xFF && unitText.size() > 1 && unitText != "u?";
  std::cout << Shell::formatColumn(name, 7) << Shell::formatColumn(showUnit ? unitStatus : statusText, 17)
            << Shell::formatColumn(unitText, 7);
  return unitText != "-";
}

namespace {

void printStatisticsCells(const PortPerfStats& stats) {
  char rate[32] = {};
  std::snprintf(rate, sizeof rate, "%.3f", static_cast<double>(static_cast<float>(stats.transferRate) / 1024.0f));
  std::cout << Shell::formatColumnUnsigned(stats.queueDepth, 8) << Shell::formatColumnUnsigned(stats.ioRate, 8)
            << Shell::formatColumn(rate, 13) << Shell::formatColumnUnsigned(stats.responseTime, 10) << '\n';
}

void printEmptyStatisticsCells() {
  std::cout << Shell::formatColumn("-", 8) << Shell::formatColumn("-", 8) << Shell::formatColumn("-", 13)
            << Shell::formatColumn("-", 10) << '\n';
}

}  // namespace

void Port::showPmstatInstant(bool withHeader) {
  if (withHeader) printPmstatHeader();
  if (!printPmstatRowStart()) {
    printEmptyStatisticsCells();
    return;
  }
  PortPerfStats stats;
  std::memset(&stats, 0, sizeof stats);
  if (kv_get_port_instant_stats(driveId, &stats) != 0) throwLastError();
  printStatisticsCells(stats);
}

void Port::showPmstatAverage(bool withHeader, int32_t location) {
  if (withHeader) printPmstatHeader();
  if (!printPmstatRowStart()) {
    printEmptyStatisticsCells();
    return;
  }
  PortPerfStats stats;
  std::memset(&stats, 0, sizeof stats);
  if (kv_get_port_running_average(driveId, &stats, location) != 0) throwLastError();
  printStatisticsCells(stats);
}

void Port::showPmstatHistogram(bool withHeader, int32_t location) {
  if (withHeader) {
    printLctHeader();
    printPmstatRowStart();
    printHistogramHeader();
  }
  uint32_t bins[38] = {};
  if (kv_get_port_histogram(driveId, bins, location) != 0) throwLastError();
  // Upper bounds: 1-10 ms by 1, 20-100 by 10, 200-1000 by 100, 2000-10000
  // by 1000, and everything above.
  int bound = 0;
  for (int bin = 1; bin <= 38; ++bin) {
    std::string boundText;
    if (bin == 38) {
      boundText = "10000+";
    } else {
      bound += bound < 10 ? 1 : bound < 100 ? 10 : bound < 1000 ? 100 : 1000;
      boundText = std::to_string(bound);
    }
    std::cout << Shell::formatColumnInt(bin, 8) << Shell::formatColumn(boundText, 23)
              << Shell::formatColumnUnsigned(bins[bin - 1], 13) << '\n';
  }
}

void Port::showPmstatLongCommands(bool withHeader, int32_t location) {
  PerfMonitorInfo info;
  std::memset(&info, 0, sizeof info);
  // The older series has no monitor information: nothing to list.
  if (owner->getPmstatInfo(info) != 0) return;
  uint32_t count = info.longCommandCount;
  if (count == 0) return;
  // The controller cannot hand over more entries than the list holds.
  if (count > kMaxLongCommands) count = kMaxLongCommands;
  std::vector<PortLongCommand> entries(kMaxLongCommands);
  std::memset(entries.data(), 0, entries.size() * sizeof(PortLongCommand));
  if (kv_get_port_long_commands(driveId, entries.data(), location) != 0) throwLastError();
  bool inUnit = false;
  if (withHeader) {
    printLctHeader();
    inUnit = printPmstatRowStart();
    printLctListHeader();
  }
  for (uint32_t i = 0; i < count; ++i) {
    const PortLongCommand& entry = entries[i];
    char date[32] = "0000-00-00 00:00:00";
    if (entry.timeOfDay != 0) {
      const std::time_t when = entry.timeOfDay;
      std::tm local{};
      localtime_r(&when, &local);
      std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    }
    std::cout << Shell::formatColumn(date, 21);
    if (!inUnit) {
      std::cout << Shell::formatColumn("-", 9) << Shell::formatColumn("-", 47) << '\n';
      continue;
    }
    // An end stamp below the start has wrapped past 2^32.
    const uint64_t micros = entry.endTick >= entry.startTick
                                ? static_cast<uint64_t>(entry.endTick) - entry.startTick
                                : static_cast<uint64_t>(entry.endTick) + (uint64_t{1} << 32) - entry.startTick - 1;
    char response[32] = {};
    std::snprintf(response, sizeof response, "%06.3f", static_cast<double>(micros) / 1000.0);
    std::cout << Shell::formatColumn(response, 9);
    char cell[4] = {};
    for (uint8_t byte : entry.command) {
      std::snprintf(cell, sizeof cell, "%02x", byte);
      std::cout << Shell::formatColumn(cell, 3);
    }
    std::cout << '\n';
  }
}

int Port::clearPmstatCommand(std::istream& words) {
  words >> std::ws;
  if (words.eof()) {
    clearPerformanceStats("ra");
    return 0;
  }
  std::string word;
  while (words >> word) {
    if (word == "help" || word == "?")
      theShell->getHelp()->printPortSet("pmstat");
    else if (word == "type=ra")
      clearPerformanceStats("ra");
    else if (word == "type=lct")
      clearPerformanceStats("lct");
    else
      throw KV_Exception(87);
  }
  return 0;
}

void Port::clearPerformanceStats(const std::string& type) {
  std::cout << "Clearing Port Performance Monitor " << (type == "lct" ? "long command times " : "running average ")
            << "statistics on " << path << " .... " << std::flush;
  if (kv_clear_port_stats(driveId, type == "lct" ? 1 : 0, 0) != 0) {
    std::cout << "Failed.";
    throwLastError();
  }
  std::cout << "Done." << '\n' << std::flush;
}
