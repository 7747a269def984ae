/*
 * Runs the shell commands and prints the table rows for an enclosure's slots, fans, temperature
 * sensors, power supplies, doors and alarms. EnclosureElement::processCommand takes the first
 * word, prints help for "help" or "?", and otherwise passes it to runWord, which sends "show" and
 * "set" to the subclass. The subclasses reuse showWords and setWords, giving them a refusal code
 * and a callback for the words they accept. All values are read or written through the kv_ API by
 * objectId. Many choices depend on whether the enclosure's protocol is "SES".
 */
#include "devices/enclosure_element.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "devices/enclosure.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

namespace {

bool atEnd(std::istream& words) {
  // Leading whitespace is skipped first, so a stream holding only spaces counts as ended.
  words >> std::ws;
  return words.eof();
}

bool isHelp(const std::string& word) { return word == "help" || word == "?"; }

// If there is no '=', npos + 1 wraps to 0 and the whole word comes back; "identify=on" gives "on".
std::string valueOf(const std::string& word) { return word.substr(word.find('=') + 1); }

// True for a word "name=value".
bool isSetting(const std::string& word, const std::string& name) {
  // This is a substring test, so the "name=" may sit anywhere in the word, not only at its start.
  return word.find(name + "=") != std::string::npos;
}

// The cell of a table for a text that may not be readable.
std::string cell(const std::function<std::string()>& read) {
  // Only a KV_Exception is turned into "-"; any other exception leaves the table row unfinished.
  try {
    return read();
  } catch (KV_Exception&) {
    return "-";
  }
}


// The shell's help object; every printHelp topic goes through it.
Help* help() { return theShell->getHelp(); }

}  // namespace

// The enclosure is not owned here. path joins the enclosure's path and the key, so enclosure path
// P and key K give "P/K".
EnclosureElement::EnclosureElement(Enclosure* enclosure, const std::string& key, int number, ObjectId id)
    : enclosure(enclosure), key(key), path(enclosure->getPath() + "/" + key), number(number), objectId(id) {}

// "SAF-TE", "Unknown" and "-" all count as not SES.
bool EnclosureElement::isSes() const { return enclosure->getProtocol() == "SES"; }

// Controller 2 with element path P gives "/c2P".
std::string EnclosureElement::fullPath() const { return "/c" + std::to_string(enclosure->getControllerNumber()) + path; }

bool EnclosureElement::identifySupported() const {
  // Starting at 1 means that a failed support query counts as supported; the result is false only
  // when the query succeeds and reports 0.
  uint32_t supported = 1;
  return kv_get_element_identify_support(objectId, &supported) != 0 || supported != 0;
}

int EnclosureElement::processCommand(std::istream& words) {
  // A bare element path with no verb is refused with the subclass's own code.
  if (atEnd(words)) throw KV_Exception(refusalCode());
  std::string word;
  words >> word;
  if (isHelp(word)) {
    printHelp("all");
    return 0;
  }
  // runWord is virtual; PowerSupply adds a protocol gate and Door swaps in its own verbs.
  return runWord(word, words);
}

int EnclosureElement::runWord(const std::string& word, std::istream& words) {
  if (word == "show") return showCommand(words);
  if (word == "set") return setCommand(words);
  // An unknown verb is refused with the element's code plus one.
  throw KV_Exception(refusalCode() + 1);
}

// Elements that do not override set reject it with the same code as an unknown verb.
int EnclosureElement::setCommand(std::istream&) { throw KV_Exception(refusalCode() + 1); }

int EnclosureElement::showWords(std::istream& words, int refusal, bool helpEnds,
                                const std::function<std::string()>& identify) {
  // "show" with no more words prints this element's single row with its header.
  if (atEnd(words)) {
    printTable(true);
    return 0;
  }
  std::string word;
  // Words are handled in order, so output for earlier words is already printed when a later word
  // throws.
  while (words >> word) {
    if (isHelp(word)) {
      printHelp("show");
      if (helpEnds) return 0;
    } else if (word == "identify" && identify) {
      std::cout << fullPath() << " Identify status = " << identify() << '\n';
    } else {
      throw KV_Exception(refusal);
    }
  }
  return 0;
}

// Returns false only when a help word ended the loop. It returns true when every word was applied,
// and also when there were no words, so callers that need a word check atEnd first.
bool EnclosureElement::setWords(std::istream& words, int refusal, bool helpEnds,
                                const std::function<bool(const std::string&)>& apply) {
  std::string word;
  while (words >> word) {
    if (isHelp(word)) {
      printHelp("set");
      if (helpEnds) return false;
    } else if (!apply(word)) {
      throw KV_Exception(refusal);
    }
  }
  return true;
}

// Always throws. Callers rely on this to stop set on non-SES enclosures before any word is
// applied.
void EnclosureElement::refusePlainSet(std::istream& words, int refusal) {
  std::string word;
  words >> word;
  // The plain enclosure help has no set topic and refuses it.
  if (isHelp(word)) printHelp("set");
  throw KV_Exception(refusal);
}

void EnclosureElement::printSesOrPlainHelp(const std::string& topic, void (Help::*ses)(const std::string&),
                                           void (Help::*plain)(const std::string&)) {
  (help()->*(isSes() ? ses : plain))(topic);
}

std::string EnclosureElement::identifyText(int (*read)(ObjectId, uint8_t*),
                                           const std::function<std::string()>& onFailure) const {
  // "N/A" when identify is unsupported. A failed read is left to onFailure, which may print,
  // return text or throw. A read value of 1 is "On" and any other value is "Off".
  if (!identifySupported()) return "N/A";
  uint8_t on = 0;
  if (read(objectId, &on) != 0) return onFailure();
  return on == 1 ? "On" : "Off";
}

// ---- Slot ----

void Slot::printHelp(const std::string& topic) {
  printSesOrPlainHelp(topic, &Help::printControllerEnclosureSlot, &Help::printEnclosureSlot);
}

int Slot::showCommand(std::istream& words) {
  // Slots offer identify whatever the protocol, and a help word ends the show.
  return showWords(words, 113, true, [this] { return getIdentifyText(); });
}

int Slot::setCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(120);
  // Every word must be identify=...; anything else is refused with 120. The help-ended result is
  // ignored, so both paths return 0.
  setWords(words, 120, true, [this](const std::string& word) {
    if (!isSetting(word, "identify")) return false;
    setIdentify(valueOf(word));
    return true;
  });
  return 0;
}

std::string Slot::getStatusText() const {
  uint32_t flags = 0;
  if (kv_get_slot_status(objectId, &flags) != 0) throwLastError();
  // Bit 0 clear wins over all other bits. After that, 0x8 beats 0x2, which beats 0x4. For example,
  // flags 0x0B give "OK", 0x05 gives "OCCUPIED" and 0x01 gives "Unknown".
  if ((flags & 0x1) == 0) return "NO-DEVICE";
  if (flags & 0x8) return "OK";
  if (flags & 0x2) return "EMPTY";
  if (flags & 0x4) return "OCCUPIED";
  return "Unknown";
}

std::string Slot::getPortText() const {
  ObjectId port;
  // The port is found through the slot's drive object and then that object's controller and port
  // address.
  if (kv_get_slot_drive(objectId, &port) != 0) throwLastError();
  uint8_t controller = 0, portNumber = 0;
  if (kv_get_port_address(port, &controller, &portNumber) != 0) throwLastError();
  // The uint8_t values are promoted to int, so controller 1 and port 4 print as "/c1/p4" and not
  // as characters.
  return "/c" + std::to_string(controller) + "/p" + std::to_string(portNumber);
}

std::string Slot::getIdentifyText() const {
  // A failed identify read shows "-" without a message.
  return identifyText(kv_get_slot_identify, [] { return "-"; });
}

void Slot::setIdentify(const std::string& value) {
  uint32_t supported = 1;
  // If the support query itself fails, a note is printed and the set still goes ahead; only a
  // reported 0 stops it.
  if (kv_get_element_identify_support(objectId, &supported) != 0) {
    std::cout << "Set Identify check is not supported by API." << '\n';
  } else if (supported == 0) {
    std::cout << "Slot Identify is not supported." << "\n\n";
    return;
  }
  // The value is checked only after the support test, so an unsupported slot returns quietly even
  // for a bad value.
  if (value != "on" && value != "off") throw KV_Exception(120);
  // Flushed so the progress text appears before the API call, which may take time or throw.
  std::cout << "Setting Slot Identify on " << fullPath() << " to [" << value << "] ... " << std::flush;
  if (kv_set_slot_identify(objectId, value == "on" ? 1 : 0) != 0) throwLastError();
  std::cout << "Done." << "\n\n";
}

void Slot::printTable(bool withHeader) {
  if (withHeader)
    std::cout << '\n' << "Slot      Status          (V)Port       Identify" << '\n' << std::string(50, '-') << '\n';
  const std::string status = cell([this] { return getStatusText(); });
  // The port is read only when a device is present. A status that failed to read is "-", which is
  // not "NO-DEVICE", so the port read is still tried.
  const std::string port = status != "NO-DEVICE" ? cell([this] { return getPortText(); }) : "-";
  const std::string identify = getIdentifyText();
  std::cout << Shell::formatColumn(key, 10) << Shell::formatColumn(status, 16) << Shell::formatColumn(port, 14)
            << Shell::formatColumn(identify, 14) << '\n';
}

// ---- Fan ----

void Fan::printHelp(const std::string& topic) {
  printSesOrPlainHelp(topic, &Help::printControllerEnclosureFan, &Help::printEnclosureFan);
}

int Fan::showCommand(std::istream& words) {
  std::function<std::string()> identify;
  // On non-SES enclosures the word "identify" is refused with 122, because no callback is given.
  if (isSes()) identify = [this] { return getIdentifyText(); };
  // With helpEnds false, words after a help word are still processed.
  return showWords(words, 122, false, identify);
}

int Fan::setCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(122);
  if (!isSes()) refusePlainSet(words, 122);
  // speed goes through atoi, so "speed=abc" becomes 0 and sets step 0.
  setWords(words, 122, true, [this](const std::string& word) {
    if (isSetting(word, "identify"))
      setIdentify(valueOf(word));
    else if (isSetting(word, "speed"))
      setSpeed(std::atoi(valueOf(word).c_str()));
    else
      return false;
    return true;
  });
  return 0;
}

std::string Fan::getStatusText() const {
  uint8_t code = 0;
  if (kv_get_fan_status(objectId, &code) != 0) throwLastError();
  switch (code) {
    case 0: return "OK";
    case 1: return "FAIL";
    case 2: return "NOT-INSTALLED";
    case 3: return "OFF";
    case 128: return "NOT-REPORTABLE";
    // Any unlisted code gives an empty string, which prints as an empty cell.
    default: return "";
  }
}

std::string Fan::getStepText() const {
  uint8_t step = 0;
  if (kv_get_fan_speed(objectId, &step) != 0) throwLastError();
  // The step is unsigned, so only values 0 to 7 print as numbers; 8 or more print "N/A".
  return step <= 7 ? std::to_string(step) : "N/A";
}

int Fan::getRpm() const {
  int32_t rpm = 0;
  // -1 marks a failed read, and printTable shows it as "N/A".
  if (kv_get_fan_rpm(objectId, &rpm) != 0) return -1;
  return rpm;
}

std::string Fan::getIdentifyText() const {
  // A failed read prints a notice and then shows "-".
  return identifyText(kv_get_fan_identify, [] {
    std::cout << "Identify fan is not supported." << '\n';
    return "-";
  });
}

void Fan::setIdentify(const std::string& value) {
  // Unlike Slot, the value is validated before the support test.
  if (value != "on" && value != "off") throw KV_Exception(122);
  if (!identifySupported()) {
    std::cout << "Fan Identify is not supported." << "\n\n";
    return;
  }
  std::cout << "Setting Fan Identify on " << fullPath() << " to [" << value << "] ... " << std::flush;
  // An API failure is reported as text and not thrown, so set carries on with the next word.
  if (kv_set_fan_identify(objectId, value == "on" ? 1 : 0) != 0) {
    std::cout << "Identify fan is not supported in API" << '\n';
    return;
  }
  std::cout << "Done." << "\n\n";
}

void Fan::setSpeed(int step) {
  // The range is checked before the cast, so the uint8_t cast never wraps.
  if (step < 0 || step > 7) {
    std::cout << " Fan speed must be in range of {0..7}" << '\n';
    return;
  }
  if (kv_set_fan_speed(objectId, static_cast<uint8_t>(step)) != 0) {
    std::cout << "Setting of fan speed not supported." << '\n';
    return;
  }
  std::cout << " Setting fan speed on /" << enclosure->getControllerNumber() << path << "to [" << step << "]" << '\n';
}

void Fan::printTable(bool withHeader) {
  const std::string protocol = enclosure->getProtocol();
  // SAF-TE rows show only the status. Any protocol other than SAF-TE or SES prints nothing, not
  // even the header.
  if (protocol == "SAF-TE") {
    if (withHeader)
      std::cout << '\n' << Shell::formatColumnText("Fan", 10) << Shell::formatColumnText("Status", 16) << '\n'
                << std::string(24, '-') << '\n';
    const std::string status = cell([this] { return getStatusText(); });
    std::cout << Shell::formatColumn(key, 10) << Shell::formatColumn(status, 16) << '\n';
    return;
  }
  if (protocol != "SES") return;
  if (withHeader)
    std::cout << '\n' << std::string(36, ' ') << "---Speed--- " << '\n'
              << "Fan         Status          State   Step   RPM     Identify" << '\n' << std::string(60, '-') << '\n';
  const std::string status = cell([this] { return getStatusText(); });
  const std::string identify = getIdentifyText();
  const std::string step = cell([this] { return getStepText(); });
  std::string state = "-";
  // "0" with "OFF" gives "OFF", and any other step with "OK" gives "ON". So a step of "N/A", or
  // "-" from a failed read, together with status "OK" still shows "ON".
  if (step == "0" && status == "OFF")
    state = "OFF";
  else if (step != "0" && status == "OK")
    state = "ON";
  const int rpm = getRpm();
  std::cout << Shell::formatColumn(key, 12) << Shell::formatColumn(status, 16) << Shell::formatColumn(state, 8)
            << Shell::formatColumn(step, 7)
            << (rpm == -1 ? Shell::formatColumnText("N/A", 8) : Shell::formatColumnInt(rpm, 8))
            << Shell::formatColumn(identify, 8) << '\n';
}

// ---- TempSensor ----

void TempSensor::printHelp(const std::string& topic) {
  printSesOrPlainHelp(topic, &Help::printControllerEnclosureTemp, &Help::printEnclosureTemp);
}

int TempSensor::showCommand(std::istream& words) {
  std::function<std::string()> identify;
  // Identify is offered only on SES; help ends the show.
  if (isSes()) identify = [this] { return getIdentifyText(); };
  return showWords(words, 126, true, identify);
}

int TempSensor::setCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(126);
  if (!isSes()) refusePlainSet(words, 126);
  setWords(words, 126, true, [this](const std::string& word) {
    if (!isSetting(word, "identify")) return false;
    setIdentify(valueOf(word));
    return true;
  });
  return 0;
}

// A failed read returns 0, so the table then shows "0C(32F)".
int TempSensor::getTemperature() const {
  int32_t degrees = 0;
  if (kv_get_temperature(objectId, &degrees) != 0) return 0;
  return degrees;
}

std::string TempSensor::getStatusText() const {
  std::string text = "-";
  uint8_t code = 0;
  if (kv_get_temp_sensor_status(objectId, &code) != 0) throwLastError();
  // An unlisted code leaves the text as "-".
  switch (code) {
    case 0: text = "OK"; break;
    case 1: text = "CRITICAL"; break;
    case 2: text = "NOT-INSTALLED"; break;
    case 128: text = "UNKNOWN"; break;
    default: break;
  }
  // For anything but NOT-INSTALLED, the alarm flags override the status. Later tests win, so 0x1
  // beats 0x2, which beats 0x4, which beats 0x8. For example, flags 0x9 give "UNDER-WARNING".
  if (code != 2) {
    uint8_t flags = 0;
    if (kv_get_temp_sensor_alarm_flags(objectId, &flags) != 0) throwLastError();
    if (flags & 0x8) text = "OVER-FAILURE";
    if (flags & 0x4) text = "OVER-WARNING";
    if (flags & 0x2) text = "UNDER-FAILURE";
    if (flags & 0x1) text = "UNDER-WARNING";
  }
  return text;
}

std::string TempSensor::getIdentifyText() const {
  return identifyText(kv_get_temp_sensor_identify, [] { return "-"; });
}

void TempSensor::setIdentify(const std::string& value) {
  // Same order as Fan, but here an API failure throws.
  if (value != "on" && value != "off") throw KV_Exception(126);
  if (!identifySupported()) {
    std::cout << "Temp Sensor Identify is not supported." << "\n\n";
    return;
  }
  std::cout << "Setting Temp Sensor Identify on " << fullPath() << " to [" << value << "] ... " << std::flush;
  if (kv_set_temp_sensor_identify(objectId, value == "on" ? 1 : 0) != 0) throwLastError();
  std::cout << "Done." << "\n\n";
}

namespace {

std::string temperatureText(int celsius) {
  char text[48] = {};
  // Integer arithmetic truncates: 37 gives 333/5 = 66, plus 32, so "37C(98F)"; 25 gives
  // "25C(77F)".
  std::snprintf(text, sizeof text, "%dC(%dF)", celsius, celsius * 9 / 5 + 32);
  return text;
}

}  // namespace

void TempSensor::printTable(bool withHeader) {
  // Non-SES rows show only the temperature.
  if (!isSes()) {
    if (withHeader)
      std::cout << '\n' << "TempSensor       Temperature " << '\n' << std::string(30, '-') << '\n';
    std::cout << Shell::formatColumn(key, 17) << Shell::formatColumn(temperatureText(getTemperature()), 11) << '\n';
    return;
  }
  if (withHeader)
    std::cout << '\n' << "TempSensor    Status         Temperature     Identify " << '\n' << std::string(56, '-') << '\n';
  // Not wrapped in cell, so a failed status read escapes printTable.
  const std::string status = getStatusText();
  // The temperature is not read for a sensor that is not installed.
  const std::string temperature = status == "NOT-INSTALLED" ? "-" : temperatureText(getTemperature());
  const std::string identify = getIdentifyText();
  std::cout << Shell::formatColumn(key, 14) << Shell::formatColumn(status, 15)
            << Shell::formatColumnText(temperature.c_str(), 16) << Shell::formatColumn(identify, 16) << '\n';
}

// ---- PowerSupply ----

void PowerSupply::printHelp(const std::string& topic) { help()->printControllerEnclosurePowerSupply(topic); }

int PowerSupply::runWord(const std::string& word, std::istream& words) {
  // Every verb on a non-SES supply is refused with 129. processCommand's empty and help checks run
  // earlier, so help still prints.
  if (!isSes()) throw KV_Exception(129);
  return EnclosureElement::runWord(word, words);
}

int PowerSupply::showCommand(std::istream& words) {
  std::function<std::string()> identify;
  if (isSes()) identify = [this] { return getIdentifyText(); };
  // helpEnds is false, so words after help still run.
  return showWords(words, 128, false, identify);
}

int PowerSupply::setCommand(std::istream& words) {
  // There is no empty-input check: a bare "set" applies nothing and returns 0.
  setWords(words, 128, false, [this](const std::string& word) {
    if (!isSetting(word, "identify")) return false;
    setIdentify(valueOf(word));
    return true;
  });
  return 0;
}

void PowerSupply::getStatusText(std::string& status, std::string& state) const {
  uint8_t code = 0;
  if (kv_get_power_supply_status(objectId, &code) != 0) throwLastError();
  // Each code sets both the status and the on/off state columns.
  switch (code) {
    case 0: status = "OK"; state = "on"; break;
    case 1: status = "FAIL"; state = "off"; break;
    case 2: status = "NOT-INSTALLED"; state = "-"; break;
    case 3: status = "OFF"; state = "off"; break;
    case 128: status = "UNKNOWN"; state = "-"; break;
    default: status = "-"; state = "-"; break;
  }
}

void PowerSupply::getVoltageCurrentText(std::string& voltage, std::string& current) const {
  uint8_t flags = 0;
  if (kv_get_power_supply_fault_flags(objectId, &flags) != 0) throwLastError();
  // The flags are compared as whole values, not bits: only exactly 2, 4 or 1 give a fault. A value
  // of 3 shows both columns as "OK".
  voltage = flags == 2 ? "UNDER-VOLTAGE" : flags == 4 ? "OVER-VOLTAGE" : "OK";
  current = flags == 1 ? "OVER-CURRENT" : "OK";
}

std::string PowerSupply::getIdentifyText() const {
  // A failed identify read throws rather than showing a placeholder, so printTable can fail here.
  return identifyText(kv_get_power_supply_identify, []() -> std::string { throwLastError(); });
}

void PowerSupply::setIdentify(const std::string& value) {
  if (value != "on" && value != "off") throw KV_Exception(128);
  if (!identifySupported()) {
    std::cout << "Power Supply Identify is not supported." << '\n';
    return;
  }
  std::cout << "Setting Power Supply Identify on " << fullPath() << " to [" << value << "] ... " << std::flush;
  if (kv_set_power_supply_identify(objectId, value == "on" ? 1 : 0) != 0) throwLastError();
  std::cout << "Done." << "\n\n";
}

void PowerSupply::printTable(bool withHeader) {
  // Non-SES supplies print no row and no header.
  if (!isSes()) return;
  if (withHeader)
    std::cout << '\n'
              << "PowerSupply  Status         State  Voltage        Current        Identify" << '\n'
              << std::string(75, '-') << '\n';
  std::string status, state;
  getStatusText(status, state);
  std::string voltage = "-", current = "-";
  // Voltage and current are read only for a supply whose status is "OK"; all other rows show "-".
  if (status == "OK") getVoltageCurrentText(voltage, current);
  const std::string identify = getIdentifyText();
  std::cout << Shell::formatColumn(key, 13) << Shell::formatColumn(status, 15) << Shell::formatColumn(state, 7)
            << Shell::formatColumn(voltage, 15) << Shell::formatColumn(current, 15) << Shell::formatColumn(identify, 8)
            << '\n';
}

// ---- Door ----

void Door::printHelp(const std::string& topic) { help()->printHostEnclosureDoor(topic); }

int Door::runWord(const std::string& word, std::istream& words) {
  // Doors take show, unlock and lock instead of set; any other verb is refused with 119.
  if (word == "show") return showCommand(words);
  if (word == "unlock") return unlockCommand(words);
  if (word == "lock") return lockCommand(words);
  throw KV_Exception(119);
}

// No identify callback, so "identify" is refused with 118.
int Door::showCommand(std::istream& words) { return showWords(words, 118, true, nullptr); }

int Door::unlockCommand(std::istream& words) { return lockWords(words, "unlock"); }

int Door::lockCommand(std::istream& words) { return lockWords(words, "lock"); }

int Door::lockWords(std::istream& words, const std::string& action) {
  // With no further word the action runs. Otherwise only the first word is looked at: it must be
  // help, which prints that action's topic, or the command is refused with 118.
  if (atEnd(words)) {
    setLock(action);
    return 0;
  }
  std::string word;
  words >> word;
  if (!isHelp(word)) throw KV_Exception(118);
  printHelp(action);
  return 0;
}

void Door::setLock(const std::string& word) {
  // Any word other than "lock" unlocks; the callers pass only "lock" or "unlock".
  const int result = word == "lock" ? kv_lock_door(objectId) : kv_unlock_door(objectId);
  if (result != 0) throwLastError();
}

std::string Door::getLockText() const {
  int32_t status = 0;
  if (kv_get_door_status(objectId, &status) != 0) throwLastError();
  // 0 is "Unlocked"; any other value is "Locked".
  return status == 0 ? "Unlocked" : "Locked";
}

void Door::printTable(bool withHeader) {
  if (withHeader) std::cout << '\n' << "Door      Switch      Status " << '\n' << std::string(28, '-') << '\n';
  // Both columns come from the same lock status, read twice.
  const std::string first = cell([this] { return getLockText(); });
  const std::string second = cell([this] { return getLockText(); });
  std::cout << Shell::formatColumn(key, 10) << Shell::formatColumn(first, 16) << Shell::formatColumn(second, 14)
            << '\n';
}

// ---- Alarm ----

void Alarm::printHelp(const std::string& topic) { help()->printHostEnclosureAlarm(topic); }

int Alarm::showCommand(std::istream& words) { return showWords(words, 124, true, nullptr); }

int Alarm::setCommand(std::istream& words) {
  // These defaults apply for any word not given. A bare "set" keeps duration 20 and so ends in 125
  // from sound.
  int duration = 20;
  std::string level = "info";
  std::string volume = "medium";
  const bool complete = setWords(words, 124, true, [&](const std::string& word) {
    if (isSetting(word, "duration"))
      duration = std::atoi(valueOf(word).c_str());
    else if (isSetting(word, "level"))
      level = valueOf(word);
    else if (isSetting(word, "volume"))
      volume = valueOf(word);
    else
      return false;
    return true;
  });
  // A help word stops here without sounding anything.
  if (!complete) return 0;
  // The command is refused only when both level and volume differ from their defaults.
  // "level=urgent" alone passes, but "level=urgent volume=high" throws 124.
  if (level != "info" && volume != "medium") throw KV_Exception(124);
  sound(duration, level, volume);
  return 0;
}

void Alarm::sound(int duration, const std::string& level, const std::string& volume) {
  int result = 0;
  // 0 mutes. -1 unmutes only with volume "high" and a level other than urgent or severe, as in
  // "duration=-1 volume=high". Every other case throws 125.
  if (duration == 0) {
    result = kv_mute_alarm(objectId);
  } else if (duration == -1 && level != "urgent" && level != "severe" && volume == "high") {
    result = kv_unmute_alarm(objectId);
  } else {
    throw KV_Exception(125);
  }
  if (result != 0) throwLastError();
}

std::string Alarm::getStatusText() const {
  int32_t status = 0;
  if (kv_get_alarm_status(objectId, &status) != 0) throwLastError();
  switch (status) {
    case 0: return "OK";
    case 1: return "ON";
    case 2: return "NOT-INSTALLED";
    case 3: return "MUTED";
    // Any code outside 0 to 3 shows "Unknown".
    default: return "Unknown";
  }
}

void Alarm::printTable(bool withHeader) {
  if (withHeader) std::cout << '\n' << "Alarm     Switch      Status " << '\n' << std::string(26, '-') << '\n';
  const std::string status = cell([this] { return getStatusText(); });
  // The third column is always "Unavailable"; only the status is read.
  std::cout << Shell::formatColumn(key, 10) << Shell::formatColumn(status, 16)
            << Shell::formatColumnText("Unavailable", 12) << '\n';
}
