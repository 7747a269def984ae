// What a controller prints about itself without changing anything: the
// summary (unit, drive and battery tables), the show command with its
// attribute words, and the info command's views.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "devices/port.h"
#include "frontend/shell.h"

namespace {

bool atEnd(std::istream& words) {
  // Skipping whitespace first makes trailing blanks count as the end; otherwise the stream is left
  // at the next word.
  words >> std::ws;
  return words.eof();
}

// The whole text a word stream holds, words already read included.
std::string wholeText(std::istream& words) {
  // Only string streams keep their text. Any other istream yields an empty string, and then the
  // "all", "pause", "lines=" and "type=" searches in showCommand find nothing.
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) return s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) return s->str();
  return "";
}

// With no shell at all, the new table style is used.
bool newStyle() { return theShell == nullptr || theShell->isNewOutputStyle(); }

std::string capacityText(uint64_t blocks) {
  char text[32] = {};
  // formatCapacity is given the buffer's size, so the text stays within the 32 characters.
  Shell::formatCapacity(blocks, text, sizeof text);
  return text;
}

}  // namespace

void Controller::showSummary() {
  showUnitTable();
  showDriveTable();
  // The battery summary follows only when this controller has a battery object.
  if (bbu) bbu->showSummary();
}

void Controller::showUnitTable() {
  std::cout << "\n"
            << "Unit  UnitType  Status         %RCmpl  %V/I/M  Stripe  Size(GB)  Cache  AVrfy\n"
            << std::string(78, '-') << '\n';
  // Counts the units printed so far, so the walk can stop early instead of trying every number up
  // to 255.
  std::size_t printed = 0;
  // Unit numbers are one byte; the walk stops once every unit is printed.
  for (int n = 0; printed < units.size() && n < 256; ++n) {
    // Units are looked up as "u0", "u1" and so on, so rows come in numeric order, not the map's
    // text order where "u10" sorts before "u2".
    const auto it = units.find("u" + std::to_string(n));
    if (it == units.end()) continue;
    it->second->printSummaryLine();
    ++printed;
  }
}

void Controller::showDriveTable() {
  std::cout << "\n";
  // The header depends on the family: YELVA gets virtual port, phy and enclosure-slot columns
  // under a 78-dash rule, and the others get blocks and serial under a 63-dash rule.
  if (family == KV_FAMILY_YELVA)
    std::cout << "VPort Status         Unit Size      Type  Phy Encl-Slot    Model\n" << std::string(78, '-');
  else
    std::cout << "Port   Status           Unit   Size        Blocks        Serial\n" << std::string(63, '-');
  std::cout << '\n';
  int32_t count = 0;
  // A failed count query gives an empty table rather than an error.
  if (kv_get_port_count(objectId, &count) != 0) count = 0;
  for (int32_t p = 0; p < count; ++p) {
    // Ports are visited by number up to the library's count; a number with no port object in the
    // map is skipped without a line.
    const auto it = ports.find("p" + std::to_string(p));
    if (it != ports.end()) it->second->printTableRow(false);
  }
}

void Controller::showSummaryPaged(int lines) {
  showUnitTable();
  showDriveTablePaged(lines);
  if (bbu) bbu->showSummary();
}

void Controller::showDriveTablePaged(int lines) {
  std::cout << "\n";
  // Same table as showDriveTable, except that the YELVA header reads "Port" and a prompt is shown
  // every given number of rows.
  if (family == KV_FAMILY_YELVA)
    std::cout << "Port Status         Unit Size      Type  Phy  Encl-Slot    Model\n" << std::string(78, '-');
  else
    std::cout << "Port   Status           Unit   Size        Blocks        Serial\n" << std::string(63, '-');
  std::cout << '\n';
  int32_t count = 0;
  if (kv_get_port_count(objectId, &count) != 0) count = 0;
  int shown = 0;
  for (int32_t p = 0; p < count; ++p) {
    const auto it = ports.find("p" + std::to_string(p));
    if (it == ports.end()) continue;
    it->second->printTableRow(false);
    ++shown;
    // With lines=12 the prompt follows rows 12, 24 and so on. A value of zero or below never
    // pauses, and neither does the last row when the count divides evenly into the table.
    if (lines > 0 && shown % lines == 0) {
      std::cout << "\n<CR> to continue, q to quit..." << '\n' << std::flush;
      char buffer[255] = {};
      std::cin.getline(buffer, sizeof buffer);
      // Clearing the fail state after an answer longer than the buffer lets later reads work. At
      // end of input the stream stays failed, the empty answer continues, and the rest of the rows
      // print without stopping.
      if (std::cin.fail() && !std::cin.eof()) std::cin.clear();
      std::string answer = buffer;
      // The answer goes through lowerCaseWord before the comparison; anything other than "quit",
      // "exit" or "q", an empty line included, continues the listing.
      Shell::lowerCaseWord(answer);
      if (answer == "quit" || answer == "exit" || answer == "q") return;
    }
  }
}

void Controller::unitSummaryText() {
  std::size_t notOptimal = 0;
  for (const auto& [unitName, unit] : units) {
    const std::string status = unit->getStatusText();
    // Only OK, VERIFYING and VERIFY-PAUSED count as optimal. For example, three units with one
    // DEGRADED print Optimal 2 and Not Optimal 1.
    if (status != "OK" && status != "VERIFYING" && status != "VERIFY-PAUSED") ++notOptimal;
  }
  std::cout << "/" << name << " " << "Total Optimal Units = " << units.size() - notOptimal << '\n';
  std::cout << "/" << name << " " << "Not Optimal Units = " << notOptimal << " " << '\n';
}

int Controller::showCommand(std::istream& words) {
  // A bare show prints the summary tables.
  if (atEnd(words)) {
    showSummary();
    return 0;
  }
  const std::string text = wholeText(words);
  // The "all" test is a substring search over the whole text, including words already read. A text
  // holding "allunitstatus" skips this branch, and the word loop below handles it as a single
  // attribute.
  if (text.find("all") != std::string::npos && text.find("allunitstatus") == std::string::npos) {
    // The list grows by family. Above 7 it adds the limit counters, 4 to 7 the plain counts, and
    // below 4 no counts. For family 4 the list goes on with numports, numdrives, numunits,
    // allunitstatus, exportjbod, spinup, stagger, ondegrade, unitstatus, drivestatus and
    // bbustatus.
    std::vector<std::string> list = {"driver", "model", "memory", "firmware", "bios",
                                     "monitor", "serial", "pcb", "pchip", "achip"};
    if (family > 7)
      list.insert(list.end(), {"ctlrphys", "connectioncnt", "drvcnt", "unitcnt", "activedrvcnt", "activeunitcnt",
                               "maxdrivesperunit"});
    else if (family >= 4)
      list.insert(list.end(), {"numports", "numdrives", "numunits"});
    list.push_back("allunitstatus");
    if (family > 3) {
      if (family > 7)
        list.insert(list.end(), {"spinup", "stagger"});
      else
        list.insert(list.end(), {"exportjbod", "spinup", "stagger"});
    }
    if (family == 4) list.push_back("ondegrade");
    if (family > 5) list.insert(list.end(), {"autocarve", "carvesize", "autorebuild", "ctlbus"});
    list.insert(list.end(), {"unitstatus", "drivestatus"});
    if (family > 3) list.push_back("bbustatus");
    // Each word goes through showAttribute, so a getter that throws ends the listing at that word.
    for (const std::string& word : list) showAttribute(word);
    return 0;
  }
  // Paged output uses 12 rows per page unless a lines= word says otherwise.
  int lines = 12;
  std::string word;
  while (words >> word) {
    if (word == "pause" || word == "p") {
      std::string next;
      words >> next;
      // The word after pause is always consumed. Only one holding "lines=" changes the count, for
      // example "lines=20" gives 20, and atoi on text without digits gives 0, which turns pausing
      // off.
      if (next.find("lines=") != std::string::npos) lines = std::atoi(next.substr(next.find('=') + 1).c_str());
      showSummaryPaged(lines);
    } else if (word == "drivestatus" && text.find("pause") != std::string::npos) {
      std::string next;
      words >> next;
      if (text.find("lines=") != std::string::npos) {
        std::string more;
        words >> more;
        if (more.find("lines=") != std::string::npos) lines = std::atoi(more.substr(more.find('=') + 1).c_str());
      }
      showDriveTablePaged(lines);
    } else if (word == "pmstat") {
      std::string type = "none";
      std::string next;
      words >> next;
      // The next word is consumed either way, but the type comes from it only when "type=" occurs
      // in the text. For example, "pmstat type=ra" gives "ra", while a text without "type=" keeps
      // "none".
      if (text.find("type=") != std::string::npos) type = next.substr(next.find('=') + 1);
      if (type != "inst" && type != "ra" && type != "none") {
        std::cout << "Invalid type or incorrect type syntax!" << '\n';
        // An invalid type prints a message and goes on with the following words instead of
        // throwing.
        continue;
      }
      std::cout << "/" << name << " Performance Monitor Configurations..." << '\n';
      pmstatCommand(type);
    } else if (word == "alarms") {
      std::string next;
      words >> next;
      // "alarms reverse" lists newest first. Any other following word is consumed, the alarms are
      // shown oldest first, and that word is then handled as an attribute of its own.
      showAttribute(next == "reverse" ? "alarmsR" : "alarms");
      if (!next.empty() && next != "reverse") showAttribute(next);
    } else {
      showAttribute(word);
    }
  }
  return 0;
}

void Controller::showAttribute(const std::string& word) {
  // Each word prints one line or one table, and an unknown word throws 56. Where a word appears
  // twice, order decides: "numports" takes the plain port count for every family except YELVA,
  // which falls through to the connections line further down.
  const std::string path = "/" + name;
  if (word == "driver") {
    std::cout << path << " Driver Version = " << getDriverVersion() << '\n';
  } else if (word == "model") {
    std::cout << path << " Model = " << getModel() << '\n';
  } else if (word == "memory") {
    std::cout << path << " Available Memory = " << memorySizeText() << '\n';
  } else if (word == "autocarve") {
    std::cout << path << " Auto-Carving Policy = " << getAutoCarve("showmessage") << '\n';
  } else if (word == "firmware") {
    std::cout << path << " Firmware Version = " << getFirmwareVersion() << '\n';
  } else if (word == "bios") {
    std::cout << path << " Bios Version = " << getBiosVersion() << '\n';
  } else if (word == "monitor") {
    std::cout << path << " Boot Loader Version = " << getMonitorVersion() << '\n';
  } else if (word == "serial") {
    std::cout << path << " Serial Number = " << getSerialNumber() << '\n';
  } else if (word == "pcb") {
    std::cout << path << " PCB Version = " << getPcbVersion() << '\n';
  } else if (word == "pchip") {
    std::cout << path << " PCHIP Version = " << getPchipVersion() << '\n';
  } else if (word == "achip") {
    std::cout << path << " ACHIP Version = " << getAchipVersion() << '\n';
  } else if (word == "numports" && family != KV_FAMILY_YELVA) {
    std::cout << path << " Number of Ports = " << getNumPorts() << '\n';
  } else if (word == "numunits") {
    const int count = getNumUnits();
    std::cout << path << " Number of Units = " << count << '\n';
  } else if (word == "numdrives") {
    const int count = getNumDrives();
    std::cout << path << " Number of Drives = " << count << '\n';
  } else if (word == "unitstatus") {
    // The new style prints from the unit objects, while the old style asks the library directly
    // through printUnitInfo.
    if (newStyle())
      showUnitTable();
    else
      printUnitInfo(objectId);
  } else if (word == "drivestatus") {
    if (newStyle())
      showDriveTable();
    else
      printPortInfo(objectId);
  } else if (word == "iostat") {
    showIoStat();
  } else if (word == "allunitstatus") {
    unitSummaryText();
  } else if (word == "bbustatus") {
    if (bbu) bbu->showSummary();
  } else if (word == "exportjbod") {
    std::cout << path << " JBOD Export Policy = " << getExportJbod() << '\n';
  } else if (word == "spinup") {
    std::cout << path << " Disk Spinup Policy = " << getSpinup() << '\n';
  } else if (word == "stagger") {
    std::cout << path << " Spinup Stagger Time Policy (sec) = " << getStagger() << '\n';
  } else if (word == "ondegrade") {
    std::cout << path << " Cache on Degrade Policy = " << getOnDegrade() << '\n';
  } else if (word == "?" || word == "help") {
    theShell->getHelp()->printController("show");
  } else if (word == "carvesize") {
    const auto value = getCarveSize("showmessage");
    std::cout << path << " Auto-Carving Size = " << value << '\n';
  } else if (word == "autorebuild") {
    const auto value = getAutoRebuild("showmessage");
    std::cout << path << " Auto-Rebuild Policy = " << value << '\n';
  } else if (word == "ctlbus") {
    getControllerBus();
  } else if (word == "alarms" || word == "alarmsR") {
    // The table header is printed here, before the rows of either order.
    std::cout << "\n" << "Ctl  Date                        Severity  Alarm Message\n" << std::string(78, '-') << '\n';
    if (word == "alarms")
      showAlarms();
    else
      showAlarmsReverse();
  } else if (word == "diag") {
    showDiag();
  } else if (word == "rebuild") {
    showRebuildSchedule();
  } else if (word == "verify") {
    showVerifySchedule();
  } else if (word == "selftest") {
    showSelftestSchedule();
  } else if (word == "ignorefuawrite") {
    const auto value = getIgnoreFuaWrite();
    std::cout << path << " Ignore FUA on Write Policy = " << value << '\n';
  } else if (word == "forcedrivecacheon") {
    const auto value = getForceDriveCacheOn();
    std::cout << path << " Force Drive Cache On       = " << value << '\n';
  } else if (word == "avmode") {
    const auto value = getAvMode();
    std::cout << path << " AV Mode Policy = " << value << '\n';
  } else if (word == "lbareorder") {
    const auto value = getLbaReorder();
    std::cout << path << " LBA Reordering state = " << value << '\n';
  } else if (word == "numports" || word == "connectioncnt") {
    // Family 8 counts drive connections against its limit.
    const int count = getNumPorts();
    const int limit = getMaxConnections();
    std::cout << path << " Connections = " << count << " of " << limit << '\n';
  } else if (word == "activedrvcnt") {
    const int count = getNumActiveDrives();
    const int limit = getMaxDrives();
    std::cout << path << " Active Drives = " << count << " of " << limit << '\n';
  } else if (word == "drvcnt") {
    const int count = getNumDrives();
    const int limit = getMaxDrives();
    std::cout << path << " Drives = " << count << " of " << limit << '\n';
  } else if (word == "unitcnt") {
    const int count = getNumUnits();
    const int limit = getMaxUnits();
    std::cout << path << " Units = " << count << " of " << limit << '\n';
  } else if (word == "activeunitcnt") {
    const int count = getNumActiveUnits();
    const int limit = getMaxActiveUnits();
    std::cout << path << " Active Units = " << count << " of " << limit << '\n';
  } else if (word == "maxdrivesperunit") {
    const auto value = getMaxDrivesPerUnit();
    std::cout << path << " Max Drives Per Unit = " << value << '\n';
  } else if (word == "ctlrphys") {
    const auto value = getNumPhys();
    std::cout << path << " Controller Phys = " << value << '\n';
  } else if (word == "phy") {
    // Phy listing exists only for YELVA; other families get code 136.
    if (family != KV_FAMILY_YELVA) throw KV_Exception(136);
    showPhys();
  } else if (word == "sata_encl_lim") {
    const auto value = getSataEnclosureLinkLimit();
    std::cout << path << " SATA Drive Link Speed Control/Limit in Enclosures = " << value << '\n';
  } else if (word == "sas_encl_lim") {
    const auto value = getSasEnclosureLinkLimit();
    std::cout << path << " SAS Drive Link Speed Control/Limit in Enclosures = " << value << '\n';
  } else {
    throw KV_Exception(56);
  }
}

void Controller::showPort(const std::string& portName, std::istream& words) {
  const auto it = ports.find(portName);
  // With no further words, the old style prints library-read details by port name even when no
  // port object exists. The new style needs the object (code 9) and prints its row with true,
  // where the tables pass false.
  if (atEnd(words)) {
    if (!newStyle()) {
      showPortDetails(portName);
      return;
    }
    if (it == ports.end()) throw KV_Exception(9);
    it->second->printTableRow(true);
    return;
  }
  if (it == ports.end()) throw KV_Exception(9);
  Port* port = it->second.get();
  std::string word;
  // Each word shows one drive field. An unknown word is code 12, raised after the fields of
  // earlier words have already printed.
  while (words >> word) {
    if (word == "status")
      port->showStatus();
    else if (word == "model")
      port->showModel();
    else if (word == "serial")
      port->showSerial();
    else if (word == "capacity")
      port->showCapacity();
    else if (word == "firmware")
      port->showFirmware();
    else if (word == "smart")
      port->showSmartData();
    else
      throw KV_Exception(12);
  }
}

void Controller::info(std::istream& words) {
  if (atEnd(words)) {
    if (newStyle())
      showSummary();
    else
      printInfo(objectId);
    return;
  }
  std::string word;
  words >> word;
  // A "u" followed by a digit hands the rest of the stream to that unit's own show.
  if (word.size() > 1 && word[0] == 'u' && std::isdigit(static_cast<unsigned char>(word[1]))) {
    findUnit(word)->show(words);
    return;
  }
  if (word.size() > 1 && word[0] == 'p' && std::isdigit(static_cast<unsigned char>(word[1]))) {
    // A "p" followed by a digit must hold only digits and "p" after it, so "p12" passes and "p1x"
    // is code 9.
    if (word.find_first_not_of("p0123456789") != std::string::npos) throw KV_Exception(9);
    showPort(word, words);
    return;
  }
  if (word == "diag") {
    showDiag();
    return;
  }
  // Any other word must be the last one; for example, "model serial" is code 12 before anything
  // prints.
  if (!atEnd(words)) throw KV_Exception(12);
  showAttribute(word);
}

std::string Controller::getExportJbod() {
  // TOLVA reports "Not Supported" without calling the library; getSpinup and getStagger below do
  // the same.
  if (family == KV_FAMILY_TOLVA) return "Not Supported";
  uint8_t value = 0;
  if (kv_get_export_jbod_policy(objectId, &value) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  // Any nonzero byte reads as "on".
  return value != 0 ? "on" : "off";
}

std::string Controller::getSpinup() {
  if (family == KV_FAMILY_TOLVA) return "Not Supported";
  int32_t value = 0;
  if (kv_get_spinups_allowed(objectId, &value) != 0) throwLastError();
  // A count of 255 reads as "Disabled", and any other count prints as a number.
  return value == 255 ? "Disabled" : std::to_string(value);
}

std::string Controller::getStagger() {
  if (family == KV_FAMILY_TOLVA) return "Not Supported";
  int32_t seconds = 0;
  if (kv_get_stagger_time(objectId, &seconds) != 0) throwLastError();
  int32_t spinups = 0;
  // "N/A" appears only when the spinup count reads 255 and the stagger is 0. If the spinup query
  // fails, the seconds are printed.
  if (kv_get_spinups_allowed(objectId, &spinups) == 0 && spinups == 255 && seconds == 0) return "N/A";
  return std::to_string(seconds);
}

std::string Controller::getOnDegrade() {
  // Only the first newer generation keeps this policy.
  if (family != KV_FAMILY_NESSA) return "Not Supported";
  uint8_t value = 0;
  if (kv_get_disable_cache_on_degrade(objectId, &value) != 0) throwLastError();
  return value != 0 ? "Cache Off" : "Follow Unit Policy";
}

void Controller::diagHeader() {
  char stamp[64] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp is local hour:minute.second, then day, abbreviated month and four-digit year;
  // localtime_r fills a local struct rather than shared storage.
  std::strftime(stamp, sizeof stamp, "%H:%M.%S %d-%b-%Y", &local);
  const std::string host = theShell != nullptr ? theShell->getHostName(true) : "localhost";
  std::cout << "### CLI Version:      " << "x86 (32 bit)" << '\n'
            << "### Time Stamp:       " << stamp << '\n'
            << "### Host Name:        " << host << '\n'
            << "### OS Version:       " << Shell::getOsName() << '\n'
            << "### Driver Version:   " << getDriverVersion() << '\n'
            << "### Controller ID:    " << number << '\n'
            << "### Model:            " << getModel() << '\n'
            << "### Firmware:         " << getFirmwareVersion() << '\n'
            << "### BIOS:             " << getBiosVersion() << '\n'
            << "### Serial #:         " << getSerialNumber() << '\n'
            << "### Available Memory: " << memorySizeText() << '\n';
}

void Controller::diagnostics() {
  std::vector<uint8_t> buffer(32768, 0);
  // The buffer is zero-filled first, so the text ends at the first zero byte after whatever the
  // log call writes.
  if (theActionLog->getErrorLogController(objectId, buffer.data()) != 0) throwLastError();
  std::string log(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  // Only the log itself is shown: the zero bytes after it print nothing.
  log.resize(strnlen(log.c_str(), log.size()));
  // Each "\r\n" becomes "\n" by erasing the '\r'. The search resumes at the same position, which
  // now holds the '\n', so no pair is skipped.
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at)) log.erase(at, 1);
  const std::string host = theShell != nullptr ? theShell->getHostName(true) : "localhost";
  std::cout << '\n';
  diagHeader();
  std::cout << '\n'
            << std::string(74, '=') << "\n"
            << "Diagnostic Information on Controller //" << host << "/" << name << " ..." << '\n'
            << std::string(74, '-') << "\n"
            << '\n'
            << log << '\n';
  // The battery status word is read only for families above TOLVA with a battery whose online text
  // is "On". It prints in hex, and the stream returns to decimal afterwards.
  if (family > KV_FAMILY_TOLVA && bbu && bbu->getOnlineStateText() == "On") {
    uint32_t word = 0;
    if (kv_get_bbu_status_word(objectId, &word) != 0) throwLastError();
    std::cout << "BBU status word : 0x" << std::hex << word << std::dec << '\n';
  }
}

void Controller::showPortDetails(const std::string& portName) {
  // The number is read from after the first character, so "p7" gives 7 and a name with no digits
  // gives 0.
  const long port = std::strtol(portName.c_str() + 1, nullptr, 10);
  int32_t count = 0;
  if (kv_get_port_count(objectId, &count) != 0) throwLastError();
  // Port numbers are one byte in a drive id.
  if (port < 0 || port >= count || port > 255) throw KV_Exception(9);
  ObjectId drive;
  if (kv_make_drive_id(static_cast<uint8_t>(number), static_cast<uint8_t>(port), &drive) != 0) throwLastError();
  uint8_t status = 0;
  if (kv_get_drive_status(drive, &status) != 0) throwLastError();
  // A status of 0 is refused with code 20 before any other drive field is read.
  if (status == 0) throw KV_Exception(20);
  char model[129] = "N/A", serial[129] = "N/A", firmware[129] = "N/A";
  if (kv_get_drive_model(drive, model) != 0) throwLastError();
  if (kv_get_drive_serial(drive, serial) != 0) throwLastError();
  if (kv_get_drive_firmware_version(drive, firmware) != 0) throwLastError();
  ObjectId unitId;
  // Every byte of the id is set to 0xFF, so an id that the call leaves unwritten holds all ones.
  std::memset(&unitId, 0xFF, sizeof unitId);
  if (kv_get_drive_unit(drive, &unitId) != 0) throwLastError();
  uint64_t blocks = 0;
  if (kv_get_drive_capacity(drive, &blocks) != 0) throwLastError();
  std::cout << "Controller " << number << ", Port " << port << "\n"
            << "----------------------" << "\n"
            << "Status:    " << driveStatusText(status) << "\n"
            << "Model:     " << model << '\n'
            << "Size:      " << capacityText(blocks) << " (" << blocks << " blocks)" << '\n'
            << "Serial #:  " << serial << '\n'
            << "FW:        " << firmware << '\n';
  uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
  if (kv_get_unit_address(unitId, &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
  // A unit byte of 255 in the address prints as no unit.
  if (unit == 255)
    std::cout << "Unit:      NO UNIT" << '\n';
  else
    std::cout << "Unit:      " << static_cast<int>(unit) << '\n';
}

void Controller::printIoStatHeader() {
  std::cout << "\n" << "Object  Status           Unit   P-IO\n" << std::string(36, '-') << "\n";
}

void Controller::showIoStat() {
  // Families 4 and below have no I/O counters and get code 24 before any query.
  if (family <= 4) throw KV_Exception(24);
  // The controller's count, then one count per port (256 ports).
  uint16_t counts[257] = {};
  // counts[0] belongs to the controller and counts[p + 1] to port p; port p3, for example, reads
  // counts[4].
  if (kv_get_io_counts(objectId, reinterpret_cast<uint8_t*>(counts)) != 0) throwLastError();
  printIoStatHeader();
  std::cout << Shell::formatColumn("/" + name, 8) << Shell::formatColumnText("-", 17) << Shell::formatColumnText("-", 7)
            << Shell::formatColumnInt(counts[0], 8) << '\n';
  // At most 256 ports are listed, numbered from 0 to one below the size of the map.
  const std::size_t portCount = std::min<std::size_t>(ports.size(), 256);
  for (std::size_t p = 0; p < portCount; ++p) {
    const auto it = ports.find("p" + std::to_string(p));
    if (it != ports.end()) it->second->printIostatRow(counts[p + 1]);
  }
}

// The old-style view reads everything from the library rather than from the port and unit objects:
// driver, model, seven version texts, then the unit and port lists.
void Controller::printInfo(ObjectId id) {
  uint8_t driver[129] = {};
  char model[65] = "NOT COMPATIBLE";
  char texts[7][33] = {"N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A"};
  std::strcpy(reinterpret_cast<char*>(driver), "N/A");
  if (kv_get_driver_version(id, driver) != 0) throwLastError();
  if (kv_get_controller_model(id, model) != 0) throwLastError();
  // The getters, texts and labels share indexes: texts[i] is filled by getters[i] and printed
  // after labels[i]. Any failing getter throws before anything prints.
  int (*const getters[7])(ObjectId, char*) = {kv_get_controller_firmware_version, kv_get_controller_bios_version,
                                             kv_get_controller_monitor_version,  kv_get_controller_serial,
                                             kv_get_controller_pcb_version,      kv_get_controller_pchip_version,
                                             kv_get_controller_achip_version};
  for (int i = 0; i < 7; ++i)
    if (getters[i](id, texts[i]) != 0) throwLastError();
  const char* labels[7] = {"FW:       ", "BIOS:     ", "Monitor:  ", "Serial #: ", "PCB:      ", "PCHIP:    ",
                           "ACHIP:    "};
  std::cout << "Controller: c" << number << "\n"
            << "-------------" << "\n"
            << "Driver:   " << reinterpret_cast<const char*>(driver) << "\n"
            << "Model:    " << model << "\n";
  for (int i = 0; i < 7; ++i) std::cout << labels[i] << texts[i] << "\n";
  std::cout << "\n" << std::endl;
  printUnitInfo(id);
  std::cout << std::endl;
  printPortInfo(id);
}

void Controller::printUnitInfo(ObjectId id) {
  ObjectIdList128 list;
  // The list is filled with 0xFF and its count set to zero, so a list the call does not fill holds
  // no units.
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (kv_get_unit_list(id, &list) != 0) throwLastError();
  // The count is capped at 128, the capacity of the id list.
  const uint32_t count = std::min<uint32_t>(list.count, 128);
  // The first pass stores each unit's type and counts the units to show; the second pass prints
  // them. Types -1 and 12 are left out of both the count and the lines.
  std::vector<int32_t> types(count, -1);
  int shown = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (kv_get_unit_type(list.ids[i], &types[i]) != 0) throwLastError();
    if (types[i] != -1 && types[i] != 12) ++shown;
  }
  std::cout << "# of units: " << shown << std::endl;
  for (uint32_t i = 0; i < count; ++i) {
    if (types[i] == -1 || types[i] == 12) continue;
    char typeName[64] = {};
    Shell::getUnitTypeName(static_cast<uint32_t>(types[i]), typeName);
    uint64_t blocks = 0;
    if (kv_get_unit_capacity(list.ids[i], &blocks) != 0) throwLastError();
    uint8_t status = 0;
    if (kv_get_unit_status(list.ids[i], &status) != 0) throwLastError();
    char statusName[32] = {};
    Shell::getUnitStatusName(status, statusName);
    std::string percent;
    // Only these four status values add a percent complete, such as " (45%)".
    if (status == 251 || status == 247 || status == 223 || status == 175) {
      int32_t value = 0;
      if (kv_get_unit_percent_complete(list.ids[i], &value) != 0) throwLastError();
      percent = " (" + std::to_string(value) + "%)";
    }
    uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(list.ids[i], &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
    std::cout << "\tUnit " << static_cast<int>(unit) << ": " << typeName << " " << capacityText(blocks) << " "
              << "( " << blocks << " blocks): " << statusName << percent << std::endl;
  }
}

void Controller::printPortInfo(ObjectId id) {
  int32_t count = 0;
  if (kv_get_port_count(id, &count) != 0) throwLastError();
  std::cout << "# of ports: " << count << std::endl;
  // Port numbers are one byte in a drive id.
  for (int32_t i = 0; i < count && i < 256; ++i) {
    ObjectId drive;
    if (kv_make_drive_id(static_cast<uint8_t>(number), static_cast<uint8_t>(i), &drive) != 0) throwLastError();
    // A port without a drive has no model, serial or size: its texts stay
    // "N/A" and its line shows the status alone.
    char model[129] = "N/A", serial[129] = "N/A";
    // Missing model, serial or size do not stop the listing, but a failed status query throws.
    if (kv_get_drive_model(drive, model) != 0) std::strcpy(model, "N/A");
    if (kv_get_drive_serial(drive, serial) != 0) std::strcpy(serial, "N/A");
    uint64_t blocks = 0;
    if (kv_get_drive_capacity(drive, &blocks) != 0) blocks = 0;
    uint8_t status = 0;
    if (kv_get_drive_status(drive, &status) != 0) throwLastError();
    ObjectId unitId;
    std::memset(&unitId, 0xFF, sizeof unitId);
    // A drive whose unit query fails gets no line at all.
    if (kv_get_drive_unit(drive, &unitId) != 0) continue;
    uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
    if (kv_get_unit_address(unitId, &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
    // A status of 0 prints the status alone, without model, serial or size.
    if (status == 0) {
      std::cout << "\tPort " << i << ": " << driveStatusText(status) << std::endl;
      continue;
    }
    std::cout << "\tPort " << i << ": " << model << " " << serial << " " << capacityText(blocks) << " "
              << "(" << blocks << " blocks): " << driveStatusText(status) << std::flush;
    ObjectId typeId;
    int32_t type = -1;
    // The unit number is rebuilt into a unit id with 255 in the other fields. If that unit's type
    // reads 12, the drive prints as "(NO UNIT)", and if either call fails the unit number stands.
    if (kv_make_unit_id(static_cast<uint8_t>(number), 255, unit, 255, 255, &typeId) == 0 &&
        kv_get_unit_type(typeId, &type) == 0 && type == 12)
      unit = 255;
    if (unit == 255)
      std::cout << "(NO UNIT)" << std::endl;
    else
      std::cout << "(unit " << static_cast<int>(unit) << ")" << std::endl;
  }
}
