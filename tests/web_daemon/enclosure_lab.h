// The lab's enclosure controllers for the enclosure tests: "vantor" (family
// 6, a SAF-TE enclosure with 8 slots, 2 fans, 2 supplies and 2 sensors),
// "yelva" (family 8, an SES enclosure with 4 slots, 2 fans, 2 supplies, 2
// sensors and an alarm) and "nessa" (family 4, no enclosure services).
// The SES element states are set per test; the drive on yelva's port 1 sits
// in slot 2.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kvapi/kvapi.h"
#include "newer_lab.h"
#include "scenario.h"

namespace enclosuretest {

using kvsim::Json;

// SES element type codes of the lab's enclosure.
inline constexpr int kSesSlot = 23;
inline constexpr int kSesFan = 3;
inline constexpr int kSesSupply = 2;
inline constexpr int kSesSensor = 4;

// Status bytes (hex, 4 bytes) per SES element type.
using SesStates = std::map<int, std::vector<std::string>>;

inline void setSesStates(Json& scenario, const SesStates& states) {
  Json& yelva = kvtest::labController(scenario, "yelva");
  for (Json& group : yelva["enclosures"][0]["subenclosures"][0]["elements"]) {
    const auto found = states.find(group["type"].get<int>());
    if (found == states.end()) continue;
    Json list = Json::array();
    for (const std::string& s : found->second) list.push_back(s);
    group["status"] = list;
  }
}

inline const std::vector<std::string> kAllEnclosureControllers = {"vantor", "yelva", "nessa"};

// Keeps the named controllers of the lab (fewer controllers, quicker pages).
inline std::function<void(Json&)> enclosureMachine(SesStates states, std::vector<std::string> names) {
  return [states, names](Json& scenario) {
    Json kept = Json::array();
    for (Json& c : scenario["controllers"]) {
      const std::string name = c.value("name", "");
      for (const std::string& n : names)
        if (name == n) kept.push_back(c);
    }
    scenario["controllers"] = kept;
    for (Json& c : scenario["controllers"]) {
      if (c.value("name", "") != "yelva") continue;
      // A four-bay enclosure with the drive of port 1 in bay 2, instead of
      // the lab's twelve bays with drives and units on ports 12-17.
      Json drives = Json::array(), units = Json::array();
      for (const Json& d : c["drives"])
        if (d["port"].get<int>() < 12) drives.push_back(d);
      for (const Json& u : c["units"])
        if (u["number"].get<int>() < 5) units.push_back(u);
      c["drives"] = drives;
      c["units"] = units;
      for (const char* table : {"0x020C", "0x020D", "0x020E", "0x020F", "0x0210", "0x0211"}) c["params"].erase(table);
      for (Json& group : c["enclosures"][0]["subenclosures"][0]["elements"])
        if (group["type"] == kSesSlot) {
          group["count"] = 4;
          group.erase("status");
        }
      c["params"]["0x0201"] = {{"30", 0}, {"31", 2}};
      setSesStates(scenario, states);
    }
  };
}

class EnclosureLab : public kvtest::NewerLab {
protected:
  explicit EnclosureLab(SesStates states = {}, std::vector<std::string> names = kAllEnclosureControllers)
      : NewerLab(enclosureMachine(std::move(states), std::move(names))) {}

  // The controller's first enclosure.
  static ObjectId firstEnclosure(uint8_t slot) {
    ObjectIdList16 list;
    std::memset(&list, 0, sizeof list);
    EXPECT_EQ(kv_get_enclosure_list(kvtest::controllerId(slot), &list), 0);
    EXPECT_EQ(list.count, 1u);
    return list.ids[0];
  }

  // Changes yelva's SES element states in the shared state, as the
  // enclosure would between two reads.
  void changeSesStates(const SesStates& states) {
    kvsim::ScenarioStore store(copy_.path());
    store.update([&](Json& scenario) {
      setSesStates(scenario, states);
      return true;
    });
  }

  // The events posted to a controller, oldest first.
  Json postedEvents(const std::string& name) const {
    const Json state = controllerState(name);
    return state.contains("events") ? state["events"] : Json::array();
  }
};

}  // namespace enclosuretest
