/*
 * Builds one Controller object for each controller the library reports, choosing the subclass by
 * family and keying it by "c<number>", then builds enclosure objects for YELVA and VANTOR
 * controllers in two maps, one keyed by path and one by enclosure number. The construction must
 * run before any other method, since every later method works from these maps. Most methods pass a
 * shell command to every controller in map order, or look one up by name. Some loops report or
 * drop a failure on one controller so the rest still run; others stop at the first exception.
 */
#include "controllers/controller_mgr.h"

#include <cctype>
#include <cstring>
#include <vector>
#include <iostream>

#include "controllers/controller.h"
#include "controllers/controller_nessa.h"
#include "controllers/controller_tolva.h"
#include "controllers/controller_vantor.h"
#include "controllers/controller_yelva.h"
#include "devices/enclosure.h"
#include "frontend/kv_exception.h"
#include "frontend/help.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "frontend/shell.h"

// The list is filled with 0xFF and its count set to 0 before the query, and the count is capped at
// 16. Each controller is built in its own try block, so one that fails (an unknown family raises
// 4) is reported on cerr and the others still load.
ControllerMgr::ControllerMgr() {
  ObjectIdList16 list;
  std::memset(&list, 0xFF, sizeof list);
  list.count = 0;
  if (kv_get_controller_list(&list) != 0) throwLastError();
  const uint32_t count = list.count <= 16 ? list.count : 16;
  for (uint32_t i = 0; i < count; ++i) {
    const ObjectId id = list.ids[i];
    try {
      uint8_t number = 0;
      if (kv_get_controller_number(id, &number) != 0) throwLastError();
      int32_t family = -1;
      if (kv_get_controller_family(id, &family) != 0) throwLastError();
      const std::string name = "c" + std::to_string(number);
      std::unique_ptr<Controller> controller;
      switch (family) {
        case KV_FAMILY_TOLVA: controller = std::make_unique<ControllerTolva>(name, number, id); break;
        case KV_FAMILY_NESSA: controller = std::make_unique<ControllerNessa>(name, number, id); break;
        case KV_FAMILY_VANTOR: controller = std::make_unique<ControllerVantor>(name, number, id); break;
        case KV_FAMILY_YELVA: controller = std::make_unique<ControllerYelva>(name, number, id); break;
        default: throw KV_Exception(4);
      }
      // A second controller that reports the same number replaces the first entry.
      controllers[name] = std::move(controller);
    } catch (KV_Exception& e) {
      std::cerr << e.getMessage() << "\n\n";
    }
  }
  discoverEnclosures(list);
}

ControllerMgr::~ControllerMgr() = default;

// Only YELVA and VANTOR controllers are searched. YELVA enclosures are keyed by "/c<n>/e<n>" and
// VANTOR ones by "e<n>" alone. A failed query skips that controller or enclosure instead of
// throwing.
void ControllerMgr::discoverEnclosures(ObjectIdList16 list) {
  const uint32_t count = list.count <= 16 ? list.count : 16;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t family = -1;
    if (kv_get_controller_family(list.ids[i], &family) != 0) continue;
    if (family != KV_FAMILY_YELVA && family != KV_FAMILY_VANTOR) continue;
    // A controller that could not be built was reported and left out; its
    // enclosures go with it, so that the healthy controllers still run.
    uint8_t number = 0;
    if (kv_get_controller_number(list.ids[i], &number) != 0) continue;
    if (controllers.count("c" + std::to_string(number)) == 0) continue;
    ObjectIdList16 enclosures;
    std::memset(&enclosures, 0, sizeof enclosures);
    // A failed enclosure query is treated as no enclosures.
    if (kv_get_enclosure_list(list.ids[i], &enclosures) != 0) enclosures.count = 0;
    const uint32_t found = enclosures.count <= 16 ? enclosures.count : 16;
    for (uint32_t j = 0; j < found; ++j) {
      const ObjectId id = enclosures.ids[j];
      uint8_t c = 0, e = 0;
      if (kv_get_enclosure_address(id, &c, &e) != 0) continue;
      if (family == KV_FAMILY_YELVA) {
        const std::string path = "/c" + std::to_string(c) + "/e" + std::to_string(e);
        enclosuresByPath[path] = std::make_unique<Enclosure>(path, e, id);
      } else {
        const std::string name = "e" + std::to_string(e);
        enclosuresByNumber[name] = std::make_unique<EnclosureWirren>(this, name, e, c, id);
      }
    }
  }
}

int ControllerMgr::update(std::stringstream& words) {
  // Raises 23 when no controller loaded; families at or below TOLVA are skipped.
  if (controllers.empty()) throw KV_Exception(23);
  bool firstController = true;
  for (const auto& [name, controller] : controllers) {
    if (controller->getFamily() <= KV_FAMILY_TOLVA) continue;
    // The stream's whole text is copied regardless of what was already read, cut to start at
    // "update", and that word is read off. "flash update fw.img" therefore leaves " fw.img" for
    // each controller.
    std::string text = words.str();
    const std::size_t at = text.find("update");
    if (at != std::string::npos) text = text.substr(at);
    std::istringstream stream(text);
    std::string verb;
    stream >> verb;
    try {
      controller->update(stream, firstController);
    } catch (KV_Exception& e) {
      std::cout << e.getMessage() << "\n\n";
    }
    // firstController is true only for the first controller not skipped. A failure is printed and
    // the remaining controllers still run.
    firstController = false;
  }
  return 0;
}

Controller* ControllerMgr::findController(const std::string& name) const {
  const auto it = controllers.find(name);
  // Unknown names raise 3; the returned pointer stays owned by the map.
  if (it == controllers.end()) throw KV_Exception(3);
  return it->second.get();
}

// Searches only the number-keyed VANTOR map, so path-keyed enclosures are not found here; unknown
// names raise 112.
EnclosureWirren* ControllerMgr::findEnclosure(const std::string& name) const {
  const auto it = enclosuresByNumber.find(name);
  if (it == enclosuresByNumber.end()) throw KV_Exception(112);
  return it->second.get();
}

// Each controller gets an empty argument stream. Here and in commitAll and rescanAll, an exception
// from one controller ends the loop and later controllers are not reached.
int ControllerMgr::flushAll() {
  for (const auto& [name, controller] : controllers) {
    std::istringstream none;
    controller->flush(none);
  }
  return 0;
}

int ControllerMgr::commitAll() {
  for (const auto& [name, controller] : controllers) controller->commit();
  return 0;
}

int ControllerMgr::rescanAll(bool makeOsAware) {
  for (const auto& [name, controller] : controllers) controller->rescan(makeOsAware);
  return 0;
}

// An empty command text rescans every controller with makeOsAware set. Otherwise each word is
// lowercased: one starting with 'c' names a controller, "noscan" clears makeOsAware, and anything
// else raises 16 before any rescan.
int ControllerMgr::rescanOldStyle(std::stringstream& words) {
  bool makeOsAware = true;
  if (words.str().empty()) {
    for (const auto& [name, controller] : controllers) controller->rescan(true);
    return 0;
  }
  std::vector<std::string> names;
  std::string word;
  while (words >> word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word[0] == 'c')
      names.push_back(word);
    else if (word == "noscan")
      makeOsAware = false;
    else
      throw KV_Exception(16);
  }
  // With only "noscan" given, every controller is rescanned. Named controllers go in the given
  // order, so an unknown name raises 3 after earlier names were already rescanned.
  if (names.empty()) {
    for (const auto& [name, controller] : controllers) controller->rescan(makeOsAware);
  } else {
    for (const std::string& name : names) findController(name)->rescan(makeOsAware);
  }
  return 0;
}

void ControllerMgr::showControllerSummary() {
  if (controllers.empty()) {
    std::cout << "\n" << "No controller found.\n" << "Make sure appropriate Vorq/Kavex device driver(s) are loaded."
              << '\n';
    return;
  }
  // The old two-line list is used only when a shell exists and is in the old output style; with no
  // shell the table is printed.
  if (theShell != nullptr && !theShell->isNewOutputStyle()) {
    std::cout << "List of controllers" << '\n' << "-------------------" << '\n';
    for (const auto& [name, controller] : controllers)
      std::cout << "Controller " << controller->getNumber() << ": " << controller->getModel() << " " << "("
                << controller->getNumPorts() << ")" << '\n';
    return;
  }
  std::cout << "\n" << "Ctl   Model        (V)Ports  Drives   Units   NotOpt  RRate   VRate  BBU\n"
            << std::string(72, '-') << '\n';
  for (const auto& [name, controller] : controllers) controller->printSummaryRow();
}

void ControllerMgr::showEnclosureSummary() {
  // first is true only for the first enclosure across both maps. Path-keyed rows are printed
  // first.
  bool first = true;
  for (const auto& [path, enclosure] : enclosuresByPath) {
    enclosure->printPathSummaryRow(first);
    first = false;
    std::cout << std::flush;
  }
  for (const auto& [name, enclosure] : enclosuresByNumber) {
    enclosure->printSummaryRow(first);
    first = false;
    std::cout << std::flush;
  }
}

namespace {

void printAlarmHeader() {
  std::cout << "\n" << "Ctl  Date                        Severity  Alarm Message\n" << std::string(78, '-') << '\n';
}

}  // namespace

void ControllerMgr::showAlarms() {
  printAlarmHeader();
  for (const auto& [name, controller] : controllers) controller->showAlarms();
}

// The word is checked inside the loop, after the header is printed. With no controllers nothing is
// checked. "help" or "?" prints the show help once and returns, and any word other than "reverse"
// raises 56.
void ControllerMgr::showAlarmsReverse(const std::string& word) {
  printAlarmHeader();
  for (const auto& [name, controller] : controllers) {
    if (word == "reverse") {
      controller->showAlarmsReverse();
    } else if (word == "help" || word == "?") {
      theShell->getHelp()->printShellCommand("show");
      return;
    } else {
      throw KV_Exception(56);
    }
  }
}

void ControllerMgr::showDiagAll() {
  for (const auto& [name, controller] : controllers) controller->showDiag();
}

void ControllerMgr::showRebuildSchedules() {
  // A KV_Exception from one controller is dropped so the others' schedules still show; the verify
  // and selftest versions below do the same.
  for (const auto& [name, controller] : controllers) {
    try {
      controller->showRebuildSchedule();
    } catch (KV_Exception&) {
    }
  }
}

void ControllerMgr::showVerifySchedules() {
  for (const auto& [name, controller] : controllers) {
    try {
      controller->showVerifySchedule();
    } catch (KV_Exception&) {
    }
  }
}

void ControllerMgr::showSelftestSchedules() {
  for (const auto& [name, controller] : controllers) {
    try {
      controller->showSelftestSchedule();
    } catch (KV_Exception&) {
    }
  }
}

namespace {

// "on" or "off" of an old-style unit policy, and nothing after it.
uint8_t onOffWord(std::istream& words, std::string& value) {
  // Returns 1 for "on" and 0 for "off", and value keeps the word for the caller's message. Any
  // other word, or any further word, raises 14.
  words >> value;
  uint8_t on = 0;
  if (value == "on")
    on = 1;
  else if (value != "off")
    throw KV_Exception(14);
  words >> std::ws;
  if (!words.eof()) throw KV_Exception(14);
  return on;
}

}  // namespace

// The first word chooses the policy, and "?" prints the set help. A controller name and further
// text are required (14 otherwise).
int ControllerMgr::setPolicyOldStyle(std::istream& words) {
  std::string what;
  words >> what;
  if (what == "?") {
    theShell->getHelp()->printSet();
    return 0;
  }
  std::string controllerName;
  if (!(words >> controllerName)) throw KV_Exception(14);
  words >> std::ws;
  if (words.eof()) throw KV_Exception(14);
  // The remaining words go to the controller's rate setter, which reads and checks the rate.
  if (what == "rebuild") return findController(controllerName)->setRebuildRate(words);
  if (what == "verify") return findController(controllerName)->setVerifyRate(words);
  if (what == "cache") {
    std::string unitName;
    words >> unitName;
    std::string value;
    // The on/off word is checked before the controller is looked up, so a bad value raises 14 even
    // for an unknown controller. A failed lookup or change prints "Failed." and rethrows.
    const uint8_t on = onOffWord(words, value);
    try {
      findController(controllerName)->findUnit(unitName)->setWriteCache(on, "quiet");
    } catch (KV_Exception&) {
      std::cout << "Failed." << std::endl;
      throw;
    }
    return 0;
  }
  if (what == "autoverify" || what == "overwriteecc") {
    // This check refuses the TOLVA family only. The message is printed before the unit lookup, so
    // a failure there completes it with "Failed.".
    if (findController(controllerName)->getFamily() == KV_FAMILY_TOLVA) throw KV_Exception(24);
    std::string unitName;
    words >> unitName;
    std::string value;
    const uint8_t on = onOffWord(words, value);
    std::cout << (what == "autoverify" ? "Setting AutoVerify Policy on /" : "Setting Overwrite ECC Policy on /")
              << controllerName << "/" << unitName << " to " << value << " ... " << std::flush;
    try {
      LogicalDisk* unit = findController(controllerName)->findUnit(unitName);
      // "overwriteecc" is applied through setIgnoreEcc.
      if (what == "autoverify")
        unit->setAutoVerify(on);
      else
        unit->setIgnoreEcc(on);
    } catch (KV_Exception&) {
      std::cout << "Failed." << std::endl;
      throw;
    }
    std::cout << "Done." << std::endl;
    return 0;
  }
  // Any other policy word raises 14.
  throw KV_Exception(14);
}
