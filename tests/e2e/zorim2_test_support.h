// What the zorim2 end-to-end tests share: files, a free port, password
// hashes as the configuration stores them, answer headers, the daemon's
// pid once it was adopted by the test process, and the clearing up after a
// test however it ends.
#pragma once

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace zorim2_test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A socket listening on a port of the system's choice on every address, so
// that no one else can bind that port; -1 when it cannot be made.
inline int holdPort(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t n = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

inline std::string desHash(const char* password) {
  crypt_data data{};
  return crypt_r(password, "qp", &data);
}

inline std::string headerValue(const std::string& response, const std::string& name) {
  const std::size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

// The pid of a child of this process (the daemon, adopted by this process as
// subreaper after its parent ended), or -1.
inline pid_t adoptedChild() {
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path().string() + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Kills and reaps every child the test process still has (a daemon it
// adopted, a process starting one, whatever those left to it), then removes
// the test's scratch folder.
inline void clearUp(const std::string& scratch) {
  for (pid_t child = adoptedChild(); child > 0; child = adoptedChild()) {
    ::kill(child, SIGKILL);
    if (::waitpid(child, nullptr, 0) != child) break;
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

// Clears up after a test when it goes out of scope, however the test ends:
// a failed ASSERT returns at once, before the test stops its daemon.
class ClearedUp {
public:
  explicit ClearedUp(std::string scratch) : scratch_(std::move(scratch)) {}
  ~ClearedUp() { clearUp(scratch_); }
  ClearedUp(const ClearedUp&) = delete;
  ClearedUp& operator=(const ClearedUp&) = delete;

private:
  std::string scratch_;
};

}  // namespace zorim2_test
