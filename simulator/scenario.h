// Scenario files: the description of the simulated machine, which is also
// its state. Loading checks the whole file and says precisely what is wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "json.h"
#include "param_tables.h"

namespace kvsim {

constexpr int kScenarioFormat = 1;

// The three drivers the library knows, with their node prefixes.
struct DriverName {
  const char* name;
  const char* nodePrefix;
  Series series;
};
const DriverName* knownDriver(const std::string& name);

// Throws ScenarioError when the scenario cannot be used; origin names the file.
void validateScenario(const Json& scenario, const std::string& origin);
Json parseScenario(const std::string& text, const std::string& origin);

// Adds the state fields a scenario may leave out, so that references into
// the state stay valid while a request changes it.
void prepareState(Json& scenario);

// Lookups in a validated scenario; null when absent.
Json* findController(Json& scenario, const std::string& name);
Json* findControllerByHost(Json& scenario, long host);
Json* findDriver(Json& scenario, const std::string& name);
const Json* findDriver(const Json& scenario, const std::string& name);

// Family code of a controller: 3 on the older driver, else from its architecture id (-1 when none).
int controllerFamily(const Json& controller);
Series controllerSeries(const Json& controller);

// The scenario file and its state. Every access reads the file under a file
// lock and an update writes it back before the lock is released, so that
// several processes work on the same controllers. A scenario marked
// "sample": true is never written: its state stays in this object.
class ScenarioStore {
public:
  // Loads and checks the scenario; throws ScenarioError. A store opened for
  // reading only (kvsim show) does not need a writable file.
  explicit ScenarioStore(std::string path, bool readOnly = false);

  const std::string& path() const { return path_; }
  bool isSample() const { return sample_; }

  Json snapshot() const;
  // Runs fn on the current state under the shared lock, without a copy.
  void view(const std::function<void(const Json&)>& fn) const;
  // Runs fn on the state under the exclusive lock; writes the state back
  // when fn returns true. fn returns false only when it changed nothing.
  void update(const std::function<bool(Json&)>& fn);

private:
  Json load(int fd) const;

  std::string path_;
  bool sample_ = false;
  mutable std::mutex mutex_;
  Json memory_;  // the state of a sample scenario
  // The file text this object last read or wrote, and its state: while the
  // file still holds that text, the next request reuses the state instead of
  // parsing and checking the file again.
  mutable std::string lastText_;
  mutable Json lastState_;
};

}  // namespace kvsim
