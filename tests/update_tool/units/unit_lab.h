// The lab for the unit tests: the four controllers the update tool handles,
// each with spare drives that may go into new units (on the newer
// generations a drive is usable only while bit 0 of its flag byte is clear).
#pragma once

#include <set>
#include <sstream>
#include <string>

#include "controllers/controller.h"
#include "controllers/controller_mgr.h"
#include "frontend/kv_exception.h"
#include "units/logical_disk.h"
#include "model_lab.h"

namespace unittest {

using modeltest::ModelLab;

using modeltest::codeOf;
using modeltest::thrownCode;

inline kvsim::Json drive(int port, bool older) {
  kvsim::Json d = {{"port", port},
                   {"model", "SIM-DISK 500GB"},
                   {"serial", "SDU" + std::to_string(port)},
                   {"firmware", "SD1.04"},
                   {"capacity", 976773168}};
  if (!older) d["flags"] = 0;
  return d;
}

// Spare drives: older c0 ports 0-3, nessa c2 ports 6-7, vantor c3 ports
// 8-27, yelva c4 ports 4-11; every newer-family drive usable.
// Only the controllers named are kept: every request of the simulator reads
// and writes the whole state.
inline void spareDrives(kvsim::Json& s, const std::set<std::string>& names) {
  kvsim::Json kept = kvsim::Json::array();
  for (auto c : s["controllers"]) {
    const std::string name = c["name"].get<std::string>();
    if (names.count(name) == 0) continue;
    const bool older = name == "older";
    const int from = older ? 0 : name == "nessa" ? 6 : name == "vantor" ? 8 : 4;
    const int to = older ? 3 : name == "nessa" ? 7 : name == "vantor" ? 27 : 11;
    if (!c.contains("drives")) c["drives"] = kvsim::Json::array();
    std::set<int> taken;
    for (auto& d : c["drives"]) {
      d["flags"] = 0;
      taken.insert(d["port"].get<int>());
    }
    for (int p = from; p <= to; ++p)
      if (taken.count(p) == 0) c["drives"].push_back(drive(p, older));
    kept.push_back(c);
  }
  s["controllers"] = kept;
}

class UnitLab : public ModelLab {
protected:
  explicit UnitLab(const std::set<std::string>& names, const std::function<void(kvsim::Json&)>& more = {})
      : ModelLab([names, more](kvsim::Json& s) {
          spareDrives(s, names);
          if (more) more(s);
        }),
        mgr(std::make_unique<ControllerMgr>()) {
    io_.out();
    io_.err();
  }

  Controller* controller(const char* name) { return mgr->findController(name); }
  LogicalDisk* unit(const char* controllerName, const char* unitName) {
    return controller(controllerName)->findUnit(unitName);
  }
  // Runs the words on an object and gives what it printed.
  std::string run(Object* object, const std::string& line) {
    std::stringstream words(line);
    object->processCommand(words);
    return io_.out();
  }
  // The code a command line throws on an object (0: none).
  int refused(Object* object, const std::string& line) {
    std::stringstream words(line);
    return thrownCode([&] { object->processCommand(words); });
  }
  // A fresh discovery, as the next command line would see the controllers.
  void rediscover() {
    mgr = std::make_unique<ControllerMgr>();
    io_.out();
    io_.err();
  }
  std::unique_ptr<ControllerMgr> mgr;
};

}  // namespace unittest
