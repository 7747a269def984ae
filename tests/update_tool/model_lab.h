// The simulated lab installed as the library's driver layer for one test,
// with a session (logging off) for the object model to use.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "controllers/controller_mgr.h"
#include "core/api_error.h"
#include "frontend/kv_exception.h"
#include "frontend/object.h"
#include "thrown_code.h"
#include "os/linux_os_layer.h"
#include "scenario_copy.h"
#include "frontend/shell.h"
#include "sim_kernel.h"

namespace modeltest {

// A driver layer over nothing, left behind by each test.
struct NoMachine : kv::Kernel {
  int uname(kv::UnameInfo& out) override {
    out.machine = "i686";
    out.release = "6.1.0";
    return 0;
  }
  int readFile(const std::string&, std::string& out, std::size_t) override {
    out = "Character devices:\n";
    return 0;
  }
  int listDirectory(const std::string&, std::vector<std::string>&) override { return fail(); }
  int statNode(const std::string&, kv::NodeInfo&) override { return fail(); }
  int makeCharNode(const std::string&, unsigned, unsigned, unsigned) override { return fail(); }
  int removeNode(const std::string&) override { return fail(); }
  int writeFile(const std::string&, const std::string&) override { return fail(); }
  int open(const std::string&, int) override { return fail(); }
  int close(int) override { return fail(); }
  int ioctl(int, unsigned long, void*) override { return fail(); }
  static int fail() {
    errno = ENOENT;
    return -1;
  }
};

// Standard output and error captured for the test's life.
class Captured {
public:
  Captured() : out_(std::cout.rdbuf(outText.rdbuf())), err_(std::cerr.rdbuf(errText.rdbuf())) {}
  ~Captured() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  std::string out() {
    std::string t = outText.str();
    outText.str("");
    return t;
  }
  std::string err() {
    std::string t = errText.str();
    errText.str("");
    return t;
  }

private:
  std::ostringstream outText, errText;
  std::streambuf* out_;
  std::streambuf* err_;
};

inline std::function<void(kvsim::Json&)> keeping(const std::set<std::string>& names) {
  return [names](kvsim::Json& s) {
    kvsim::Json kept = kvsim::Json::array();
    for (const auto& c : s["controllers"])
      if (names.count(c["name"].get<std::string>()) != 0) kept.push_back(c);
    s["controllers"] = kept;
  };
}

// The lab's clock is held: what follows it moves only when a test advances it.
class ModelLab : public ::testing::Test {
protected:
  explicit ModelLab(const std::function<void(kvsim::Json&)>& edit = {})
      : copy_(KVSIM_LAB_SCENARIO, kvsim::holdingClock(edit)), kernel_(copy_.path(), 4343) {
    kv::LinuxOsLayer::reset(kernel_);
    kv::ApiError::clear();
    ::setenv("KV_CLI_LOG", "OFF", 1);
    shell_ = std::make_unique<Shell>();
    theShell = shell_.get();
  }
  ~ModelLab() override {
    theShell = nullptr;
    shell_.reset();
    ::unsetenv("KV_CLI_LOG");
    static NoMachine nothing;
    kv::LinuxOsLayer::reset(nothing);
  }

  kvsim::ScenarioCopy copy_;
  kvsim::SimKernel kernel_;
  std::unique_ptr<Shell> shell_;
  Captured io_;
};

// The lab with the object model discovered over it, for running command
// lines on its objects.
class CommandLab : public ModelLab {
protected:
  explicit CommandLab(const std::function<void(kvsim::Json&)>& edit = {}) : ModelLab(edit) {}

  // Runs a command line on an object and gives what it printed.
  std::string run(Object* object, const std::string& line) {
    std::stringstream words(line);
    object->processCommand(words);
    return io_.out();
  }
  // The code the command line is refused with, 0 when it is taken.
  int code(Object* object, const std::string& line) {
    return thrownCode([&] { run(object, line); });
  }

  ControllerMgr mgr;
};

}  // namespace modeltest
