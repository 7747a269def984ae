// A simulated machine for driver-layer tests: a scenario written to a
// temporary file, a SimKernel over it, and a LinuxOsLayer built on it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "json.h"
#include "os/linux_os_layer.h"
#include "sim_kernel.h"

namespace ostest {

using Json = nlohmann::json;

// A scenario with the given drivers and controllers and nothing else.
inline Json machine(Json drivers, Json controllers, std::string release = "2.6.24") {
  return Json{{"kvsim", 1},
              {"uname", {{"machine", "i686"}, {"release", release}}},
              {"drivers", std::move(drivers)},
              {"controllers", std::move(controllers)},
              {"faults", Json::array()}};
}

inline Json nessaController(const std::string& name, int host, int node, int arch = 4,
                            const std::string& driver = "vx-nxxx") {
  return Json{{"name", name}, {"driver", driver}, {"host", host}, {"node", node}, {"architecture", arch}};
}

class SimMachine {
public:
  explicit SimMachine(const Json& scenario) {
    char name[] = "/tmp/kv_os_layer_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    std::string text = scenario.dump(2);
    if (fd >= 0) {
      (void)!write(fd, text.data(), text.size());
      close(fd);
    }
    kernel_ = std::make_unique<kvsim::SimKernel>(path_);
  }
  ~SimMachine() { std::remove(path_.c_str()); }

  kvsim::SimKernel& kernel() { return *kernel_; }
  Json state() const { return kernel_->state(); }

  // The node entry of the simulated /dev, or null.
  Json node(const std::string& path) const {
    for (const Json& n : state().value("nodes", Json::array()))
      if (n.value("path", "") == path) return n;
    return nullptr;
  }

private:
  std::string path_;
  std::unique_ptr<kvsim::SimKernel> kernel_;
};

}  // namespace ostest
