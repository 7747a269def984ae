// The controller's maintenance operations: media scan, removing and deleting
// units, background rates, the JBOD export, spin-up, stagger and
// auto-detect policies, and the old-syntax drive addition.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controllers/controller.h"
#include "core/action_log.h"
#include "frontend/kv_exception.h"
#include "frontend/library_error.h"
#include "units/logical_disk.h"
#include "units/logical_disk_migrator.h"
#include "devices/port.h"
#include "frontend/shell.h"

namespace {

// Skips whitespace and reports whether anything is left; the commands use it to refuse trailing
// words. The whitespace is consumed, so a later read starts at the next word.
bool atEnd(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

// The leading decimal number of a text, an optional sign included; 0 when
// the text does not begin with one.
long leadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Returns the text after the first '=', or the whole word when there is none; "spinup=4" and "4"
// both give "4".
std::string valueOf(const std::string& word) {
  const std::size_t eq = word.find('=');
  return eq == std::string::npos ? word : word.substr(eq + 1);
}

// True only when position at exists and holds a decimal digit; the bounds test keeps a
// one-character word from being read past its end, and the unsigned char cast keeps isdigit
// defined for bytes above 127.
bool isDigitAt(const std::string& text, std::size_t at) {
  return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0;
}

// "Done." or "Failed." and the library's error after a change.
void finish(int result) {
  // A nonzero library result completes the progress line with "Failed." and passes control to
  // throwLastError.
  if (result != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done." << std::endl;
}

}  // namespace

int Controller::mediascan(const std::string& word) {
  // Only the TOLVA family accepts media scan (24 otherwise); a word other than exactly "start" or
  // "stop" raises 32 before any request is sent.
  if (family != KV_FAMILY_TOLVA) throw KV_Exception(24);
  int result = 0;
  if (word == "start") {
    std::cout << "Sending MediaScan-Start request to /" << number << " ... " << std::flush;
    result = kv_start_media_scan(objectId);
  } else if (word == "stop") {
    std::cout << "Sending MediaScan-Stop request to /" << number << " ... " << std::flush;
    result = kv_stop_media_scan(objectId);
  } else {
    throw KV_Exception(32);
  }
  if (result != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  std::cout << "Done.\n" << std::endl;
  return 0;
}

// Exactly one word, "start" or "stop", is accepted; a missing, different or trailing word raises
// 16, so mediascan's own 32 is not reached from here.
int Controller::mediascanCommand(std::istream& words) {
  std::string word;
  if (!(words >> word) || (word != "start" && word != "stop")) throw KV_Exception(16);
  if (!atEnd(words)) throw KV_Exception(16);
  return mediascan(word);
}

// Takes either a unit word "u<digits>" with an optional "noscan", or a port word "p<digits>"
// alone. Every branch demands the end of input, so the loop handles one target; an empty command
// raises 16.
int Controller::removeCommand(std::istream& words) {
  if (atEnd(words)) throw KV_Exception(16);
  std::string word;
  while (words >> word) {
    // The shape test looks only at the first two characters. The character check below refuses the
    // rest, so "u1x" passes here and is refused with 16 after the optional word is read.
    if (word.size() > 1 && word[0] == 'u' && isDigitAt(word, 1)) {
      bool scan = true;
      std::string next;
      if (words >> next) {
        if (next != "noscan") throw KV_Exception(16);
        scan = false;
      }
      if (!atEnd(words)) throw KV_Exception(16);
      if (word.find_first_not_of("u0123456789") != std::string::npos) throw KV_Exception(16);
      // Called with quiet set, so removeUnit shows no confirmation.
      removeUnit(word, scan, true);
    } else if (word.size() > 1 && word[0] == 'p' && isDigitAt(word, 1)) {
      if (!atEnd(words)) throw KV_Exception(16);
      // A malformed port word such as "p2a" raises 9 rather than 16.
      if (word.find_first_not_of("p0123456789") != std::string::npos) throw KV_Exception(9);
      findPort(word)->removeDrive(true);
    } else {
      throw KV_Exception(16);
    }
  }
  return 0;
}

int Controller::removeUnit(const std::string& givenName, bool scan, bool quiet) {
  // The name may belong to the unit object that is about to be destroyed.
  const std::string unitName = givenName;
  // The unit is looked up before any prompt or output. When not quiet, a refused confirmation
  // returns 0 with nothing changed.
  LogicalDisk* unit = findUnit(unitName);
  if (!quiet) {
    std::ostringstream warning;
    warning << "Removing " << "/" << name << "/" << unitName << " will take the unit offline.";
    if (unit->getStatusText() == "INOPERABLE")
      warning << "\n" << "Any unflushed cache associated with this unit will be deleted.";
    if (!theShell->confirm(warning)) return 0;
  }
  std::cout << "Removing /" << name << "/" << unitName << " ... " << std::flush;
  // The local entry is erased only after the library succeeds, so after a failure the controller
  // still lists the unit.
  if (theActionLog->removeUnit(unit->getObjectId(), scan ? 1 : 0) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  // forgetUnit destroys the unit object that units owns, so unit must not be used after this line.
  forgetUnit(unitName);
  std::cout << "Done.\n" << std::endl;
  return 0;
}

// Unlike removeUnit, the confirmation comes first and the unit is looked up only after the
// progress text is printed. The progress line names the controller as "c" plus its number rather
// than by name.
int Controller::deleteUnit(const std::string& givenName, bool scan, bool quiet) {
  // The name may belong to the unit object that is about to be destroyed.
  const std::string unitName = givenName;
  if (!quiet) {
    std::ostringstream warning;
    warning << "Deleting " << "/" << name << "/" << unitName
            << " will cause the data on the unit to be permanently lost.";
    if (!theShell->confirm(warning)) return 0;
  }
  std::cout << "Deleting unit c" << number << "/" << unitName << " ..." << std::flush;
  LogicalDisk* unit = findUnit(unitName);
  if (theActionLog->deleteUnit(unit->getObjectId(), scan ? 1 : 0) != 0) {
    std::cout << "Failed." << std::endl;
    throwLastError();
  }
  forgetUnit(unitName);
  std::cout << "Done.\n" << std::endl;
  return 0;
}

// The first word is taken as the unit name without a shape check. An optional "noscan" turns the
// scan off; any other or further word raises 16. deleteUnit runs quietly, so no prompt is shown.
int Controller::deleteUnitCommand(std::istream& words) {
  std::string unitName;
  words >> unitName;
  bool scan = true;
  std::string next;
  if (words >> next) {
    if (next != "noscan") throw KV_Exception(16);
    scan = false;
  }
  if (!atEnd(words)) throw KV_Exception(16);
  return deleteUnit(unitName, scan, true);
}

// Erases the entry by name, which destroys the object it owns; a name with no entry leaves units
// unchanged.
int Controller::forgetUnit(const std::string& unitName) {
  units.erase(unitName);
  return 0;
}

namespace {

// Rates 1 to 3 read differently for rebuild and verify, and 4 and 5 are shared. Every other value
// falls to the "5" label, so callers must pass 1 to 5, as readRate ensures.
const char* rateLabel(unsigned rate, bool rebuild) {
  switch (rate) {
    case 1: return rebuild ? "1 (Fastest Rebuild)" : "1 (Fastest Verify)";
    case 2: return rebuild ? "2 (Faster Rebuild)" : "2 (Faster Verify)";
    case 3: return rebuild ? "3 (Balanced Rebuild and I/O )" : "3 (Balanced Verify and I/O )";
    case 4: return "4 (Faster I/O)";
    default: return "5 (Fastest I/O)";
  }
}

// The rate word of a set command: 1 to 5 and nothing after it.
int32_t readRate(std::istream& words) {
  unsigned long rate = 0;
  // A non-number, 0, anything above 5 or a trailing word such as "3 now" raises 14.
  if (!(words >> rate) || rate == 0 || rate > 5) throw KV_Exception(14);
  if (!atEnd(words)) throw KV_Exception(14);
  return static_cast<int32_t>(rate);
}

}  // namespace

// Unlike setVerifyRate, no family check is made here. The rate is passed by address and the result
// goes through finish.
int Controller::setRebuildRate(std::istream& words) {
  const int32_t rate = readRate(words);
  std::cout << "Setting Rebuild Rate on /" << name << " to " << rateLabel(rate, true) << "..." << std::flush;
  finish(theActionLog->setRebuildRate(objectId, &rate));
  return 0;
}

int Controller::setVerifyRate(std::istream& words) {
  // Family constants are compared by numeric order, so every family at or below TOLVA is refused
  // with 24.
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  const int32_t rate = readRate(words);
  std::cout << "Setting Verify Rate on /" << name << " to " << rateLabel(rate, false) << "..." << std::flush;
  finish(theActionLog->setVerifyRate(objectId, &rate));
  return 0;
}

// The whole word is matched case-sensitively; any other spelling raises 33 before a request is
// sent.
int Controller::setExportJbod(const std::string& word) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  int result = 0;
  if (word == "exportjbod=on") {
    std::cout << "Enabling JBOD Export Policy on /" << name << "... " << std::flush;
    result = kv_enable_export_jbod(objectId);
  } else if (word == "exportjbod=off") {
    std::cout << "Disabling JBOD Export Policy on /" << name << "... " << std::flush;
    result = kv_disable_export_jbod(objectId);
  } else {
    throw KV_Exception(33);
  }
  finish(result);
  return 0;
}

int Controller::setSpinup(const std::string& word) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  // Only the leading number after '=' counts, so "spinup=4x" gives 4 and "spinup=x" gives 0 and is
  // refused. YELVA allows 1 to 16 and other families 1 to 128; out of range raises 33.
  const long value = leadingNumber(valueOf(word));
  const long limit = family == KV_FAMILY_YELVA ? 16 : 128;
  if (value < 1 || value > limit) throw KV_Exception(33);
  std::cout << "Setting Disk Spinup Policy on /" << name << " to " << "[" << value << "] ... " << std::flush;
  finish(theActionLog->setNumberSpinupsAllowed(objectId, static_cast<int32_t>(value)));
  return 0;
}

int Controller::setStagger(const std::string& word) {
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  // Like setSpinup, but 0 is allowed: YELVA takes 0 to 6 and other families 0 to 60, so
  // "stagger=7" on YELVA raises 33.
  const long value = leadingNumber(valueOf(word));
  const long limit = family == KV_FAMILY_YELVA ? 6 : 60;
  if (value < 0 || value > limit) throw KV_Exception(33);
  std::cout << "Setting Spinup Stagger Time Policy on /" << name << " to " << "[" << value << "] ... "
            << std::flush;
  finish(theActionLog->setStaggerTime(objectId, static_cast<int32_t>(value)));
  return 0;
}

int Controller::setAutoDetect(std::istream& words, const std::string& value) {
  // At least one word must follow (31), the family must be above TOLVA (24) and value must be "on"
  // or "off" (31). The progress text is printed before the words are parsed, so a refusal during
  // parsing completes it with " ...Failed.".
  if (atEnd(words)) throw KV_Exception(31);
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  if (value != "on" && value != "off") throw KV_Exception(31);
  std::cout << "Setting Auto-Detect on /" << name << " to " << "[" << value << "]";
  ObjectIdList128 ids;
  std::memset(&ids, 0, sizeof ids);
  std::string word;
  // Each word is lowercased and must contain "disk=" somewhere. Each word replaces ids rather than
  // adding to it, so the last word decides the list that is sent.
  while (words >> word) {
    toLowerCase(word);
    if (word.find("disk=") == std::string::npos) {
      std::cout << " ...Failed." << std::endl;
      throw KV_Exception(31);
    }
    const std::string list = valueOf(word);
    if (list == "all") {
      ObjectIdList128 all;
      std::memset(&all, 0, sizeof all);
      // "all" asks the library for the controller's port list, capped at 128 entries. If that
      // request fails, ids keeps its earlier contents and nothing is printed for it.
      if (kv_get_port_list(objectId, &all) == 0) {
        ids = all;
        if (ids.count > 128) ids.count = 128;
        std::cout << " for all disks/ports... ";
      }
    } else {
      // The "p" prefix lets parsePortRange apply its port-word checks to the list, so "disk=1-3"
      // is parsed as "p1-3".
      parsePortRange("p" + list);
      ids = autoDetectIdList();
    }
  }
  // The request's own result is not examined: the line always ends "Done.".
  if (value == "on")
    kv_disable_auto_detect(objectId, &ids);
  else
    kv_enable_auto_detect(objectId, &ids);
  std::cout << "Done." << std::endl;
  return 0;
}

// Parses port numbers joined by ':' (single ports) and '-' (inclusive ranges) and appends them to
// autoDetectPorts. Each refusal finishes the progress line with " ...Failed." and throws.
int Controller::parsePortRange(const std::string& word) {
  auto refuse = [](int code) {
    std::cout << " ...Failed." << std::endl;
    throw KV_Exception(code);
  };
  // A leading digit guarantees that list is not empty, so back() below is valid.
  if (!isDigitAt(word, 1)) refuse(141);
  const std::string list = word.substr(1);
  if (list.find_first_not_of(":-0123456789") != std::string::npos) refuse(141);
  const char last = list.back();
  if (last == ':' || last == '-') refuse(141);
  // Adjacent separators such as "1::2" or "1-:2" are refused, so each separator sits between two
  // numbers.
  for (const char* pair : {"::", "--", ":-", "-:"})
    if (list.find(pair) != std::string::npos) refuse(141);
  // Port numbers above 128 cannot be on a controller; a range is bounded so
  // that a large end cannot grow the list without limit.
  constexpr long kMaxPort = 128;
  std::size_t at = 0;
  int separators = 0;
  // Example "1-3:5": the first pass finds '-' at 1, reads 1 and 3, pushes 1, 2 and 3, and steps
  // past the ':' at 3. The second pass finds no separator and pushes 5.
  while (at < list.size() && separators < 128) {
    std::size_t end = list.find_first_of(":-", at);
    const long first = std::strtol(list.c_str() + at, nullptr, 10);
    if (end == std::string::npos) {
      if (first > kMaxPort) refuse(141);
      autoDetectPorts.push_back(static_cast<int32_t>(first));
      at = list.size();
      break;
    }
    ++separators;
    if (list[end] == ':') {
      if (first > kMaxPort) refuse(141);
      autoDetectPorts.push_back(static_cast<int32_t>(first));
      at = end + 1;
      continue;
    }
    // A range "a-b", up to the next ':' or the end.
    const std::size_t rangeEnd = list.find(':', end + 1);
    const long last = std::strtol(list.c_str() + end + 1, nullptr, 10);
    if (last > kMaxPort) refuse(141);
    // When the first number exceeds the last, as in "5-2", the range adds nothing.
    for (long n = first; n <= last; ++n) autoDetectPorts.push_back(static_cast<int32_t>(n));
    if (rangeEnd == std::string::npos) {
      at = list.size();
      break;
    }
    ++separators;
    at = rangeEnd + 1;
  }
  // Sorting and dropping duplicates changes the size only when a port was named twice, as in
  // "1-3:2", which raises 8. The check covers every entry already in autoDetectPorts.
  const std::size_t before = autoDetectPorts.size();
  autoDetectPorts.sort();
  autoDetectPorts.unique();
  if (autoDetectPorts.size() != before) refuse(8);
  return 1;
}

// Splits the collected ports by drive status bit 0x80 into disks and plain ports, printing for
// example " for port [1] and for disk [2]... ". It then returns port ids for the same numbers, in
// autoDetectPorts order.
ObjectIdList128 Controller::autoDetectIdList() {
  std::vector<int32_t> disks, empty;
  for (int32_t n : autoDetectPorts) {
    ObjectId drive;
    // Any library failure goes to throwLastError before anything is printed.
    if (kv_make_drive_id(static_cast<uint8_t>(number), static_cast<uint8_t>(n), &drive) != 0) throwLastError();
    uint8_t status = 0;
    if (kv_get_drive_status(drive, &status) != 0) throwLastError();
    (status & 0x80 ? disks : empty).push_back(n);
  }
  auto joined = [](const std::vector<int32_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(numbers[i]);
    return text;
  };
  if (!empty.empty()) std::cout << " for port [" << joined(empty) << "]" << (disks.empty() ? "... " : " ");
  if (!disks.empty()) std::cout << (empty.empty() ? " for disk [" : "and for disk [") << joined(disks) << "]... ";
  ObjectIdList128 ids;
  std::memset(&ids, 0, sizeof ids);
  for (int32_t n : autoDetectPorts) {
    // The list holds at most 128 ids; further numbers are left out.
    if (ids.count >= 128) break;
    if (kv_make_port_id(static_cast<uint8_t>(number), static_cast<uint8_t>(n), &ids.ids[ids.count]) != 0) {
      std::cout << " Failed." << std::endl;
      throwLastError();
    }
    ++ids.count;
  }
  return ids;
}

// Takes a port word "p<n>" and optionally "jbod" or "spare"; anything else or more words raises
// 16. The drive is added through the action log first, then either checked as a raw drive or made
// into a unit.
int Controller::addDrive(std::istream& words) {
  std::string portWord, kind;
  if (!(words >> portWord) || portWord[0] != 'p') throw KV_Exception(16);
  if (words >> kind && kind != "jbod" && kind != "spare") throw KV_Exception(16);
  if (!atEnd(words)) throw KV_Exception(16);
  // The number after 'p' is read with atoi and narrowed to a byte; a non-number gives port 0.
  const uint8_t port = static_cast<uint8_t>(std::atoi(portWord.c_str() + 1));
  std::cout << "working with port " << static_cast<int>(port) << std::endl;
  ObjectId drive, added;
  if (kv_make_drive_id(static_cast<uint8_t>(number), port, &drive) != 0) throwLastError();
  if (theActionLog->addDrive(drive, &added) != 0) throwLastError();
  std::cout << "drive was created ...." << std::endl;
  // The drive's status byte must read 0xFF after the change; any other value or a failed query
  // raises 22.
  auto driveOk = [&] {
    uint8_t status = 0;
    if (kv_get_drive_status(drive, &status) != 0 || status != 0xFF) throw KV_Exception(22);
  };
  if (kind.empty()) {
    driveOk();
    std::cout << "Successfully added a raw drive to port /" << name << "/p" << static_cast<int>(port) << std::endl;
    return 1;
  }
  ObjectIdList128 list;
  std::memset(&list, 0, sizeof list);
  list.ids[0] = drive;
  list.count = 1;
  ObjectId unitId;
  // unitId keeps this 0xFF fill when the import reports no unit.
  std::memset(&unitId, 0xFF, sizeof unitId);
  if (kind == "jbod") {
    ObjectIdList128 made;
    std::memset(&made, 0, sizeof made);
    if (kv_import_unit(&list, 1, &made) != 0) {
      // The import's error text is saved before removeDrive runs, so the exception carries the
      // import's own error. The drive just added is removed again.
      const std::string importError = lastErrorText();
      if (theActionLog->removeDrive(drive) != 0) throwLastError();
      throw KV_Exception(importError);
    }
    if (made.count > 0) unitId = made.ids[0];
  } else {
    if (theActionLog->createUnit(&list, 13, 0, 0, &unitId) != 0) throwLastError();
  }
  driveOk();
  uint8_t c = 0, s3 = 0, unit = 0, s1 = 0, s2 = 0;
  // The printed unit number comes from the library's address of the new unit, not from local
  // state.
  if (kv_get_unit_address(unitId, &c, &s3, &unit, &s1, &s2) != 0) throwLastError();
  std::cout << (kind == "jbod" ? "Successfully added a JBOD to port /" : "Successfully added a SPARE to port /")
            << name << "/p" << static_cast<int>(port) << " as unit /" << name << "/u" << static_cast<int>(unit)
            << std::endl;
  return 1;
}

int Controller::migrateUnit(const std::string& unitName, const std::string& keyword, std::istream& parameters) {
  // Before anything moves, the family must be above TOLVA, the keyword must be one of the seven
  // targets (46), makeNew must return an object (46), and the unit must have an entry (6).
  if (family <= KV_FAMILY_TOLVA) throw KV_Exception(24);
  static const char* const kTargets[] = {"raid0", "raid1", "raid10", "raid5", "raid50", "single", "raid6"};
  if (std::find(std::begin(kTargets), std::end(kTargets), keyword) == std::end(kTargets)) throw KV_Exception(46);
  std::unique_ptr<LogicalDisk> target = LogicalDisk::makeNew(keyword, this);
  if (!target) throw KV_Exception(46);
  const auto it = units.find(unitName);
  if (it == units.end()) throw KV_Exception(6);
  // While the migrator works, the unit's entry refers to it; afterwards the
  // source unit takes its entry back, after a failure as well.
  std::unique_ptr<LogicalDisk> source = std::move(it->second);
  // The migrator gets a raw pointer to the source. This local keeps ownership until the source
  // goes back into units, so the pointer stays valid through startMigration.
  auto migrator = std::make_unique<LogicalDiskMigrator>(this, source.get(), std::move(target));
  LogicalDiskMigrator* working = migrator.get();
  it->second = std::move(migrator);
  try {
    working->startMigration(parameters);
  } catch (...) {
    units[unitName] = std::move(source);
    throw;
  }
  // Putting the source back destroys the migrator held in the entry, so working must not be used
  // after this.
  units[unitName] = std::move(source);
  return 0;
}
