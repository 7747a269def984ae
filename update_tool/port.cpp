#include "port.h"

#include <string>

#include "controller.h"
#include "help.h"
#include "kv_exception.h"
#include "shell.h"

Port::Port(Controller* owner, const std::string& name, int number, ObjectId driveId)
    : owner(owner), name(name), number(number), driveId(driveId), path("/" + owner->getName() + "/" + name) {}

int Port::processCommand(std::istream& words) {
  words >> std::ws;
  std::string word;
  if (words.eof() || !(words >> word)) throw KV_Exception(36);
  if (word == "help" || word == "?") {
    theShell->getHelp()->printPort("all");
    return 0;
  }
  // show, set and export/remove read the drive through the library's drive
  // entry points (status, model, serial, capacity, SMART data, identify,
  // removal); they join here once those entry points are there.
  throw KV_Exception(35);
}
