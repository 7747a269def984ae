// Scenario files: the description of the simulated machine, which is also
// its state. Loading checks the whole file and says precisely what is wrong.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "json.h"
#include "param_tables.h"
#include "request_log.h"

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

// The scenario file and its state, shared by every process that works on
// it: each access takes a lock on the file (shared to read, exclusive to
// change), and a change is written back before the lock is released. Each
// store keeps the state it last read or wrote and reads the file again only
// when another process (or a person) has written it since, which the count
// of state writes in the request log and the file's size and change time
// tell. A state is written only when a change really changed it. A scenario
// marked "sample": true is never written: its state stays in this object.
class ScenarioStore {
public:
  // Loads and checks the scenario; throws ScenarioError. A store opened for
  // reading only (kvsim show) does not need a writable file.
  explicit ScenarioStore(std::string path, bool readOnly = false);
  ~ScenarioStore();
  ScenarioStore(const ScenarioStore&) = delete;
  ScenarioStore& operator=(const ScenarioStore&) = delete;

  const std::string& path() const { return path_; }
  bool isSample() const { return sample_; }

  Json snapshot() const;
  // Runs fn on the current state under the shared lock, without a copy.
  void view(const std::function<void(const Json&)>& fn) const;
  // Runs fn on the state under the exclusive lock. fn returns false when it
  // changed nothing; otherwise the state is written back when it differs
  // from the one last read or written. When fn throws, its changes are undone.
  void update(const std::function<bool(Json&)>& fn);
  // Inside update: the state as last read or written, for a change that
  // tells by comparing a part of the state whether it changed anything.
  const Json& saved() const { return saved_; }
  // The request log beside the state: read it inside view, change it inside update.
  RequestLog& requestLog() const { return *log_; }

private:
  // Identifies what the file held when this store last read or wrote it.
  struct Version {
    std::uint64_t stateWrites = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t changedNs = 0;
    bool operator==(const Version&) const = default;
  };

  void openFile() const;
  void closeFile() const;
  // Locks the file (LOCK_SH or LOCK_EX) and brings the state up to date.
  void lock(int how) const;
  void unlock() const;
  Version fileVersion(const struct stat& info) const;
  void write(const Json& state);

  std::string path_;
  bool sample_ = false;
  bool readOnly_ = false;
  mutable std::mutex mutex_;
  mutable int fd_ = -1;
  // A forked process shares the open file, and with it the lock, with its
  // parent: it opens the file again. The forks of this process when opened:
  mutable unsigned openedAfterForks_ = 0;
  mutable Version version_;
  mutable bool loaded_ = false;
  std::unique_ptr<RequestLog> log_;
  mutable Json state_;  // the state every access works on
  mutable Json saved_;  // the state as last read or written
};

}  // namespace kvsim
