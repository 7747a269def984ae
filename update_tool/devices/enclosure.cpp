/*
 * Models one enclosure and the elements it contains. The constructor reads the protocol and
 * discovers fans, slots, power supplies and temperature sensors, each into its own map keyed by
 * prefix plus element number. Doors and alarms are discovered only through their own calls. The
 * find and remove methods work on those maps. processCommand and showCommand send each word to the
 * table walks or to single-attribute lines. getStatus maps the library's status code and counts
 * the elements. Two subclasses replace the controller number, and one of them also sets the
 * family.
 */
#include "devices/enclosure.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "devices/enclosure_element.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "frontend/shell.h"

namespace {

// Only string streams give their whole buffer, including words already read; any other stream
// gives an empty text, so "all" is never found for it.
std::string wholeText(std::istream& words) {
  if (auto* s = dynamic_cast<std::stringstream*>(&words)) return s->str();
  if (auto* s = dynamic_cast<std::istringstream*>(&words)) return s->str();
  return "";
}

// The number of valid entries of an id list, never more than it holds.
template <typename List>
uint32_t entriesOf(const List& list) {
  // The capacity comes from the array size, so an over-large count is clamped; for example, a
  // count of 300 on a 128-entry list gives 128.
  constexpr uint32_t capacity = sizeof list.ids / sizeof list.ids[0];
  return list.count <= capacity ? list.count : capacity;
}

// Builds the elements of one kind: the id list, then one element per id
// under prefix + number; the number is the decoded element number or,
// without a decoder, the list position.
template <typename Element, typename List>
bool discover(Enclosure* enclosure, ObjectId enclosureId, std::map<std::string, std::unique_ptr<Element>>& map,
              int (*getList)(ObjectId, List*), int (*decode)(ObjectId, uint8_t*, uint8_t*), const char* prefix,
              const char* listMessage, const char* numberMessage) {
  List list;
  std::memset(&list, 0xFF, sizeof list);
  // The count starts at 0, so a call that succeeds without setting it adds no elements.
  list.count = 0;
  if (getList(enclosureId, &list) != 0) {
    // When the list cannot be read, a message is printed and the map is left as it was.
    std::cout << listMessage << '\n';
    return false;
  }
  const uint32_t count = entriesOf(list);
  for (uint32_t i = 0; i < count; ++i) {
    const ObjectId id = list.ids[i];
    int number = static_cast<int>(i);
    if (decode != nullptr) {
      uint8_t index = 0, element = 0;
      // A failed decode returns false partway through, keeping the elements already added.
      if (decode(id, &index, &element) != 0) {
        std::cout << numberMessage << '\n';
        return false;
      }
      // With a decoder, the key uses the element byte; without one, it uses the list position. For
      // example, the third power supply becomes "pwrs2".
      number = element;
    }
    const std::string key = prefix + std::to_string(number);
    // Two elements with the same number share a key, so the later one replaces the earlier.
    map[key] = std::make_unique<Element>(enclosure, key, number, id);
    if (!map[key]) throw KV_Exception(21);
  }
  return true;
}

template <typename Element>
Element* findIn(const std::map<std::string, std::unique_ptr<Element>>& map, const std::string& key, int code) {
  const auto it = map.find(key);
  // A missing key and a null entry both throw the code given by the caller.
  if (it == map.end() || !it->second) throw KV_Exception(code);
  return it->second.get();
}

// Rows in numeric order of the keys (slot2 before slot10): the walk tries
// prefix + counter upwards until a key exists, once per element.
template <typename Element>
void numberedWalk(const std::map<std::string, std::unique_ptr<Element>>& map, const char* prefix) {
  if (map.empty()) return;
  // Trace with slot10 and slot2: the map holds "slot10" first, but the walk reaches counter 2,
  // prints slot2, and moves on to 3. On the next pass it reaches 10. Only the first row gets first
  // set to true, so the header is printed once.
  int counter = 0;
  bool first = true;
  for (std::size_t shown = 0; shown < map.size(); ++shown) {
    // Element numbers are bytes, so every key lies below this bound.
    for (; counter < 65536; ++counter) {
      const auto it = map.find(prefix + std::to_string(counter));
      if (it != map.end() && it->second) {
        it->second->printTable(first);
        first = false;
        break;
      }
    }
    // The counter steps past the key just found, so the next pass starts above it. The outer loop
    // runs once per map entry, so a pass that finds no key prints nothing.
    ++counter;
  }
}

std::string fixedText(int (*getter)(ObjectId, char*), ObjectId id, std::size_t size) {
  std::vector<char> buffer(size + 1, '\0');
  // Unlike the battery texts, a failed read here throws instead of giving "-".
  if (getter(id, buffer.data()) != 0) throwLastError();
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

}  // namespace

Enclosure::Enclosure(const std::string& name, int number, ObjectId id)
    : controllerNumber(id.bytes[1]), name(name), number(number), objectId(id) {
  // The controller number is byte 1 of every enclosure id; the family-6 and
  // family-8 classes set it from their controller as well.
  protocol = getProtocolText();
  path = "/" + name;
  const bool fansFound = discoverFans();
  const bool slotsFound = discoverSlots();
  const bool suppliesFound = discoverPowerSupplies();
  const bool sensorsFound = discoverTempSensors();
  // The flag is set only when all four discoveries fail; for example, failed slots with found fans
  // gives 0.
  discoveryFailed = !fansFound && !slotsFound && !suppliesFound && !sensorsFound ? 1 : 0;
}

Enclosure::~Enclosure() = default;

bool Enclosure::discoverSlots() {
  return discover(this, objectId, slots, kv_get_slot_list, kv_get_slot_index, "slot",
                  "Error: Cannot get slot ID list from API", "Error: Cannot get slot number from API");
}

bool Enclosure::discoverFans() {
  return discover(this, objectId, fans, kv_get_fan_list, kv_get_fan_index, "fan",
                  "Error: Cannot get fan ID list from API", "Error: Cannot get fan number from API");
}

bool Enclosure::discoverTempSensors() {
  return discover(this, objectId, tempSensors, kv_get_temp_sensor_list, nullptr, "temp",
                  "Error: Cannot get temp sensor ID list from API", "");
}

bool Enclosure::discoverPowerSupplies() {
  return discover(this, objectId, powerSupplies, kv_get_power_supply_list, nullptr, "pwrs",
                  "Error: Cannot get power supply ID list from API", "");
}

bool Enclosure::discoverDoors() {
  return discover(this, objectId, doors, kv_get_door_list, kv_get_door_index, "edr",
                  "Error: Cannot get door ID list from API", "Error: Cannot get door number from API");
}

bool Enclosure::discoverAlarms() {
  return discover(this, objectId, alarms, kv_get_alarm_list, kv_get_alarm_index, "alm",
                  "Error: Cannot get alarm ID list from API", "Error: Cannot get alarm number from API");
}

Slot* Enclosure::findSlot(const std::string& key) const { return findIn(slots, key, 113); }
Fan* Enclosure::findFan(const std::string& key) const { return findIn(fans, key, 114); }
TempSensor* Enclosure::findTempSensor(const std::string& key) const { return findIn(tempSensors, key, 127); }
PowerSupply* Enclosure::findPowerSupply(const std::string& key) const { return findIn(powerSupplies, key, 129); }
Alarm* Enclosure::findAlarm(const std::string& key) const { return findIn(alarms, key, 111); }
Door* Enclosure::findDoor(const std::string& key) const { return findIn(doors, key, 111); }

void Enclosure::removeSlot(const std::string& key) { slots.erase(key); }
void Enclosure::removeFan(const std::string& key) { fans.erase(key); }
void Enclosure::removeTempSensor(const std::string& key) { tempSensors.erase(key); }
void Enclosure::removePowerSupply(const std::string& key) { powerSupplies.erase(key); }
void Enclosure::removeAlarm(const std::string& key) { alarms.erase(key); }
void Enclosure::removeDoor(const std::string& key) { doors.erase(key); }

int Enclosure::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  // An empty command throws code 115. After help, only "show" is accepted; any other word gives
  // code 116.
  if (words.eof() || !(words >> word)) throw KV_Exception(115);
  if (word == "help" || word == "?") {
    // Vantor-family enclosures get the enclosure help topic, and all others get the
    // controller-enclosure topic.
    if (family == KV_FAMILY_VANTOR)
      theShell->getHelp()->printEnclosure("all");
    else
      theShell->getHelp()->printControllerEnclosure("all");
    return 0;
  }
  if (word == "show") return showCommand(words);
  throw KV_Exception(116);
}

int Enclosure::showCommand(std::istream& words) {
  words >> std::ws;
  if (words.eof()) {
    showAll();
    return 0;
  }
  // With "all", the SES vendor, product and revision lines come first, followed by the same tables
  // as a bare show.
  if (wholeText(words).find("all") != std::string::npos) {
    if (protocol == "SES")
      for (const char* word : {"vendor", "prodid", "prodrev"}) showAttribute(word);
    showAll();
    return 0;
  }
  std::string word;
  while (words >> word) showAttribute(word);
  return 0;
}

void Enclosure::showAll() {
  // Doors and alarms are not part of the full table output.
  printStatusTable();
  showFans();
  showTempSensors();
  showPowerSupplies();
  showSlots();
}

void Enclosure::showAttribute(const std::string& word) {
  // The controller path is used only for SES enclosures. The vendor, product and revision lines
  // always use it.
  const std::string sesPrefix = "/c" + std::to_string(controllerNumber) + "/" + name;
  const std::string prefix = protocol == "SES" ? sesPrefix : "/" + name;
  if (word == "door") {
    std::cout << "/" << name << " Door is : " << showDoors() << '\n';
  } else if (word == "alarms") {
    std::cout << "/" << name << " Alarm is : " << showAlarms() << '\n';
  } else if (word == "controllers" || word == "controller") {
    std::cout << prefix << " Connects to controller " << getControllerText() << '\n';
  } else if (word == "protocol") {
    std::cout << prefix << " Protocol = " << getProtocolText() << '\n';
  } else if (word == "attribute") {
    printStatusTable();
  } else if (word == "slot" || word == "slots") {
    showSlots();
  } else if (word == "fan" || word == "fans") {
    showFans();
  } else if (word == "temp" || word == "temps" || word == "tempsensors") {
    showTempSensors();
  } else if (word == "pwrs") {
    showPowerSupplies();
  } else if (word == "diag" || word == "helptext") {
    showDiagHelpText();
  } else if (word == "vendor") {
    std::cout << sesPrefix << " Vendor = " << getVendor() << '\n';
  } else if (word == "prodid") {
    std::cout << sesPrefix << " Product ID = " << getProductId() << '\n';
  } else if (word == "prodrev") {
    std::cout << sesPrefix << " Product Revision = " << getProductRevision() << '\n';
  } else if (word == "?" || word == "help") {
    theShell->getHelp()->printEnclosure("all");
  } else {
    throw KV_Exception(117);
  }
}

void Enclosure::showSlots() { numberedWalk(slots, "slot"); }
void Enclosure::showFans() { numberedWalk(fans, "fan"); }
void Enclosure::showTempSensors() { numberedWalk(tempSensors, "temp"); }
void Enclosure::showPowerSupplies() { numberedWalk(powerSupplies, "pwrs"); }

// The lock texts are joined with commas in key order. A null door, or one whose read throws,
// contributes "-"; for example, two doors where the second throws give "<first>,-".
std::string Enclosure::showDoors() const {
  if (doors.empty()) return "-";
  std::string text;
  for (const auto& [key, door] : doors) {
    if (!text.empty()) text += ",";
    std::string state = "-";
    try {
      if (door) state = door->getLockText();
    } catch (KV_Exception&) {
    }
    text += state;
  }
  return text;
}

std::string Enclosure::showAlarms() const {
  if (alarms.empty()) return "-";
  std::string text;
  bool first = true;
  for (const auto& [key, alarm] : alarms) {
    if (!first) text += ",";
    first = false;
    std::string state = "-";
    try {
      if (alarm) state = alarm->getStatusText();
    } catch (KV_Exception&) {
    }
    text += state;
  }
  return text;
}

void Enclosure::printStatusTable() {
  // Vantor-family enclosures show the bare name; others show the controller path and the name.
  const std::string enclosureText =
      family == KV_FAMILY_VANTOR ? name : "/c" + std::to_string(controllerNumber) + "/" + name;
  const std::string statusText = getStatusRecord();
  std::cout << '\n' << "Encl        Status      " << '\n' << std::string(27, '-') << '\n'
            << Shell::formatColumn(enclosureText, 12) << Shell::formatColumn(statusText, 12) << '\n'
            << std::flush;
}

void Enclosure::getStatus(EnclosureStatus& record) {
  record.status = "UNKNOWN";
  uint32_t code = 0;
  if (kv_get_enclosure_status(objectId, &code) != 0) {
    // When the read fails, the status holds the error text, but the counts are still filled in.
    record.status = "Error: Cannot get enclosure status from API.";
  } else {
    // The code is the status of the enclosure element as the enclosure
    // reports it (a SAF-TE enclosure always reports 1, OK).
    switch (code) {
      case 1: record.status = "OK"; break;
      case 2:  // critical
      case 4:  // unrecoverable
        record.status = "FAIL";
        break;
      case 3: record.status = "WARNING"; break;  // non-critical
      case 5: record.status = "NOT-INSTALLED"; break;
      case 0:  // not reported
      case 6:  // unknown
      case 128:
        record.status = "UNKNOWN";
        break;
      // Any code not listed, for example 7, gives "-".
      default: record.status = "-"; break;
    }
  }
  record.slotCount = static_cast<int>(slots.size());
  record.fanCount = static_cast<int>(fans.size());
  record.tempSensorCount = static_cast<int>(tempSensors.size());
  record.powerSupplyCount = static_cast<int>(powerSupplies.size());
  // driveCount reads the status of every slot, so one getStatus call makes one library read per
  // slot.
  record.driveCount = countOccupiedSlots();
}

std::string Enclosure::getStatusRecord() {
  EnclosureStatus record;
  getStatus(record);
  return record.status;
}

int Enclosure::countOccupiedSlots() const {
  int count = 0;
  for (const auto& [key, slot] : slots) {
    if (!slot) continue;
    std::string status = "-";
    try {
      // A slot whose read throws keeps "-", which is not "NO-DEVICE", so it counts as occupied.
      status = slot->getStatusText();
    } catch (KV_Exception&) {
    }
    if (status != "NO-DEVICE") ++count;
  }
  return count;
}

namespace {

// The path summary and the plain summary differ only in the first column's title.
void printSummaryHeader(bool withHeader, const char* title) {
  if (withHeader) {
    std::cout << '\n' << Shell::formatColumnText(title, 14) << Shell::formatColumnText("Slots", 7)
              << Shell::formatColumnText("Drives", 8) << Shell::formatColumnText("Fans", 6)
              << Shell::formatColumnText("TSUnits", 9) << Shell::formatColumnText("PSUnits", 9) << '\n'
              << std::string(53, '-') << '\n'
              << std::flush;
  }
}

void printSummaryCells(const std::string& name, const EnclosureStatus& record) {
  std::cout << Shell::formatColumn(name, 14) << Shell::formatColumnUnsigned(record.slotCount, 7)
            << Shell::formatColumnUnsigned(record.driveCount, 8) << Shell::formatColumnUnsigned(record.fanCount, 6)
            << Shell::formatColumnUnsigned(record.tempSensorCount, 9)
            << Shell::formatColumnUnsigned(record.powerSupplyCount, 9) << '\n'
            << std::flush;
}

}  // namespace

void Enclosure::printSummaryRow(bool withHeader) {
  EnclosureStatus record;
  getStatus(record);
  printSummaryHeader(withHeader, "Encls");
  printSummaryCells(name, record);
}

void Enclosure::printPathSummaryRow(bool withHeader) {
  EnclosureStatus record;
  getStatus(record);
  printSummaryHeader(withHeader, "Enclosure");
  // The header and the status read happen before this check. When discovery failed, an error line
  // replaces the cells.
  if (discoveryFailed == 1) {
    std::cout << "Error: Enclosure elements discovery fail." << '\n';
    return;
  }
  printSummaryCells(name, record);
}

void Enclosure::showDiagHelpText() {
  int32_t size = 0;
  // The first call passes no buffer and asks only for the size.
  const bool first = kv_get_enclosure_help_text(objectId, nullptr, &size) == 0;
  if (size <= 0) {
    // The "no help text" message appears only when the size query itself failed. A successful
    // query that reports size 0 prints nothing.
    if (!first)
      std::cout << "There is no enclosure help text for /" << name << " or the help text is not available." << '\n';
    return;
  }
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
  int32_t offered = size + 1;
  // The second call is offered one byte more than the reported size, and its result is not
  // checked.
  kv_get_enclosure_help_text(objectId, buffer.data(), &offered);
  // The last byte is forced to zero so that printing stops inside the buffer whatever the second
  // call wrote.
  buffer.back() = '\0';
  std::cout << "/" << name << " Diagnostic Help Text = " << '\n' << buffer.data();
}

std::string Enclosure::getProtocolText() const {
  uint8_t value = 0;
  if (kv_get_enclosure_protocol(objectId, &value) != 0) return "-";
  // A failed read gives "-"; a value other than 0 or 1 gives "Unknown".
  return value == 0 ? "SAF-TE" : value == 1 ? "SES" : "Unknown";
}

std::string Enclosure::getControllerText() const {
  ObjectIdList128 list;
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  // The slot list is read only to confirm that the enclosure responds; a failed read throws. The
  // text itself comes from the stored controller number.
  if (kv_get_slot_list(objectId, &list) != 0) throwLastError();
  return "/c" + std::to_string(controllerNumber);
}

// Vendor, product and revision are limited to 8, 16 and 4 characters.
std::string Enclosure::getVendor() const { return fixedText(kv_get_enclosure_vendor, objectId, 8); }
std::string Enclosure::getProductId() const { return fixedText(kv_get_enclosure_product, objectId, 16); }
std::string Enclosure::getProductRevision() const { return fixedText(kv_get_enclosure_revision, objectId, 4); }

EnclosureWirren::EnclosureWirren(const ControllerMgr* mgr, const std::string& name, int number, int controllerNumber,
                                 ObjectId id)
    : Enclosure(name, number, id) {
  // The given number replaces the one taken from byte 1 of the id. It is also used to find the
  // controller "c<number>" whose family this enclosure takes.
  this->controllerNumber = controllerNumber;
  family = mgr->findController("c" + std::to_string(controllerNumber))->getFamily();
}

EnclosureYelva::EnclosureYelva(const Controller* controller, const std::string& name, int number, ObjectId id)
    : Enclosure(name, number, id) {
  // The number comes from the owning controller instead of from the id byte.
  controllerNumber = controller->getNumber();
}

EnclosureYelva* Controller::findEnclosure(const std::string& enclosureName) const {
  const auto it = enclosures.find(enclosureName);
  // A missing name and a null entry both throw code 112.
  if (it == enclosures.end() || !it->second) throw KV_Exception(112);
  return it->second.get();
}
