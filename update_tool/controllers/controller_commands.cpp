// The controller's command handler (the words after /cN) and its set, add,
// del, start, stop and rescan sub-commands; the auto-carving policy, the phy
// table and the operations a controller family does not offer.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "devices/phy.h"
#include "frontend/shell.h"

namespace {

bool atEnd(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

std::string valueOf(const std::string& word) {
  const std::size_t eq = word.find('=');
  return eq == std::string::npos ? word : word.substr(eq + 1);
}

bool contains(const std::string& word, const char* part) { return word.find(part) != std::string::npos; }

// The schedule task a word names ("rebuild=", "verify=", "selftest="), or
// the empty text.
std::string scheduleTask(const std::string& word) {
  if (contains(word, "rebuild=")) return "rebuild";
  if (contains(word, "verify=")) return "verify";
  if (contains(word, "selftest=")) return "selftest";
  return "";
}

Help* help() { return theShell->getHelp(); }

}  // namespace

// Empty input throws 32 and an unknown first word throws 31. Each sub-command reads the rest of
// the same stream.
int Controller::processCommand(std::istream& words) {
  std::string word;
  if (atEnd(words) || !(words >> word)) throw KV_Exception(32);
  if (word == "help" || word == "?") {
    help()->printController("all");
    return 0;
  }
  if (word == "set") return setCommand(words);
  if (word == "show") return showCommand(words);
  if (word == "remove" || word == "export") return removeCommand(words);
  if (word == "deleteunit") return deleteUnitCommand(words);
  if (word == "createunit") return createUnitOldStyle(words);
  if (word == "flush") {
    flush(words);
    return 0;
  }
  if (word == "start") return startCommand(words);
  if (word == "stop") return stopCommand(words);
  if (word == "commit" || word == "shutdown") {
    commit();
    return 0;
  }
  if (word == "rescan") return rescanCommand(words);
  if (word == "add") return addCommand(words);
  if (word == "del") return delCommand(words);
  if (word == "update") return update(words, true);
  throw KV_Exception(31);
}

int Controller::rescanCommand(std::istream& words) {
  // With no words a full rescan runs. Each word containing "noscan" runs rescan(false) once. An
  // unknown word throws only after the earlier words have acted.
  if (atEnd(words)) return rescan(true);
  std::string word;
  while (words >> word) {
    if (contains(word, "noscan")) {
      rescan(false);
    } else if (word == "?" || word == "help") {
      help()->printController("rescan");
    } else {
      throw KV_Exception(32);
    }
  }
  return 0;
}

// Words are acted on left to right, so the settings before a bad word are already applied when 33
// is thrown. Handlers given words may read further words (setSelftest takes the next one) or
// require that none are left.
int Controller::setCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(32);
  std::string word;
  while (words >> word) {
    const std::string value = valueOf(word);
    // The order of the tests matters: "autorebuild=" is tested before "rebuild=", which it
    // contains as a substring.
    if (contains(word, "exportjbod"))
      setExportJbod(word);
    else if (contains(word, "ondegrade"))
      setOnDegrade(word);
    else if (contains(word, "spinup"))
      setSpinup(word);
    else if (contains(word, "stagger"))
      setStagger(word);
    else if (contains(word, "autocarve"))
      setAutoCarve(word);
    else if (contains(word, "carvesize"))
      setCarveSize(word);
    else if (contains(word, "autorebuild="))
      setAutoRebuild(word);
    else if (contains(word, "rebuild="))
      setRebuild(words, value);
    else if (contains(word, "verify="))
      setVerify(words, value);
    else if (contains(word, "selftest="))
      setSelftest(words, value);
    else if (contains(word, "ignorefuawrite="))
      setIgnoreFuaWrite(words, value);
    else if (contains(word, "forcedrivecacheon="))
      setForceDriveCacheOn(words, value);
    else if (contains(word, "avmode"))
      setAvMode(word);
    else if (contains(word, "autodetect"))
      setAutoDetect(words, value);
    else if (contains(word, "lbareorder"))
      setLbaReorder(value);
    else if (contains(word, "pmstat"))
      setPmstat(words, value);
    else if (word == "?" || word == "help")
      help()->printController("set");
    else
      throw KV_Exception(33);
  }
  return 0;
}

// Schedule words such as "rebuild=mon:2:4" add a slot with style 1, so the day echoes by name. The
// first other word starts a unit: it and every later word are gathered. A "type=" word gives the
// type and the rest are joined with leading spaces, so "type=raid5 a b" gives type "raid5" and
// parameters " a b". A help word among them prints help and creates nothing.
int Controller::addCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(32);
  std::string word;
  while (words >> word) {
    const std::string task = scheduleTask(word);
    if (!task.empty()) {
      addScheduleSlot(valueOf(word), task, 1);
      continue;
    }
    if (word == "?" || word == "help") {
      help()->printController("add");
      continue;
    }
    // Unit creation from this word on.
    std::string type, parameters;
    do {
      if (contains(word, "type=")) {
        type = valueOf(word);
      } else if (word == "help" || word == "?") {
        help()->printController("add");
        return 0;
      } else {
        parameters += " " + word;
      }
    } while (words >> word);
    // If no "type=" word is among the gathered words, 57 is thrown.
    if (type.empty()) throw KV_Exception(57);
    std::istringstream stream(parameters);
    return createUnit(stream, type, "new");
  }
  return 0;
}

// A slot value that is not a number becomes 0, which ControllerAmbrel::deleteScheduleSlot rejects
// with 48.
int Controller::delCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(32);
  std::string word;
  while (words >> word) {
    const std::string task = scheduleTask(word);
    if (!task.empty()) {
      std::istringstream number(" " + valueOf(word));
      int slot = 0;
      if (!(number >> slot)) slot = 0;
      deleteScheduleSlot(slot, task);
    } else if (word == "?" || word == "help") {
      help()->printController("del");
    } else {
      throw KV_Exception(33);
    }
  }
  return 0;
}

// Each word containing "mediascan" starts a scan; stopCommand mirrors this with "stop".
int Controller::startCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(32);
  std::string word;
  while (words >> word) {
    if (contains(word, "mediascan"))
      mediascan("start");
    else if (word == "?" || word == "help")
      help()->printController("start");
    else
      throw KV_Exception(33);
  }
  return 0;
}

int Controller::stopCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(32);
  std::string word;
  while (words >> word) {
    if (contains(word, "mediascan"))
      mediascan("stop");
    else if (word == "?" || word == "help")
      help()->printController("stop");
    else
      throw KV_Exception(33);
  }
  return 0;
}

// Families up to KV_FAMILY_TOLVA throw 24, the same code every unsupported operation below uses.
void Controller::setMultiLun() {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  if (theActionLog->enableMultiLunPolicy(objectId) != 0) throwLastError();
}

void Controller::clearMultiLun() {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  if (theActionLog->disableMultiLunPolicy(objectId) != 0) throwLastError();
}

// The family is checked before the progress text, so an unsupported controller prints nothing. A
// library failure in setMultiLun or clearMultiLun throws with the line left open and no "Done.".
int Controller::setAutoCarve(const std::string& word) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  const std::string value = valueOf(word);
  std::cout << "Setting Auto-Carving Policy on /" << name << " to " << value << " ... " << std::flush;
  if (value == "on") {
    setMultiLun();
  } else if (value == "off") {
    clearMultiLun();
  } else {
    std::cout << "Failed." << std::endl;
    throw KV_Exception(33);
  }
  std::cout << "Done." << std::endl;
  return 0;
}

int Controller::showPhys() {
  std::cout << "\n"
            << "                             Device            --- Link Speed (Gbps) ---\n"
            << "Phy     SAS Addesss          Type     Device   Supported  Enabled  Limit\n"
            << std::string(77, '-') << '\n';
  int32_t count = 0;
  if (kv_get_controller_phy_count(objectId, &count) != 0) throwLastError();
  // Returns the phy count the library reports, which can exceed the rows printed: a phy missing
  // from the map under "phy<i>" is skipped.
  for (int32_t i = 0; i < count; ++i) {
    const auto it = phys.find("phy" + std::to_string(i));
    if (it != phys.end()) it->second->printTableRow(true);
  }
  return count;
}

// What a family does not offer.
int Controller::setAutoRebuild(const std::string&) { throw KV_Exception(24); }
std::string Controller::getAutoRebuild(const std::string&) { throw KV_Exception(24); }
int Controller::getControllerBus() { throw KV_Exception(24); }
std::string Controller::getCarveSize(const std::string&) { throw KV_Exception(24); }
int Controller::setCarveSize(const std::string&) { throw KV_Exception(24); }
int Controller::getMaxConnections() { throw KV_Exception(24); }
int Controller::getMaxActiveDrives() { throw KV_Exception(24); }
int Controller::getMaxUnits() { throw KV_Exception(24); }
int Controller::getMaxDrives() { throw KV_Exception(24); }
int Controller::getMaxActiveUnits() { throw KV_Exception(24); }
int Controller::getMaxDrivesPerUnit() { throw KV_Exception(24); }
int Controller::getNumPhys() { throw KV_Exception(24); }
int Controller::getNumActiveDrives() { throw KV_Exception(24); }
std::string Controller::getSasEnclosureLinkLimit() { throw KV_Exception(24); }
std::string Controller::getSataEnclosureLinkLimit() { throw KV_Exception(24); }
int Controller::getNumActiveUnits() { throw KV_Exception(24); }

// A word starting with 'r' gives the type as the rest of that word, and a later such word replaces
// it. Other words become parameters, each after a space. No type throws 16.
int Controller::createUnitFromOldWords(std::istream& words) {
  std::string type, parameters, word;
  while (words >> word) {
    if (word[0] == 'r') {
      type = word.substr(1);
    } else if (word == "help" || word == "?") {
      help()->printMaintCreateUnit();
      return 0;
    } else {
      parameters += " " + word;
    }
  }
  if (type.empty()) throw KV_Exception(16);
  std::istringstream stream(parameters);
  return createUnit(stream, type, "old");
}

// type must equal one of the count keywords exactly, or 26 is thrown before anything is built.
// KV_Exception passes through unchanged, and any other std::exception is rethrown as a
// KV_Exception holding its text, so callers see one exception type.
int Controller::createUnitOfKeyword(std::istream& parameters, const std::string& type, const std::string& syntax,
                                    const char* const* keywords, std::size_t count) {
  bool known = false;
  for (std::size_t i = 0; i < count && !known; ++i) known = type == keywords[i];
  if (!known) throw KV_Exception(26);
  try {
    std::unique_ptr<LogicalDisk> unit = LogicalDisk::makeNew(type, this);
    if (!unit) throw KV_Exception(26);
    // The new unit is not entered into the unit map: it joins the model
    // when the controller is discovered again.
    unit->createUnit(parameters, syntax);
  } catch (KV_Exception&) {
    throw;
  } catch (std::exception& e) {
    throw KV_Exception(std::string(e.what()));
  }
  return 0;
}
