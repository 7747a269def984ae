// Discovers every controller of the machine and keeps one object of its
// family's class per controller, under "c" and the controller number.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "kvapi/kvapi.h"

class Controller;
class Enclosure;
class EnclosureWirren;
class Object;

class ControllerMgr {
public:
  // Discovery: the library's controller list, then one object per entry; a
  // controller that fails to build is reported on standard error and left
  // out together with its enclosures. A failed controller list throws.
  ControllerMgr();
  virtual ~ControllerMgr();
  ControllerMgr(const ControllerMgr&) = delete;
  ControllerMgr& operator=(const ControllerMgr&) = delete;

  // The firmware update of every newer-family controller, in name order;
  // code 23 when there is no controller. Takes the stream's whole text from
  // "update" on.
  int update(std::stringstream& words);

  // The controller under exactly this name; code 3 when missing.
  Controller* findController(const std::string& name) const;

  // Enclosures known by number alone ("e" + number, family 6); code 112
  // when missing.
  EnclosureWirren* findEnclosure(const std::string& name) const;

  int flushAll();
  int commitAll();
  int rescanAll(bool makeOsAware);
  // The old-style "maint rescan [c<N> ...] [noscan]".
  int rescanOldStyle(std::stringstream& words);

  // The alarm table: the header, then every controller's events oldest
  // first; with a word, "reverse" lists them newest first, "help" or "?"
  // prints the show help and anything else is code 56.
  void showAlarms();
  void showAlarmsReverse(const std::string& word);
  void showDiagAll();
  // Every controller's schedule table; a controller that fails is passed
  // over without a word.
  void showRebuildSchedules();
  void showVerifySchedules();
  void showSelftestSchedules();
  // The old-style "set rebuild|verify|cache|autoverify|overwriteecc ...".
  int setPolicyOldStyle(std::istream& words);

  // The controller list of "show" and "info".
  void showControllerSummary();
  void showEnclosureSummary();

  const std::map<std::string, std::unique_ptr<Controller>>& getControllers() const { return controllers; }
  const std::map<std::string, std::unique_ptr<Enclosure>>& getEnclosuresByPath() const { return enclosuresByPath; }
  const std::map<std::string, std::unique_ptr<EnclosureWirren>>& getEnclosuresByNumber() const {
    return enclosuresByNumber;
  }

private:
  void discoverEnclosures(ObjectIdList16 list);

  std::map<std::string, std::unique_ptr<Controller>> controllers;
  // Family 8 under "/cN/eM", family 6 under "eM" (a later controller's
  // enclosure of the same number takes the entry).
  std::map<std::string, std::unique_ptr<Enclosure>> enclosuresByPath;
  std::map<std::string, std::unique_ptr<EnclosureWirren>> enclosuresByNumber;
};
