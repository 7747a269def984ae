#include "run_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "elf_needed.h"
#include "scenario.h"
#include "scenario_copy.h"
#include "scenario_error.h"

extern char** environ;

namespace kvsim {
namespace {

namespace fs = std::filesystem;

// kvsim's own failures, distinct from any status the program gives.
constexpr int kKvsimFailed = 125;

constexpr const char* kUsage = "usage: kvsim run --scenario FILE [--files DIR] -- PROGRAM [ARG...]";

struct RunFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void failSystem(const std::string& what) {
  throw RunFailure(what + ": " + std::strerror(errno));
}

void mountOrFail(const char* source, const std::string& target, const char* type, unsigned long flags,
                 const char* data = nullptr) {
  if (::mount(source, target.c_str(), type, flags, data) != 0)
    failSystem(std::string("cannot mount ") + (source ? source : type ? type : "") + " on " + target);
}

// A private mount namespace in which nothing mounted reaches the host.
void enterPrivateNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM) failSystem("cannot create a private mount namespace");
    // Not privileged: a user namespace in which this user is root.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      failSystem("cannot create a private mount namespace (run kvsim as root, or allow user namespaces)");
    auto write = [](const std::string& path, const std::string& text) {
      std::ofstream f(path);
      f << text;
      return static_cast<bool>(f.flush());
    };
    write("/proc/self/setgroups", "deny");
    if (!write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      failSystem("cannot map the user into the private namespace");
  }
  mountOrFail(nullptr, "/", nullptr, MS_REC | MS_PRIVATE);
}

// Covers the existing directory parent with a tmpfs that shows the same
// entries (each bound from the original), so that a new entry can be made in
// it without touching the host's directory.
void shadowDirectory(const std::string& parent, const std::string& stage) {
  fs::create_directories(stage);
  mountOrFail(parent.c_str(), stage, nullptr, MS_BIND | MS_REC);
  mountOrFail("tmpfs", parent, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
  for (const fs::directory_entry& entry : fs::directory_iterator(stage)) {
    const std::string name = entry.path().filename().string();
    const std::string from = stage + "/" + name;
    const std::string to = parent + "/" + name;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      fs::path target = fs::read_symlink(from, ec);
      if (!ec) fs::create_symlink(target, to, ec);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) continue;
    } else {
      int fd = ::open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      ::close(fd);
    }
    mountOrFail(from.c_str(), to, nullptr, MS_BIND | MS_REC);
  }
  if (::umount2(stage.c_str(), MNT_DETACH) != 0) failSystem("cannot release " + stage);
  ::rmdir(stage.c_str());
}

// Mounts source over target inside the private namespace; when target does
// not exist, its parent is shadowed first so that the host stays untouched.
void mountOver(const std::string& source, const std::string& target, const std::string& stage) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const std::string parent = fs::path(target).parent_path().string();
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw RunFailure("cannot provide " + target + ": " + parent + " is not a directory on this machine");
    shadowDirectory(parent, stage);
    if (::lstat(target.c_str(), &st) == 0) {
      // A file or link of that name: replace it in the shadow.
      if (::umount2(target.c_str(), MNT_DETACH) != 0 && errno != EINVAL) failSystem("cannot replace " + target);
      fs::remove(target);
    }
    if (::mkdir(target.c_str(), 0755) != 0) failSystem("cannot create " + target + " in the private namespace");
  }
  mountOrFail(source.c_str(), target, nullptr, MS_BIND | MS_REC);
}

std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

std::string preloadLibrary() {
  // Next to kvsim in an installed or built tree: ../lib/libkvsim_preload.so.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path candidate = self.parent_path().parent_path() / "lib" / "libkvsim_preload.so";
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return KVSIM_PRELOAD_LIBRARY;
}

std::string makeFreshDirectory() {
  std::string pattern = (fs::temp_directory_path() / "kvsim-run-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) failSystem("cannot create a temporary directory");
  return buffer.data();
}

}  // namespace

int runCommand(const std::vector<std::string>& args) {
  std::string scenario, files;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if ((a == "--scenario" || a == "--files") && i + 1 < args.size()) {
      (a == "--scenario" ? scenario : files) = args[++i];
    } else {
      std::cerr << "kvsim run: unexpected argument \"" << a << "\"\n" << kUsage << "\n";
      return 2;
    }
  }
  if (scenario.empty() || i >= args.size()) {
    std::cerr << kUsage << "\n";
    return 2;
  }
  const std::vector<std::string> command(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

  try {
    // The scenario is checked before anything else is done.
    bool sample = false;
    {
      ScenarioStore store(scenario);
      sample = store.isSample();
    }
    if (files.empty()) files = makeFreshDirectory();
    files = fs::absolute(files).lexically_normal().string();
    fs::create_directories(files + "/etc/zorim2");
    fs::create_directories(files + "/var/log");

    // A sample scenario is never changed: the run works on its copy in DIR,
    // which later runs with the same DIR continue.
    std::string state = fs::absolute(scenario).lexically_normal().string();
    if (sample) {
      const std::string copy = files + "/scenario.json";
      if (!fs::exists(copy)) copyScenario(scenario, copy);
      state = copy;
    }

    const std::string program = findProgram(command[0]);
    // The sanitizer runtime must come first in the preload list: the one the
    // program needs, or one already in LD_PRELOAD (for a wrapper that starts
    // sanitized programs); then this simulator, then the rest.
    std::vector<std::string> first, rest;
    for (const std::string& lib : elfNeededLibraries(program))
      if (lib.rfind("libasan.so", 0) == 0) first.push_back(lib);
    if (const char* existing = std::getenv("LD_PRELOAD"); existing != nullptr) {
      std::string list = existing;
      for (char& c : list)
        if (c == ' ') c = ':';
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty())
          (fs::path(entry).filename().string().rfind("libasan.so", 0) == 0 ? first : rest).push_back(entry);
        start = end + 1;
      }
    }
    std::string preload;
    for (const std::string& lib : first) preload += lib + ":";
    preload += preloadLibrary();
    for (const std::string& lib : rest) preload += ":" + lib;

    enterPrivateNamespace();
    mountOver(files + "/etc/zorim2", "/etc/zorim2", files + "/.kvsim-etc");
    mountOver(files + "/var/log", "/var/log", files + "/.kvsim-var");

    // setarch i686: the program sees a 32-bit machine.
    if (::personality(PER_LINUX32) == -1) failSystem("cannot set the 32-bit personality");

    ::setenv("KVSIM_SCENARIO", state.c_str(), 1);
    ::setenv("KVSIM_FILES", files.c_str(), 1);
    ::setenv("LD_PRELOAD", preload.c_str(), 1);

    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    const int error = errno;
    std::cerr << "kvsim run: cannot start " << command[0] << ": " << std::strerror(error) << "\n";
    return error == ENOENT ? 127 : 126;
  } catch (const ScenarioError& e) {
    std::cerr << "kvsim run: " << e.what() << "\n";
  } catch (const RunFailure& e) {
    std::cerr << "kvsim run: " << e.what() << "\n";
  } catch (const fs::filesystem_error& e) {
    std::cerr << "kvsim run: " << e.what() << "\n";
  }
  return kKvsimFailed;
}

}  // namespace kvsim
