// The simulated kernel: implements the library's kernel seam over a scenario
// file. "/proc/devices", the SCSI host listings, the device nodes and uname
// come from the scenario's state; open, close and ioctl on a node reach the
// simulated driver and controller behind it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/kernel.h"
#include "json.h"
#include "request_log.h"
#include "scenario.h"
#include "sim_clock.h"

namespace kvsim {

// Default uname values when the scenario gives none.
inline constexpr const char* kDefaultMachine = "i686";
inline constexpr const char* kDefaultRelease = "6.1.0-18-686-pae";
// Driver version when a driver's "compat" gives none.
inline constexpr const char* kDefaultDriverVersion = "3.26.00.016";

class SimKernel : public kv::Kernel {
public:
  // Loads the scenario (throws ScenarioError with a clear text when it cannot
  // be used). pid is the process the requests are made for (the driver lock
  // belongs to it); 0 means whichever process makes the call.
  explicit SimKernel(std::string scenarioPath, int pid = getpid());

  int uname(kv::UnameInfo& out) override;
  int readFile(const std::string& path, std::string& out, std::size_t maxBytes = 0) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int statNode(const std::string& path, kv::NodeInfo& out) override;
  int makeCharNode(const std::string& path, unsigned mode, unsigned major, unsigned minor) override;
  int removeNode(const std::string& path) override;
  int writeFile(const std::string& path, const std::string& data) override;
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* buffer) override;

  // For tests and kvsim show.
  const std::string& scenarioPath() const { return store_.path(); }
  int pid() const;
  void setPid(int pid);
  // The whole state, each controller with its "requestCount" from the request log.
  Json state() const;
  // The requests that reached the controller of a SCSI host (or of a name)
  // and are kept (the last kLoggedEntriesLimit), oldest first.
  std::vector<LoggedRequest> requestLog(int host) const;
  std::vector<LoggedRequest> requestLog(const std::string& controllerName) const;
  // Every request the controller got, also those no longer kept or cleared.
  std::uint64_t requestCount(const std::string& controllerName) const;
  // Forgets the kept requests of every controller (the counts go on).
  void clearRequestLog();
  // The simulated clock, for every process sharing the scenario (sim_clock.h):
  // holdClock stops it at the instant it shows, runClock lets it run on from
  // there, advanceClock moves it forward (lock time-outs, tasks, battery tests).
  // An advance that would put it outside the instants it can show throws a
  // ScenarioError and leaves the state as it was.
  void holdClock();
  void runClock();
  void advanceClock(std::int64_t milliseconds);
  std::int64_t nowMs() const;
  // Number of descriptors open on simulated nodes.
  std::size_t openDescriptors() const;

private:
  template <typename F>
  int guarded(F&& body);

  ScenarioStore store_;
  int pid_;
  mutable std::mutex mutex_;
  std::map<int, std::string> open_;  // descriptor -> controller name
  int nextFd_ = 0x4B560;
};

}  // namespace kvsim
