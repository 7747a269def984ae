// The command interpreter carried by the Shell: the prompt loop, the
// command-file runner and the shell-level commands.
#include <fstream>
#include <iostream>

#include "controller_mgr.h"
#include "help.h"
#include "kv_exception.h"
#include "kvapi/kvapi.h"
#include "shell.h"

int Shell::runInteractive() {
  int more = 1;
  while (std::cin.good() && more != 0) {
    std::cout.flush();
    std::cout << getPrompt() << std::flush;
    char buffer[255] = {};
    std::cin.getline(buffer, sizeof buffer);
    try {
      const std::string line = prepareLine(buffer);
      if (line == "quit" || line == "exit" || line == "q") break;
      if (line.empty()) continue;
      std::istringstream words(line);
      more = executeLine(words);
    } catch (KV_Exception& e) {
      if (!errorMode) throw;
      std::cerr << e.getMessage() << '\n';
    }
  }
  return 0;
}

int Shell::runCommandFile(const char* name) {
  std::ifstream file(name != nullptr ? name : "");
  if (!file) throw KV_Exception("Failed to open input command file");
  int more = 1;
  std::string line;
  // The runner stops at the end of the file rather than running the empty
  // text after the last line end.
  while (more != 0 && std::getline(file, line)) {
    normalizeLine(line);
    std::cout << getPrompt() << line << '\n';
    std::istringstream words(line);
    more = executeLine(words);
  }
  return 0;
}

int Shell::processCommand(std::istream& words) {
  words >> std::ws;
  if (words.eof()) throw KV_Exception(43);
  std::string word;
  if (!(words >> word)) throw KV_Exception(32);
  if (word == "help" || word == "?") {
    help->dispatch(words, "focus");
    return 0;
  }
  if (word == "update") {
    std::string first;
    std::string rest;
    std::getline(words, rest);
    std::istringstream peek(rest);
    if (!(peek >> first)) throw KV_Exception(92);
    if (first == "help" || first == "?") {
      help->printShellCommand("update");
      return 0;
    }
    if (first.find("fw=") == std::string::npos) throw KV_Exception(92);
    std::stringstream update("update " + rest);
    if (controllerMgr == nullptr) throw KV_Exception(23);
    controllerMgr->update(update);
    return 0;
  }
  if (word == "show") {
    std::string what;
    if (!(words >> what)) {
      if (controllerMgr == nullptr) throw KV_Exception(23);
      controllerMgr->showControllerSummary();
      controllerMgr->showEnclosureSummary();
      return 0;
    }
    do {
      if (what == "ver" || what == "version") {
        std::cout << "CLI Version = " << kFrameworkVersion << '\n';
        std::cout << "API Version = " << kv_get_api_version() << '\n';
      } else if (what == "help" || what == "?") {
        help->printShellCommand("show");
      } else {
        // alarms, diag and the schedules come with the event and schedule
        // displays of the controllers.
        throw KV_Exception(41);
      }
    } while (words >> what);
    return 0;
  }
  // flush, rescan, commit and set need the unit and maintenance operations
  // of the controllers.
  throw KV_Exception(41);
}
