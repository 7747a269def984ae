// What a controller prints about itself without changing anything: the
// summary (unit, drive and battery tables), the show command with its
// attribute words, and the info command's views.
#include <cctype>
#include <ctime>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "bbu.h"
#include "controller.h"
#include "core/action_log.h"
#include "help.h"
#include "kv_exception.h"
#include "library_error.h"
#include "logical_disk.h"
#include "port.h"
#include "shell.h"

namespace {

bool atEnd(std::istream& words) {
  // Skipping the whitespace first means a stream holding only blanks counts as empty; this also
  // sets eofbit, so later reads from that stream fail.
  words >> std::ws;
  return words.eof();
}

// The whole text a word stream holds, words already read included.
std::string wholeText(std::istream& words) {
  // A stringstream is not an istringstream, so both are tried. Any other stream gives the empty
  // text, and then none of the whole-text searches in showCommand can match.
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) return s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) return s->str();
  return "";
}

}  // namespace

void Controller::showSummary() {
  showUnitTable();
  showDriveTable();
  if (bbu) bbu->showSummary();
}

void Controller::showUnitTable() {
  std::cout << "\n"
            << "Unit  UnitType  Status         %RCmpl  %V/I/M  Stripe  Size(GB)  Cache  AVrfy\n"
            << std::string(78, '-') << '\n';
  std::size_t printed = 0;
  // Unit numbers are one byte; the walk stops once every unit is printed.
  for (int n = 0; printed < units.size() && n < 256; ++n) {
    const auto it = units.find("u" + std::to_string(n));
    if (it == units.end()) continue;
    it->second->printSummaryLine();
    ++printed;
  }
}

void Controller::showDriveTable() {
  std::cout << "\n";
  if (family == KV_FAMILY_YELVA)
    std::cout << "VPort Status         Unit Size      Type  Phy Encl-Slot    Model\n" << std::string(78, '-');
  else
    std::cout << "Port   Status           Unit   Size        Blocks        Serial\n" << std::string(63, '-');
  std::cout << '\n';
  int32_t count = 0;
  // A failed count read prints the header with no rows instead of throwing.
  if (kv_get_port_count(objectId, &count) != 0) count = 0;
  // Walking port numbers instead of the map gives numeric order, as "p10" would otherwise sort
  // before "p2". Only ports below the library's count are shown.
  for (int32_t p = 0; p < count; ++p) {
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
    // Pauses are counted by printed rows, not port numbers: with lines = 12 and ports p0 to p30
    // all present, the prompt follows p11 and p23.
    if (lines > 0 && shown % lines == 0) {
      std::cout << "\n<CR> to continue, q to quit..." << '\n' << std::flush;
      char buffer[255] = {};
      // An answer longer than the buffer sets failbit; clearing it lets the next pause read again.
      // At end of input the flag stays set, so the answer is empty and the table runs on without
      // waiting.
      std::cin.getline(buffer, sizeof buffer);
      if (std::cin.fail() && !std::cin.eof()) std::cin.clear();
      std::string answer = buffer;
      // Lower-casing lets "Q" or "Quit" end the table too.
      Shell::lowerCaseWord(answer);
      // Returning ends only the drive table; showSummaryPaged still prints the battery table
      // afterwards.
      if (answer == "quit" || answer == "exit" || answer == "q") return;
    }
  }
}

void Controller::unitSummaryText() {
  std::size_t notOptimal = 0;
  for (const auto& [unitName, unit] : units) {
    const std::string status = unit->getStatusText();
    // Units that are verifying count as optimal. For example, five units with one DEGRADED print 4
    // optimal and 1 not optimal.
    if (status != "OK" && status != "VERIFYING" && status != "VERIFY-PAUSED") ++notOptimal;
  }
  std::cout << "/" << name << " " << "Total Optimal Units = " << units.size() - notOptimal << '\n';
  std::cout << "/" << name << " " << "Not Optimal Units = " << notOptimal << " " << '\n';
}

int Controller::showCommand(std::istream& words) {
  if (atEnd(words)) {
    showSummary();
    return 0;
  }
  const std::string text = wholeText(words);
  // This is a substring test over the whole text, so a word such as "allunitstatus" must be
  // excluded explicitly. The list depends on the family code: family 4 gets numports, numdrives,
  // numunits, exportjbod, spinup, stagger and ondegrade. Family 3 or lower gets only the version
  // lines, allunitstatus, unitstatus and drivestatus.
  if (text.find("all") != std::string::npos && text.find("allunitstatus") == std::string::npos) {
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
    for (const std::string& word : list) showAttribute(word);
    return 0;
  }
  // Used when "pause" comes without "lines="; a non-numeric count gives 0 through atoi, and the
  // table then never pauses.
  int lines = 12;
  std::string word;
  while (words >> word) {
    if (word == "pause" || word == "p") {
      std::string next;
      // The word after "pause" is always taken as its option, whether or not it holds "lines=".
      words >> next;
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
      // Without "type=" in the text, the word after "pmstat" is still consumed and the type stays
      // "none".
      if (text.find("type=") != std::string::npos) type = next.substr(next.find('=') + 1);
      if (type != "inst" && type != "ra" && type != "none") {
        std::cout << "Invalid type or incorrect type syntax!" << '\n';
        // An invalid type reports the error and moves on to the remaining words instead of ending
        // the command.
        continue;
      }
      std::cout << "/" << name << " Performance Monitor Configurations..." << '\n';
      pmstatCommand(type);
    } else if (word == "alarms") {
      std::string next;
      words >> next;
      // After "alarms", a word other than "reverse" is not lost: it is shown as an attribute of
      // its own once the alarm table has been printed.
      showAttribute(next == "reverse" ? "alarmsR" : "alarms");
      if (!next.empty() && next != "reverse") showAttribute(next);
    } else {
      // An unknown word throws 56 from showAttribute, ending the loop; attributes named before it
      // have already been printed.
      showAttribute(word);
    }
  }
  return 0;
}

void Controller::showAttribute(const std::string& word) {
  const std::string path = "/" + name;
  // The first matching branch wins, so order matters: on a Yelva controller "numports" skips the
  // plain count and falls through to the connections line further down.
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
    // The older labelled listings come with the old output style's info.
    showUnitTable();
  } else if (word == "drivestatus") {
    showDriveTable();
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
    std::cout << path << " Auto-Carving Size = " << getCarveSize("showmessage") << '\n';
  } else if (word == "autorebuild") {
    std::cout << path << " Auto-Rebuild Policy = " << getAutoRebuild("showmessage") << '\n';
  } else if (word == "ctlbus") {
    getControllerBus();
  } else if (word == "alarms" || word == "alarmsR") {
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
    std::cout << path << " Ignore FUA on Write Policy = " << getIgnoreFuaWrite() << '\n';
  } else if (word == "forcedrivecacheon") {
    std::cout << path << " Force Drive Cache On       = " << getForceDriveCacheOn() << '\n';
  } else if (word == "avmode") {
    std::cout << path << " AV Mode Policy = " << getAvMode() << '\n';
  } else if (word == "lbareorder") {
    std::cout << path << " LBA Reordering state = " << getLbaReorder() << '\n';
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
    std::cout << path << " Max Drives Per Unit = " << getMaxDrivesPerUnit() << '\n';
  } else if (word == "ctlrphys") {
    std::cout << path << " Controller Phys = " << getNumPhys() << '\n';
  } else if (word == "phy") {
    // Phy listings exist only for the Yelva family; any other family throws 136 before anything is
    // printed.
    if (family != KV_FAMILY_YELVA) throw KV_Exception(136);
    showPhys();
  } else if (word == "sata_encl_lim") {
    std::cout << path << " SATA Drive Link Speed Control/Limit in Enclosures = " << getSataEnclosureLinkLimit() << '\n';
  } else if (word == "sas_encl_lim") {
    std::cout << path << " SAS Drive Link Speed Control/Limit in Enclosures = " << getSasEnclosureLinkLimit() << '\n';
  } else {
    throw KV_Exception(56);
  }
}

void Controller::showPort(const std::string& portName, std::istream& words) {
  const auto it = ports.find(portName);
  if (atEnd(words)) {
    // The old style's detailed port listing comes with the old output style.
    if (it == ports.end()) throw KV_Exception(9);
    it->second->printTableRow(true);
    return;
  }
  if (it == ports.end()) throw KV_Exception(9);
  Port* port = it->second.get();
  std::string word;
  // Each word prints one view in order; an unknown word throws 12 after the earlier views have
  // already been printed.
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
    else
      throw KV_Exception(12);
  }
}

void Controller::info(std::istream& words) {
  if (atEnd(words)) {
    // The old output style's information listing is not built; both styles
    // print the summary.
    showSummary();
    return;
  }
  std::string word;
  words >> word;
  if (word.size() > 1 && word[0] == 'u' && std::isdigit(static_cast<unsigned char>(word[1]))) {
    // findUnit throws for an unknown unit name; the unit's own show gets the words that remain.
    findUnit(word)->show(words);
    return;
  }
  if (word.size() > 1 && word[0] == 'p' && std::isdigit(static_cast<unsigned char>(word[1]))) {
    // Only "p" followed by digits is accepted: "p3x" throws 9 instead of being searched for.
    if (word.find_first_not_of("p0123456789") != std::string::npos) throw KV_Exception(9);
    showPort(word, words);
    return;
  }
  // The words after "diag" are not checked and are left unread.
  if (word == "diag") {
    showDiag();
    return;
  }
  // Extra words after an attribute word throw 12 before anything is printed.
  if (!atEnd(words)) throw KV_Exception(12);
  showAttribute(word);
}

std::string Controller::getExportJbod() {
  // The older series is answered without asking the library; the same holds for spinup and
  // stagger.
  if (family == KV_FAMILY_TOLVA) return "Not Supported";
  uint8_t value = 0;
  if (kv_get_export_jbod_policy(objectId, &value) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  // Any nonzero policy byte reads as "on".
  return value != 0 ? "on" : "off";
}

std::string Controller::getSpinup() {
  if (family == KV_FAMILY_TOLVA) return "Not Supported";
  int32_t value = 0;
  if (kv_get_spinups_allowed(objectId, &value) != 0) throwLastError();
  // The value 255 is shown as "Disabled"; any other count is shown as its number.
  return value == 255 ? "Disabled" : std::to_string(value);
}

std::string Controller::getStagger() {
  if (family == KV_FAMILY_TOLVA) return "Not Supported";
  int32_t seconds = 0;
  if (kv_get_stagger_time(objectId, &seconds) != 0) throwLastError();
  int32_t spinups = 0;
  // "N/A" needs a successful spinup read of 255 together with a stagger of 0; a failed spinup read
  // is ignored and the seconds are shown.
  if (kv_get_spinups_allowed(objectId, &spinups) == 0 && spinups == 255 && seconds == 0) return "N/A";
  return std::to_string(seconds);
}

std::string Controller::getOnDegrade() {
  // Only the first newer generation keeps this policy.
  if (family != KV_FAMILY_NESSA) return "Not Supported";
  uint8_t value = 0;
  if (kv_get_disable_cache_on_degrade(objectId, &value) != 0) throwLastError();
  // Any nonzero flag means the cache is turned off for degraded units.
  return value != 0 ? "Cache Off" : "Follow Unit Policy";
}

void Controller::diagHeader() {
  char stamp[64] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Prints hours:minutes.seconds followed by day, short month name and four-digit year, in local
  // time; localtime_r keeps the conversion in the caller's own struct.
  std::strftime(stamp, sizeof stamp, "%H:%M.%S %d-%b-%Y", &local);
  // Without a shell object the header shows "localhost" as the host name.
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
  // The log is read into a zero-filled buffer of 32768 bytes.
  std::vector<uint8_t> buffer(32768, 0);
  if (theActionLog->getErrorLogController(objectId, buffer.data()) != 0) throwLastError();
  std::string log(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  // Only the log itself is shown: the zero bytes after it print nothing.
  log.resize(strnlen(log.c_str(), log.size()));
  // Erasing one character at each match removes the '\r' and leaves the '\n'. The search resumes
  // at that same position, where "\n" cannot match again; for example, "a\r\n\r\nb" becomes
  // "a\n\nb".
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
  // The status word is read only for families above Tolva whose battery reports "On"; a failed
  // read throws after the log has already been printed.
  if (family > KV_FAMILY_TOLVA && bbu && bbu->getOnlineStateText() == "On") {
    uint32_t word = 0;
    if (kv_get_bbu_status_word(objectId, &word) != 0) throwLastError();
    // The stream is switched back to decimal so that later numbers are not printed in hex.
    std::cout << "BBU status word : 0x" << std::hex << word << std::dec << '\n';
  }
}
