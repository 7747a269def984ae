// The commands of a unit path (/cN/uM): the command word, one handler per
// command with its keywords and help, and the "set" handlers with their
// progress lines.
#include <iostream>
#include <sstream>
#include <vector>

#include "controllers/controller.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "units/logical_disk.h"
#include "frontend/shell.h"

namespace {

// Splits at the first '=', so "name=a=b" gives "a=b". A word with no '=' gives an empty value,
// which the callers' value checks then refuse.
std::string valueAfterEquals(const std::string& word) {
  const std::size_t at = word.find('=');
  return at == std::string::npos ? std::string() : word.substr(at + 1);
}

// This is a substring test, not a prefix test: "xcache=on" also matches "cache=". In the chains
// that use it, an earlier test therefore wins over a later one.
bool contains(const std::string& word, const char* keyword) { return word.find(keyword) != std::string::npos; }

bool isHelp(const std::string& word) { return word == "help" || word == "?"; }

// Skips leading whitespace so that trailing blanks after the last word still count as "no word
// left".
bool noWordLeft(std::istream& words) {
  words >> std::ws;
  return words.eof();
}

Help* help() { return theShell->getHelp(); }

// The shape shared by start, stop, pause and resume: one task word (a second
// one is refused), help, and the other words collected for the task.
struct TaskWords {
  std::string task;
  std::stringstream rest;
  bool helped = false;
};

// Throws the command's error code when no word follows at all. A task word may appear once; "start
// verify verify" throws the code. A help word prints help and stops reading, so any words after it
// are ignored. Every other word is kept, each with a leading space, in out.rest for the task
// handler.
void readTaskWords(std::istream& words, std::initializer_list<const char*> tasks, int code, TaskWords& out,
                   void (*printHelp)()) {
  if (noWordLeft(words)) throw KV_Exception(code);
  std::string word;
  while (words >> word) {
    bool isTask = false;
    for (const char* task : tasks) isTask = isTask || word == task;
    if (isTask) {
      if (!out.task.empty()) throw KV_Exception(code);
      out.task = word;
    } else if (isHelp(word)) {
      printHelp();
      out.helped = true;
      return;
    } else {
      out.rest << ' ' << word;
    }
  }
}

}  // namespace

// The words are consumed in order, so each handler sees only the words after the command word.
// Both an empty line and a failed read end in code 39.
int LogicalDisk::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  if (words.eof() || !(words >> word)) throw KV_Exception(39);
  if (isHelp(word)) {
    help()->printUnit("all");
    return 0;
  }
  if (word == "migrate") return migrateCommand(words);
  if (word == "show") return showCommand(words);
  if (word == "flush") return flushCommand(words);
  if (word == "export" || word == "remove") return removeCommand(words);
  if (word == "import") return 0;
  if (word == "del") return deleteCommand(words);
  if (word == "resume") return resumeCommand(words);
  if (word == "pause") return pauseCommand(words);
  if (word == "set") return setCommand(words);
  if (word == "start") return startCommand(words);
  if (word == "stop") return stopCommand(words);
  throw KV_Exception(38);
}

// type= may appear anywhere among the words, and a later one replaces an earlier one. Every other
// word goes to the controller unchanged, so "migrate type=raid5 disk=2:3" passes " disk=2:3" along
// with "raid5".
int LogicalDisk::migrateCommand(std::istream& words) {
  std::string type;
  std::stringstream rest;
  std::string word;
  while (words >> word) {
    if (contains(word, "type=")) {
      type = valueAfterEquals(word);
    } else if (isHelp(word)) {
      help()->printUnitMigrate();
      return 0;
    } else {
      rest << ' ' << word;
    }
  }
  if (type.empty()) throw KV_Exception(40);
  return controller->migrateUnit(idText, type, rest);
}

// The rest of the words is read whole through the stream buffer. The "all" test is a substring
// test on that text, so any word containing "all" gives the full listing and the other words are
// then ignored.
int LogicalDisk::showCommand(std::istream& words) {
  if (noWordLeft(words)) {
    printTableRow(true);
    return 0;
  }
  std::ostringstream restText;
  restText << words.rdbuf();
  const std::string text = restText.str();
  if (text.find("all") == std::string::npos) {
    std::istringstream attributes(text);
    std::string word;
    while (attributes >> word) showAttribute(word);
    return 0;
  }
  // The full list grows with the family and the type. For example, a RAID-6 unit on a non-TOLVA
  // family above 5 shows status, rebuildstatus, verifystatus, initializestatus, cache, volumes,
  // name, serial, ignoreecc, autoverify, pellow, qpolicy and parity, then its table row.
  const int family = controller->getFamily();
  std::vector<std::string> list = {"status", "rebuildstatus", "verifystatus", "initializestatus", "cache"};
  if (family != KV_FAMILY_TOLVA) {
    list.insert(list.end(), {"volumes", "name", "serial"});
    if (typeCode != KV_UNIT_RAID0 && typeCode != KV_UNIT_SPARE && typeCode != KV_UNIT_SINGLE &&
        typeCode != KV_UNIT_JBOD)
      list.push_back("ignoreecc");
    list.push_back("autoverify");
  }
  if (family > 5 && typeCode != KV_UNIT_SPARE) {
    list.insert(list.end(), {"pellow", "qpolicy"});
    if (typeCode == KV_UNIT_RAID6) list.push_back("parity");
  }
  for (const std::string& attribute : list) showAttribute(attribute);
  printTableRow(true);
  return 0;
}

int LogicalDisk::flushCommand(std::istream& words) {
  std::string word;
  // Flushing takes no words: a bare "flush" flushes, a help word prints help, and any other word
  // throws code 67.
  if (!(words >> word)) {
    flushWriteCache();
    return 0;
  }
  if (isHelp(word)) {
    help()->printUnitFlush();
    return 0;
  }
  throw KV_Exception(67);
}

namespace {

// The words of del, remove and export: "noscan", "quiet" or "q"; false when
// help was printed.
bool readRemovalWords(std::istream& words, int code, bool& scan, bool& quiet, void (*printHelp)()) {
  std::string word;
  while (words >> word) {
    if (word == "noscan") {
      scan = false;
    } else if (word == "quiet" || word == "q") {
      quiet = true;
    } else if (isHelp(word)) {
      printHelp();
      return false;
    } else {
      throw KV_Exception(code);
    }
  }
  return true;
}

}  // namespace

int LogicalDisk::removeCommand(std::istream& words) {
  bool scan = true, quiet = false;
  // The lambda captures nothing, so it converts to the plain function pointer that
  // readRemovalWords takes.
  if (!readRemovalWords(words, 79, scan, quiet, [] { help()->printUnitRemove(); })) return 0;
  // The controller forgets this object once the unit is removed.
  return controller->removeUnit(idText, scan, quiet);
}

int LogicalDisk::deleteCommand(std::istream& words) {
  bool scan = true, quiet = false;
  if (!readRemovalWords(words, 78, scan, quiet, [] { help()->printUnitDel(); })) return 0;
  // The controller forgets this object once the unit is deleted.
  return controller->deleteUnit(idText, scan, quiet);
}

int LogicalDisk::startCommand(std::istream& words) {
  TaskWords read;
  readTaskWords(words, {"rebuild", "verify"}, 68, read, [] { help()->printUnitStart("all"); });
  if (read.helped) return 0;
  // An empty task with other words (for example "start foo") matches neither branch and falls
  // through to code 68.
  if (read.task == "rebuild") return startRebuildCommand(read.rest);
  if (read.task == "verify") return startVerifyCommand(read.rest);
  throw KV_Exception(68);
}

int LogicalDisk::startRebuildCommand(std::istream& words) {
  // A rebuild needs at least one word, normally disk=.
  if (noWordLeft(words)) throw KV_Exception(68);
  // The TOLVA test comes first because getIgnoreEcc throws code 24 on that family. Elsewhere the
  // unit's current ignore-ECC policy, read from the controller, is the default, and "ignoreecc"
  // can only switch it on.
  bool ignoreErrors = controller->getFamily() == KV_FAMILY_TOLVA ? false : getIgnoreEcc(false);
  // The drives of this command only: an existing unit keeps no ports from
  // an earlier command.
  portList.clear();
  std::string word;
  while (words >> word) {
    if (contains(word, "disk=")) {
      // Several disk= words add to one list. A port given twice throws code 8 from parsePortList.
      parsePortList("p" + valueAfterEquals(word));
    } else if (word == "ignoreecc") {
      ignoreErrors = true;
    } else if (isHelp(word)) {
      help()->printUnitStart("rebuild");
      return 0;
    } else {
      throw KV_Exception(68);
    }
  }
  startRebuild(ignoreErrors);
  return 0;
}

int LogicalDisk::startVerifyCommand(std::istream& words) {
  std::string word;
  if (!(words >> word)) {
    startVerify();
    return 0;
  }
  if (isHelp(word)) {
    help()->printUnitStart("verify");
    return 0;
  }
  throw KV_Exception(68);
}

int LogicalDisk::stopCommand(std::istream& words) {
  TaskWords read;
  readTaskWords(words, {"verify"}, 71, read, [] { help()->printUnitStop("all"); });
  if (read.helped) return 0;
  if (read.task == "verify") return stopVerifyCommand(read.rest);
  throw KV_Exception(71);
}

int LogicalDisk::stopVerifyCommand(std::istream& words) {
  std::string word;
  if (!(words >> word)) {
    stopVerify();
    return 0;
  }
  if (isHelp(word)) {
    help()->printUnitStop("verify");
    return 0;
  }
  throw KV_Exception(71);
}

int LogicalDisk::pauseCommand(std::istream& words) {
  TaskWords read;
  readTaskWords(words, {"rebuild"}, 74, read, [] { help()->printUnitPause("all"); });
  if (read.helped) return 0;
  if (read.task == "rebuild") return pauseRebuildCommand(read.rest);
  throw KV_Exception(74);
}

int LogicalDisk::pauseRebuildCommand(std::istream& words) {
  // Pausing takes no further words; any leftover word throws code 74 before the controller is
  // touched.
  if (!noWordLeft(words)) throw KV_Exception(74);
  pauseRebuild();
  return 0;
}

int LogicalDisk::resumeCommand(std::istream& words) {
  TaskWords read;
  readTaskWords(words, {"rebuild"}, 76, read, [] { help()->printUnitResume("all"); });
  if (read.helped) return 0;
  if (read.task == "rebuild") return resumeRebuildCommand(read.rest);
  throw KV_Exception(76);
}

int LogicalDisk::resumeRebuildCommand(std::istream& words) {
  // Any leftover word throws code 76 before the rebuild is resumed.
  if (!noWordLeft(words)) throw KV_Exception(76);
  resumeRebuild();
  return 0;
}

namespace {

bool onOrOff(const std::string& value) { return value == "on" || value == "off"; }

// The quiet mode that may follow "cache=" and "pellow=": "q" or "quiet".
std::string quietModeAfter(std::istream& words) {
  // The next word is consumed only if it exists. "set cache=off quiet" gives "quiet", but "set
  // cache=off name=x" throws 81, because a quiet word, if present, must follow directly.
  if (noWordLeft(words)) return "confirm";
  std::string mode;
  words >> mode;
  if (mode != "q" && mode != "quiet") throw KV_Exception(81);
  return mode;
}

}  // namespace

int LogicalDisk::setCommand(std::istream& words) {
  // An empty set command throws code 80, the same code as an unknown keyword.
  if (noWordLeft(words)) throw KV_Exception(80);
  // On the TOLVA family, only cache= and help reach a handler; every other keyword falls through
  // to code 80.
  const bool older = controller->getFamily() == KV_FAMILY_TOLVA;
  std::string word;
  while (words >> word) {
    const std::string value = valueAfterEquals(word);
    if (contains(word, "cache=")) {
      // The value is checked before the setter runs, so "cache=yes" throws 81 without printing any
      // progress line.
      if (!onOrOff(value)) throw KV_Exception(81);
      setCacheCommand(value, quietModeAfter(words));
    } else if (!older && contains(word, "autoverify=")) {
      if (!onOrOff(value)) throw KV_Exception(82);
      setAutoVerifyCommand(value);
    } else if (!older && contains(word, "ignoreecc=")) {
      if (!onOrOff(value)) throw KV_Exception(83);
      setIgnoreEccCommand(value);
    } else if (!older && contains(word, "name=")) {
      setNameCommand(value);
    } else if (!older && contains(word, "qpolicy=")) {
      if (!onOrOff(value)) throw KV_Exception(106);
      setQueuePolicyCommand(value);
    } else if (!older && contains(word, "pellow=")) {
      // Five spellings are accepted; the value is passed on exactly as typed to the pellow
      // handler.
      if (value != "protect" && value != "protection" && value != "balance" && value != "perform" &&
          value != "performance")
        throw KV_Exception(108);
      setPellowPolicyCommand(value, quietModeAfter(words));
    } else if (!older && contains(word, "identify=")) {
      setIdentifyCommand(value);
    } else if (isHelp(word)) {
      help()->printUnitSet();
      return 0;
    } else {
      throw KV_Exception(80);
    }
  }
  return 0;
}

namespace {

// A progress line, the setter, and "Done." or "Failed." with the error
// passed on.
template <typename Setter>
int progressed(const std::string& text, const std::string& path, const std::string& value, Setter setter) {
  // For example, "Naming unit /c0/u1 to [db] ... Done." The path argument carries the controller
  // name and unit id without the leading slash, which is part of the text.
  std::cout << text << path << " to [" << value << "] ... " << std::flush;
  try {
    setter();
  } catch (KV_Exception&) {
    std::cout << "Failed." << std::endl;
    throw;
  }
  std::cout << "Done." << std::endl;
  return 0;
}

}  // namespace

int LogicalDisk::setNameCommand(const std::string& value) {
  return progressed("Naming unit /", controller->getName() + "/" + idText, value, [&] { setName(value); });
}

int LogicalDisk::setIdentifyCommand(const std::string& value) {
  return progressed("Sending Identify request for unit /", controller->getName() + "/" + idText, value,
                    [&] { setIdentify(value); });
}

int LogicalDisk::setQueuePolicyCommand(const std::string& value) {
  return progressed("Setting Command Queuing Policy for unit /", controller->getName() + "/" + idText, value,
                    [&] { setQueuePolicy(value); });
}

int LogicalDisk::setIgnoreEccCommand(const std::string& value) {
  return progressed("Setting Ignore ECC Policy on /", controller->getName() + "/" + idText, value,
                    [&] { setIgnoreEcc(value == "on" ? 1 : 0); });
}

int LogicalDisk::setAutoVerifyCommand(const std::string& value) {
  return progressed("Setting Auto-Verify Policy on /", controller->getName() + "/" + idText, value,
                    [&] { setAutoVerify(value == "on" ? 1 : 0); });
}

int LogicalDisk::setPellowPolicyCommand(const std::string& value, const std::string& quietMode) {
  // Any of the quiet spellings, including "quiet_no_message", skips the warning. Without one, only
  // the Performance values ask for confirmation.
  const bool quiet = quietMode == "q" || quietMode == "quiet" || quietMode == "quiet_no_message";
  if ((value == "perform" || value == "performance") && !quiet) {
    std::ostringstream warning;
    warning << "Warning: Unit /" << controller->getName() << "/" << idText << " pellow policy is set to Performance"
            << " which may cause data loss in the event of power failure.";
    // A declined confirmation returns 0 without changing the policy or printing a progress line.
    if (!theShell->confirm(warning)) return 0;
  }
  return progressed("Setting Command Pellow Policy for unit /", controller->getName() + "/" + idText, value,
                    [&] { setPellowPolicy(value); });
}

int LogicalDisk::setCacheCommand(const std::string& value, const std::string& quietMode) {
  // This handler prints no progress text of its own; on a KV_Exception it only ends the line with
  // "Failed." and rethrows.
  try {
    setWriteCache(value == "on" ? 1 : 0, quietMode);
  } catch (KV_Exception&) {
    std::cout << "Failed." << std::endl;
    throw;
  }
  return 0;
}
