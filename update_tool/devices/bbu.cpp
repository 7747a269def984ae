/*
 * Represents one controller's battery backup unit. It holds a pointer to its owner and caches two
 * presence flags from the library. processCommand parses the words after /cN/bbu. Enable and
 * disable are sent straight away. Show and test first require the online state "On" and the cached
 * presence flag. Test and disable ask for confirmation on standard input unless the word "quiet"
 * is given. The actions go through theActionLog, and a failed action prints "Failed." and throws
 * the library's last error. The text getters read the battery live on each call. Status and ready
 * throw on failure, while most others give "-".
 */
#include "devices/bbu.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

// On older families nothing is read, so onlineState stays empty and present stays false. The
// online state is read only once, here.
BBU::BBU(Controller* owner) : owner(owner) {
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return;
  onlineState = getOnlineStateText();
  if (onlineState == "On") {
    int32_t value = 0;
    if (kv_is_bbu_present(owner->getObjectId(), &value) == 0) present = value == 1;
  }
}

std::string BBU::getOnlineStateText() const {
  int32_t state = 0;
  if (kv_get_bbu_online_state(owner->getObjectId(), &state) != 0) return "-";
  // Only 1 reads as "On"; any other value reads as "Off".
  return state == 1 ? "On" : "Off";
}

bool BBU::isPresent(bool cachedOnly) {
  // The cached value is either the one from the constructor or the one from the last live read.
  if (cachedOnly) return present;
  int32_t value = 0;
  // A live read that fails throws and leaves the cached value unchanged.
  if (kv_is_bbu_present(owner->getObjectId(), &value) != 0) throwLastError();
  present = value == 1;
  return present;
}

bool BBU::isBatteryPresent(bool cachedOnly) {
  if (cachedOnly) return batteryPresent;
  int32_t value = 0;
  // Unlike isPresent, a failed read does not throw; both a failed read and any value other than 1
  // store false.
  batteryPresent = kv_is_battery_present(owner->getObjectId(), &value) == 0 && value == 1;
  return batteryPresent;
}

int BBU::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  // Input with no word throws code 52.
  if (words.eof() || !(words >> word)) throw KV_Exception(52);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printBbu("all");
    return 0;
  }
  // Enable and disable are handled before the online-state checks, so they work even when the unit
  // is off or absent.
  if (word == "enable") return enableCommand(words);
  if (word == "disable") return disableCommand(words);
  if (word != "show" && word != "test") throw KV_Exception(51);
  const std::string state = getOnlineStateText();
  // For show and test, an "Off" state gives code 58. An unreadable state, or a cached flag saying
  // the unit is absent, gives code 59.
  if (state == "Off") throw KV_Exception(58);
  if (state == "-" || !isPresent(true)) throw KV_Exception(59);
  return word == "show" ? showCommand(words) : testCommand(words);
}

std::string BBU::getStatusText() const {
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return "-";
  int32_t status = -1;
  if (kv_get_bbu_status(owner->getObjectId(), &status) != 0) throwLastError();
  static const char* const kTexts[] = {"OK",    "-",     "NoBattery", "Testing", "Charging",
                                       "Fault", "Error", "WeakBat",   "Failed",  "Unknown"};
  // The status indexes the ten texts; for example, 7 gives "WeakBat". Values outside 0 to 9 give
  // "Unknown".
  if (status < 0 || status > 9) return "Unknown";
  return kTexts[status];
}

std::string BBU::getSummaryText() {
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return "-";
  // A "-" state is not "Off", so it falls through to the live presence reads, and those throw on
  // failure.
  if (getOnlineStateText() == "Off") return "Off";
  if (isPresent(false) && isBatteryPresent(false)) return getStatusText();
  return "-";
}

namespace {

std::string stateText(int32_t state) {
  switch (state) {
    case 0: return "OK";
    case 1: return "Low";
    case 2: return "High";
    case 3: return "TooLow";
    case 4: return "TooHigh";
    case -1: return "Unknown";
    default: return "-";
  }
}

// A battery text of at most the given size, "-" when the read fails.
std::string batteryText(int (*getter)(ObjectId, char*), ObjectId id, std::size_t size) {
  // One extra zero byte means a text that fills all size bytes is still terminated. strnlen then
  // caps the length at size.
  std::vector<char> buffer(size + 1, '\0');
  if (getter(id, buffer.data()) != 0) return "-";
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

}  // namespace

std::string BBU::getReadyText() const {
  if (owner->getFamily() <= KV_FAMILY_TOLVA) return "-";
  int32_t ready = 0;
  if (kv_is_bbu_ready(owner->getObjectId(), &ready) != 0) throwLastError();
  // Only 0 and 8 have names; for example, 1 gives "Unknown".
  return ready == 0 ? "No" : ready == 8 ? "Yes" : "Unknown";
}

std::string BBU::getVoltageText() const {
  int32_t state = 0;
  // The voltage, temperature, hours and PCB reads give "-" on failure instead of throwing, unlike
  // status and ready.
  if (kv_get_bbu_voltage_state(owner->getObjectId(), &state) != 0) return "-";
  return stateText(state);
}

std::string BBU::getTemperatureText() const {
  int32_t state = 0;
  if (kv_get_bbu_temperature_state(owner->getObjectId(), &state) != 0) return "-";
  return stateText(state);
}

std::string BBU::getBackupHoursText() const {
  int32_t hours = 0;
  if (kv_get_backup_capacity_hours(owner->getObjectId(), &hours) != 0) return "-";
  return std::to_string(hours);
}

std::string BBU::getInstallDateText() const {
  // The dates are limited to 16 characters; the serial number and the version texts to 32.
  return batteryText(kv_get_battery_install_date, owner->getObjectId(), 16);
}
std::string BBU::getLastCapacityTestText() const {
  return batteryText(kv_get_last_capacity_test_date, owner->getObjectId(), 16);
}
std::string BBU::getSerialNumber() const { return batteryText(kv_get_bbu_serial, owner->getObjectId(), 32); }
std::string BBU::getFirmwareVersion() const {
  return batteryText(kv_get_bbu_firmware_version, owner->getObjectId(), 32);
}
std::string BBU::getBootloaderVersion() const {
  return batteryText(kv_get_bbu_boot_loader_version, owner->getObjectId(), 32);
}
std::string BBU::getPcbRevision() const {
  int32_t revision = 0;
  if (kv_get_bbu_pcb_revision(owner->getObjectId(), &revision) != 0) return "-";
  return std::to_string(revision);
}

void BBU::showSummary() {
  // Nothing is printed, not even the header, unless the family is newer, the state is "On" and a
  // live presence read succeeds. That read throws if it fails.
  if (owner->getFamily() <= KV_FAMILY_TOLVA || getOnlineStateText() != "On" || !isPresent(false)) return;
  std::cout << "\n"
            << "Name  OnlineState  BBUReady  Status    Volt     Temp     Hours  LastCapTest\n"
            << std::string(75, '-') << '\n';
  // The battery flag is read once and used for every column. Without a battery, the status column
  // shows "NoBattery" and the measurement columns show "-".
  const bool battery = isBatteryPresent(false);
  std::cout << Shell::formatColumn("bbu", 6) << Shell::formatColumn(getOnlineStateText(), 13)
            << Shell::formatColumn(getReadyText(), 10)
            << Shell::formatColumn(battery ? getStatusText() : "NoBattery", 10)
            << Shell::formatColumn(battery ? getVoltageText() : "-", 9)
            << Shell::formatColumn(battery ? getTemperatureText() : "-", 9)
            << Shell::formatColumn(battery ? getBackupHoursText() : "-", 7)
            << Shell::formatColumn(battery ? getLastCapacityTestText() : "-", 13) << '\n';
}

int BBU::showCommand(std::istream& words) {
  words >> std::ws;
  // With no words left after "show", only the summary table is printed.
  if (words.eof()) {
    showSummary();
    return 0;
  }
  std::string text;
  // str() returns the whole buffer, including words already read. So "all" anywhere in the line,
  // even inside another word, selects the full list. Streams other than string streams leave the
  // text empty.
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) text = s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) text = s->str();
  if (text.find("all") != std::string::npos) {
    // This fixed list of twelve attributes leaves out "battery", which is shown only when asked
    // for by name.
    for (const char* w : {"fw", "serial", "module", "ready", "status", "volt", "temp", "cap", "lasttest", "batinst",
                          "bootloader", "pcb"})
      showAttribute(w);
    return 0;
  }
  std::string word;
  while (words >> word) showAttribute(word);
  return 0;
}

void BBU::showAttribute(const std::string& word) {
  std::string label, value;
  if (word == "status") {
    label = "/bbu BBU Status                = ";
    value = getStatusText();
    // The short status texts become longer phrases; for example, "WeakBat" becomes "Weak Battery".
    if (value.find("Weak") != std::string::npos)
      value = "Weak Battery";
    else if (value.find("Failed") != std::string::npos)
      value = "Failed Battery";
  } else if (word == "module") {
    label = "/bbu Online State              = ";
    value = getOnlineStateText();
  } else if (word == "battery") {
    label = "/bbu Battery Pack              = ";
    value = isBatteryPresent(false) ? "Present" : "Not Present";
  } else if (word == "batinst") {
    label = "/bbu Battery Installation Date = ";
    value = getInstallDateText();
  } else if (word == "lasttest") {
    label = "/bbu Last Capacity Test        = ";
    value = getLastCapacityTestText();
  } else if (word == "volt") {
    label = "/bbu Battery Voltage           = ";
    value = getVoltageText();
  } else if (word == "temp") {
    label = "/bbu Battery Temperature       = ";
    value = getTemperatureText();
  } else if (word == "cap" || word == "capacity") {
    label = "/bbu Estimated Backup Capacity = ";
    // An unreadable value gives "- Hours".
    value = getBackupHoursText() + " Hours";
  } else if (word == "serial") {
    label = "/bbu Serial Number             = ";
    value = getSerialNumber();
  } else if (word == "fw") {
    label = "/bbu Firmware Version          = ";
    value = getFirmwareVersion();
  } else if (word == "bootloader") {
    label = "/bbu Bootloader Version        = ";
    value = getBootloaderVersion();
  } else if (word == "pcb") {
    label = "/bbu PCB Revision              = ";
    value = getPcbRevision();
  } else if (word == "ready") {
    label = "/bbu BBU Ready                 = ";
    value = getReadyText();
  } else if (word == "?" || word == "help") {
    theShell->getHelp()->printBbu("show");
    return;
  } else {
    throw KV_Exception(53);
  }
  // Each label starts with "/bbu", so a line reads as the controller path followed by "/bbu", the
  // label and the value.
  std::cout << "/" << owner->getName() << label << value << '\n';
}

void BBU::lowerCase(std::string& text) {
  // Each char is cast to unsigned char before tolower, because passing a negative char value to
  // tolower is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool BBU::askToContinue(const std::vector<std::string>& warning, const std::string& refusal) {
  // The seed "any" is not an accepted answer, so the warning and the question are printed at least
  // once.
  std::string answer = "any";
  while (answer != "y" && answer != "yes" && answer != "n" && answer != "no") {
    for (const std::string& line : warning) std::cout << line << '\n';
    std::cout << "Do you want to continue ? Y|N [N]: " << std::flush;
    char buffer[255] = {};
    // At the end of input, or after a line too long to take, every further
    // answer reads as empty and so as no.
    std::cin.getline(buffer, sizeof buffer);
    answer = buffer;
    // An empty line takes the default, N. Lowercasing lets "Yes" or "NO" count as answers. Any
    // other text, such as "maybe", repeats the warning.
    if (answer.empty()) answer = "n";
    lowerCase(answer);
  }
  if (answer == "n" || answer == "no") {
    std::cout << refusal << '\n';
    return false;
  }
  return true;
}

namespace {

// The words of the test and disable commands: help prints its topic and
// reading goes on; the quiet words select the quiet mode; anything else is
// code 52.
bool readQuietWords(std::istream& words, bool shortQuiet, const char* topic) {
  bool quiet = false;
  words >> std::ws;
  std::string word;
  while (!words.eof() && words >> word) {
    if (word == "?" || word == "help")
      theShell->getHelp()->printBbu(topic);
    else if (word == "quiet" || (shortQuiet && word == "q"))
      quiet = true;
    else
      throw KV_Exception(52);
    // Whitespace is skipped after each word so that eof is seen right after the last word, which
    // ends the loop.
    words >> std::ws;
  }
  return quiet;
}

}  // namespace

int BBU::testCommand(std::istream& words) {
  const bool quiet = readQuietWords(words, true, "test");
  const std::string path = "/" + owner->getName();
  // With "quiet", no question is asked. A refusal returns 0 without sending anything.
  if (!quiet &&
      !askToContinue({"Depending on the Pellow setting, performing the battery capacity test may",
                      "disable the write cache on the controller " + path + " for up to 24 hours.  "},
                     "The battery capacity test command on the controller " + path + " is not issued."))
    return 0;
  std::cout << "Sending battery capacity test message to " << path << "/bbu ... " << std::flush;
  if (theActionLog->startBbuBatteryTest(owner->getObjectId()) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  std::cout << "Done." << '\n'
            << "The write cache will be resumed when the test is completed" << '\n'
            << "with no error." << '\n';
  return 0;
}

int BBU::disableCommand(std::istream& words) {
  // Disable accepts only the full word "quiet"; test also accepts "q".
  const bool quiet = readQuietWords(words, false, "disable");
  const std::string path = "/" + owner->getName();
  if (!quiet && !askToContinue({"Disabling BBU will leave write cache on the controller " + path + " unprotected",
                                "against power failure.  "},
                               "The BBU is not disabled on controller " + path + "."))
    return 0;
  std::cout << "Sending disable BBU message to " << path << "/bbu ... " << std::flush;
  if (theActionLog->disableBbu(owner->getObjectId()) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  std::cout << "done." << '\n'
            << "It is recommended to disable all unit write cache on controller " << path << "." << '\n';
  return 0;
}

int BBU::enableCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  while (!words.eof() && words >> word) {
    // Only help words may follow enable. They print the help text, and the enable is still sent
    // afterwards, with no question asked.
    if (word != "?" && word != "help") throw KV_Exception(52);
    theShell->getHelp()->printBbu("enable");
    words >> std::ws;
  }
  const std::string path = "/" + owner->getName();
  std::cout << "Sending enable BBU message to " << path << "/bbu ... " << std::flush;
  if (theActionLog->enableBbu(owner->getObjectId()) != 0) {
    std::cout << "Failed." << '\n';
    throwLastError();
  }
  std::cout << "done." << '\n';
  return 0;
}
