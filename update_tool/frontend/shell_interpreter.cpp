// The command interpreter carried by the Shell: the prompt loop, the
// command-file runner, the shell-level commands, the old-style maint and
// info commands, the object-path resolver and the focus commands.
#include <cctype>
#include <fstream>
#include <iostream>
#include <memory>

#include "devices/bbu.h"
#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "devices/enclosure.h"
#include "devices/enclosure_element.h"
#include "frontend/help.h"
#include "frontend/kv_exception.h"
#include "kvapi/kvapi.h"
#include "units/logical_disk.h"
#include "devices/phy.h"
#include "devices/port.h"
#include "frontend/shell.h"

namespace {

// The rest of a stream as its own string stream.
std::stringstream restOf(std::istream& words) {
  // Reads up to a NUL character, which in practice means the whole remaining input, line ends
  // included. An exhausted stream gives an empty stream.
  std::string rest;
  std::getline(words, rest, '\0');
  return std::stringstream(rest);
}

bool atEnd(std::istream& words) {
  // Consumes the leading whitespace as a side effect, so a stream holding only blanks counts as
  // ended.
  words >> std::ws;
  return words.eof();
}

std::string lowered(std::string text) {
  // Used only to compare host names without regard to case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

ControllerMgr* required(ControllerMgr* mgr) {
  // A missing manager is code 21; returning the pointer lets a call be chained right after the
  // check.
  if (mgr == nullptr) throw KV_Exception(21);
  return mgr;
}

}  // namespace

// executeLine returns 1 for every handled line, so the loop ends on quit, exit or q, or when
// standard input stops being good.
int Shell::runInteractive() {
  int more = 1;
  while (std::cin.good() && more != 0) {
    std::cout.flush();
    std::cout << getPrompt() << std::flush;
    // Lines hold at most 254 characters. A longer line sets getline's failbit, which ends the loop
    // after that line is run.
    char buffer[255] = {};
    std::cin.getline(buffer, sizeof buffer);
    try {
      const std::string line = prepareLine(buffer);
      // Preparation comes first, so "QUIT" or " exit " also ends the session.
      if (line == "quit" || line == "exit" || line == "q") break;
      if (line.empty()) continue;
      std::istringstream words(line);
      more = executeLine(words);
    } catch (KV_Exception& e) {
      // Outside error mode the first KV_Exception leaves the loop and reaches main's handler. In
      // error mode it is printed and the prompt comes back. Other exception types are never caught
      // here.
      if (!errorMode) throw;
      std::cerr << e.getMessage() << '\n';
    }
  }
  return 0;
}

int Shell::runCommandFile(const char* name) {
  // A null name opens "", which fails and throws the fixed text.
  std::ifstream file(name != nullptr ? name : "");
  if (!file) throw KV_Exception("Failed to open input command file");
  int more = 1;
  std::string line;
  // The runner stops at the end of the file rather than running the empty
  // text after the last line end, and passes over empty lines as the prompt
  // loop does.
  while (more != 0 && std::getline(file, line)) {
    // Lines from the file are only normalised, not lower-cased as typed lines are. An exception
    // from any line propagates and stops the rest of the file.
    normalizeLine(line);
    if (line.empty()) continue;
    std::cout << getPrompt() << line << '\n';
    std::istringstream words(line);
    more = executeLine(words);
  }
  return 0;
}

int Shell::processCommand(std::istream& words) {
  // An empty command is code 43. The member manager is passed on, so a command that needs it
  // before executeLine has run throws code 21 through required.
  if (atEnd(words)) throw KV_Exception(43);
  std::string word;
  if (!(words >> word)) throw KV_Exception(32);
  if (word == "show") return executeShow(controllerMgr, words);
  if (word == "flush") return executeFlush(controllerMgr, words);
  if (word == "rescan") return executeRescan(controllerMgr, words);
  if (word == "commit") return executeCommit(controllerMgr, words);
  if (word == "update") return executeUpdate(controllerMgr, words);
  if (word == "set") {
    required(controllerMgr)->setPolicyOldStyle(words);
    std::cout << '\n';
    return 0;
  }
  if (word == "help" || word == "?") {
    help->dispatch(words, "focus");
    return 0;
  }
  throw KV_Exception(41);
}

// With no words both summaries are shown. Each further word is handled in turn, so "show ver diag"
// prints both reports. An unknown word throws code 41 after any earlier word's output has been
// printed.
int Shell::executeShow(ControllerMgr* mgr, std::istream& words) {
  if (atEnd(words)) {
    required(mgr)->showControllerSummary();
    mgr->showEnclosureSummary();
    return 0;
  }
  std::string word;
  while (words >> word) {
    if (word == "ver" || word == "version") {
      std::cout << "CLI Version = " << kFrameworkVersion << '\n';
      std::cout << "API Version = " << kv_get_api_version() << '\n';
    } else if (word == "alarms") {
      std::string next;
      // The word after "alarms" is always taken as its argument, so "show alarms diag" passes
      // "diag" to showAlarmsReverse.
      if (words >> next)
        required(mgr)->showAlarmsReverse(next);
      else
        required(mgr)->showAlarms();
    } else if (word == "diag") {
      required(mgr)->showDiagAll();
    } else if (word == "rebuild") {
      required(mgr)->showRebuildSchedules();
    } else if (word == "verify") {
      required(mgr)->showVerifySchedules();
    } else if (word == "selftest") {
      required(mgr)->showSelftestSchedules();
    } else if (word == "help" || word == "?") {
      help->printShellCommand("show");
    } else {
      throw KV_Exception(41);
    }
    words >> std::ws;
  }
  return 0;
}

int Shell::executeFlush(ControllerMgr* mgr, std::istream& words) {
  // Only the first word is examined: with none, every controller is flushed; help prints usage;
  // anything else is code 91.
  if (atEnd(words)) {
    required(mgr)->flushAll();
    return 0;
  }
  std::string word;
  words >> word;
  if (word == "help" || word == "?") {
    help->printShellCommand("flush");
    return 0;
  }
  throw KV_Exception(91);
}

int Shell::executeCommit(ControllerMgr* mgr, std::istream& words) {
  // Same layout as flush: commit every controller, print help, or throw code 93.
  if (atEnd(words)) {
    required(mgr)->commitAll();
    return 0;
  }
  std::string word;
  words >> word;
  if (word == "help" || word == "?") {
    help->printShellCommand("commit");
    return 0;
  }
  throw KV_Exception(93);
}

int Shell::executeRescan(ControllerMgr* mgr, std::istream& words) {
  bool notify = true;
  std::string word;
  // All words are checked before anything runs. An unknown word throws code 89, and help returns
  // without rescanning even after "noscan". rescanAll runs once, with notify false only if
  // "noscan" appeared.
  while (words >> word) {
    if (word == "noscan") {
      notify = false;
    } else if (word == "help" || word == "?") {
      help->printShellCommand("rescan");
      return 0;
    } else {
      throw KV_Exception(89);
    }
  }
  required(mgr)->rescanAll(notify);
  return 0;
}

// The manager argument is ignored; the member manager is used.
int Shell::executeUpdate(ControllerMgr*, std::istream& words) {
  std::stringstream rest = restOf(words);
  std::string first;
  if (!(rest >> first)) throw KV_Exception(92);
  if (first == "help" || first == "?") {
    help->printShellCommand("update");
    return 0;
  }
  // The first word must contain "fw=", otherwise code 92. rest.str() holds the whole remainder
  // whatever has been read, so the stream passed on starts "update " followed by that first word.
  if (first.find("fw=") == std::string::npos) throw KV_Exception(92);
  std::stringstream update("update " + rest.str());
  required(controllerMgr)->update(update);
  return 0;
}

int Shell::executeMaint(ControllerMgr* mgr, std::istream& words) {
  // The first word picks the action and, for most actions, the next word names the controller
  // through findController. An unknown action is code 16.
  std::string word;
  words >> word;
  if (word == "?" || word == "help") {
    help->printMaint("maint");
    return 0;
  }
  if (word == "rescan") {
    std::stringstream rest = restOf(words);
    // Only the words count: blanks alone mean every controller.
    std::string text = rest.str();
    if (text.find_first_not_of(" \t\n") == std::string::npos) rest.str("");
    required(mgr)->rescanOldStyle(rest);
    std::cout << '\n';
    return 0;
  }
  if (word == "flush") {
    std::string name;
    words >> name;
    required(mgr)->findController(name)->flush(words);
    return 0;
  }
  // "commit" and "shutdown" both run the controller's commit.
  if (word == "commit" || word == "shutdown") {
    std::string name;
    words >> name;
    required(mgr)->findController(name)->commit();
    return 0;
  }
  if (word == "remove" || word == "export" || word == "deleteunit" || word == "createunit" ||
      word == "mediascan") {
    std::string name;
    words >> name;
    Controller* controller = required(mgr)->findController(name);
    if (word == "deleteunit") return controller->deleteUnitCommand(words);
    if (word == "createunit") return controller->createUnitOldStyle(words);
    if (word == "mediascan") return controller->mediascanCommand(words);
    // "remove" and "export" both end here.
    return controller->removeCommand(words);
  }
  if (word == "rebuild" || word == "verify") {
    std::string name, unitName;
    // The controller name is read first, then the unit name; the remaining words go to the unit's
    // command.
    words >> name >> unitName;
    LogicalDisk* unit = required(mgr)->findController(name)->findUnit(unitName);
    return word == "rebuild" ? unit->rebuildCommand(words) : unit->verifyCommand(words);
  }
  throw KV_Exception(16);
}

int Shell::executeInfo(ControllerMgr* mgr, std::istream& words) {
  std::string word;
  if (!(words >> word)) {
    required(mgr)->showControllerSummary();
    return 0;
  }
  if (word == "?" || word == "help") {
    help->printInfo();
    return 0;
  }
  // The read succeeded, so word has at least one character. Any word starting with 'c' is passed
  // to findController as it stands.
  if (word[0] == 'c') {
    required(mgr)->findController(word)->info(words);
    return 0;
  }
  throw KV_Exception(12);
}

namespace {

// Where the object part of a path begins: after a leading "//host", else at
// the start.
std::size_t objectPathStart(const std::string& path) {
  // "//h/c0" gives 3, "//h" gives 3 (its length), and "/c0/e1" gives 0.
  if (path.rfind("//", 0) != 0) return 0;
  const std::size_t slash = path.find('/', 2);
  return slash == std::string::npos ? path.size() : slash;
}

bool slashAt(const std::string& path, std::size_t position) {
  return position < path.size() && path[position] == '/';
}

}  // namespace

Object* Shell::resolveObject(ControllerMgr* mgr, const std::string& path) {
  // Slashes become blanks so the path splits into words: "//h/c0/u1" gives h, c0 and u1.
  std::string spaced = path;
  for (char& c : spaced)
    if (c == '/') c = ' ';
  std::istringstream in(spaced);
  std::vector<std::string> parts;
  for (std::string w; in >> w;) parts.push_back(w);
  if (parts.empty()) throw KV_Exception(43);
  std::size_t at = 0;
  if (path.rfind("//", 0) == 0) {
    const std::string host = lowered(parts[at++]);
    // The host is compared without regard to case, against both the short and the full name; a
    // mismatch is code 54. A path holding only the host resolves to the Shell itself.
    if (host != lowered(getHostName(true)) && host != lowered(getHostName(false))) throw KV_Exception(54);
    if (at == parts.size()) return this;
  }
  // An element of an enclosure by the word below its path; "slt" names a
  // slot only in the /cN/eM form.
  auto element = [&](Enclosure* enclosure, const std::string& word, bool controllerForm) -> Object* {
    // The tests look for substrings and run in this order. Under /cN/eM "slt3" is renamed "slot3".
    // Under /eN it contains no key and ends in code 2.
    if (word.find("slot") != std::string::npos || (controllerForm && word.find("slt") != std::string::npos)) {
      std::string key = word;
      if (controllerForm && key.rfind("slt", 0) == 0) key = "slot" + key.substr(3);
      return enclosure->findSlot(key);
    }
    if (word.find("fan") != std::string::npos) return enclosure->findFan(word);
    if (word.find("temp") != std::string::npos) return enclosure->findTempSensor(word);
    if (word.find("pwrs") != std::string::npos) return enclosure->findPowerSupply(word);
    if (word.find("alm") != std::string::npos) return enclosure->findAlarm(word);
    if (word.find("door") != std::string::npos) return enclosure->findDoor(word);
    throw KV_Exception(2);
  };
  const std::string first = parts[at++];
  // Only a word starting with 'c' or 'e' can follow the host; anything else is code 2.
  if (first.empty() || (first[0] != 'c' && first[0] != 'e')) throw KV_Exception(2);
  const bool last = at == parts.size();
  if (first[0] == 'e') {
    EnclosureWirren* enclosure = required(mgr)->findEnclosure(first);
    if (last) return enclosure;
    // An enclosure named directly takes at most one element word below it.
    if (at + 1 != parts.size()) throw KV_Exception(2);
    return element(enclosure, parts[at], false);
  }
  Controller* controller = required(mgr)->findController(first);
  if (last) return controller;
  const std::string w = parts[at++];
  const bool final = at == parts.size();
  if (w[0] == 'u') {
    if (!final) throw KV_Exception(2);
    return static_cast<Object*>(controller->findUnit(w));
  }
  // "phy" is tested before the general 'p' branch, because a phy name also starts with 'p'.
  if (w.rfind("phy", 0) == 0) {
    if (!final) throw KV_Exception(2);
    return static_cast<Object*>(controller->findPhy(w));
  }
  if (w[0] == 'e') {
    if (final) return controller->findEnclosure(w);
    // An element below a controller's enclosure is named by a short path:
    // the '/' before the element word is the 7th or 8th character of
    // "/cN/eM/...". Counted from the "//host" part's end, so the host name's
    // length does not decide.
    const std::size_t base = objectPathStart(path);
    // "/c0/e1/slot2" has its slash at offset 6 and "/c10/e1/slot2" at 7. "/c10/e10/slot2" has it
    // at 8 and is refused with code 2.
    if (!slashAt(path, base + 6) && !slashAt(path, base + 7)) throw KV_Exception(2);
    Enclosure* enclosure = controller->findEnclosure(w);
    if (at + 1 != parts.size()) throw KV_Exception(2);
    return element(enclosure, parts[at], true);
  }
  if (w[0] == 'p') {
    if (!final) throw KV_Exception(2);
    return static_cast<Object*>(controller->findPort(w));
  }
  if (w == "bbu") return static_cast<Object*>(controller->getBbu());
  throw KV_Exception(2);
}

namespace {

// The "//host" part of a focus path.
std::string hostPart(const std::string& focus) {
  // "//h/c0/u1" gives "//h", and a focus with no third slash is returned whole.
  const std::size_t slash = focus.find('/', 2);
  return slash == std::string::npos ? focus : focus.substr(0, slash);
}

}  // namespace

// The fresh manager exists only for validation and is released on return. Focus and prompt change
// only after the target has resolved, so a throw leaves both as they were.
int Shell::executeUriCommand(std::istream& words) {
  if (!newInputStyle) throw KV_Exception(55);
  std::string target;
  if (!(words >> target) || target.empty() || !atEnd(words)) throw KV_Exception(42);
  // A full discovery serves the validation only.
  auto mgr = std::make_unique<ControllerMgr>();
  std::string next;
  if (target.rfind("//", 0) == 0) {
    if (target.size() == 2) throw KV_Exception(44);
    const std::size_t slash = target.find('/', 2);
    const std::string host = target.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    // The host is compared exactly here, while resolveObject ignores case, so a differently cased
    // host fails this check first.
    if (host != getHostName(true) && host != getHostName(false)) throw KV_Exception(54);
    resolveObject(mgr.get(), target);
    next = target;
  } else if (target == "..") {
    const std::size_t last = focus.rfind('/');
    // ".." drops the last path part: "//h/c0/u1" becomes "//h/c0". At "//h" the last slash is at
    // offset 1, so the focus stays.
    next = last != std::string::npos && last >= 2 ? focus.substr(0, last) : focus;
  } else if (target == "/") {
    next = hostPart(focus);
  } else if (target.rfind("/c", 0) == 0 || target.rfind("/e", 0) == 0) {
    // A path starting "/c" or "/e" is placed under the current host and validated; any other path
    // starting with '/' is code 44.
    next = hostPart(focus) + target;
    resolveObject(mgr.get(), next);
  } else if (target[0] == '/') {
    throw KV_Exception(44);
  } else {
    // A relative target is appended to the focus: "u1" at "//h/c0" is validated as "//h/c0/u1".
    next = focus + "/" + target;
    resolveObject(mgr.get(), next);
  }
  focus = next;
  prompt = getFocus() + "> ";
  return 0;
}

int Shell::executeUriLine(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  // The command word is skipped; exactly one target must follow, else code 43.
  words >> command;
  if (!newInputStyle) throw KV_Exception(55);
  std::string target;
  if (!(words >> target) || target.empty() || !atEnd(words)) throw KV_Exception(43);
  std::istringstream rest(target);
  return executeUriCommand(rest);
}

// Makes the same moves as executeUriCommand without any discovery, so a target is not checked
// against the machine.
int Shell::changeFocus(std::istream& words) {
  if (!newInputStyle) throw KV_Exception(55);
  std::string target;
  if (!(words >> target) || target.empty() || !atEnd(words)) throw KV_Exception(43);
  if (target.rfind("//", 0) == 0) {
    if (target.size() == 2) throw KV_Exception(44);
    const std::size_t slash = target.find('/', 2);
    const std::string host = target.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (host != getHostName(true) && host != getHostName(false)) throw KV_Exception(54);
    focus = target;
  } else if (target == "..") {
    const std::size_t last = focus.rfind('/');
    if (last != std::string::npos && last >= 2) focus = focus.substr(0, last);
  } else if (target == "/") {
    focus = hostPart(focus);
  } else if (target.rfind("/c", 0) == 0 || target.rfind("/e", 0) == 0) {
    focus = hostPart(focus) + target;
  } else if (target[0] == '/') {
    throw KV_Exception(44);
  } else {
    std::cout << "I have to validate object here..." << std::endl;
    // A relative target is appended as typed.
    focus += "/" + target;
  }
  prompt = getFocus() + "> ";
  return 0;
}

// With the old input style, or for an absolute path, the command is left unchanged. At focus
// "//h/c0", "./u1 show" becomes "//h/c0/u1 show" and "show" becomes "//h/c0 show". Always returns
// 0.
int Shell::makeFocusRelative(std::string& command) {
  if (!newInputStyle) return 0;
  if (!command.empty() && command[0] == '/') return 0;
  if (command.rfind("./", 0) == 0)
    command = focus + command.substr(command.find('/'));
  else
    command = focus + " " + command;
  return 0;
}
