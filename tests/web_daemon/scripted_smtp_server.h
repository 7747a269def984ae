// A scripted local SMTP server for tests of the mailer and of what the pages
// make of its replies.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../helper_threads.h"

namespace kvtest {

// A socket listening on 127.0.0.1 at a port of the system's choice, which is
// stored in port.
inline int loopback_listener(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  ::listen(fd, backlog);
  return fd;
}

// Accepts one connection and answers each command line with the next scripted
// reply (the greeting first); records what the client sent.
class ScriptedServer {
public:
  explicit ScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = loopback_listener(1, port_);
    thread_.start([this] { run(); });
  }
  ~ScriptedServer() {
    thread_.stopAndJoin();
    ::close(listener_);
  }
  int port() const { return port_; }
  // What the client sent, once its dialogue has ended. Asked once the client
  // is done, so a client that never connected is not waited for.
  std::string received() {
    thread_.stopAndJoin();
    return received_;
  }

private:
  void run() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::size_t next = 0;
    auto reply = [&] {
      if (next < replies_.size()) {
        const std::string& r = replies_[next++];
        ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
      }
    };
    reply();
    bool inData = false;
    std::string line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1) {
      received_ += c;
      line += c;
      if (c != '\n') continue;
      if (inData) {
        if (line == ".\r\n") {
          inData = false;
          reply();
        }
      } else if (line.rfind("QUIT", 0) == 0) {
        break;
      } else {
        if (line.rfind("DATA", 0) == 0) inData = true;
        if (line.rfind("DATA", 0) != 0 || next < replies_.size()) reply();
        if (line.rfind("DATA", 0) == 0 && replies_[next - 1][0] != '3') inData = false;
      }
      line.clear();
    }
    ::close(fd);
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::string received_;
  // Stopped by shutting the listener down, which ends a wait in accept; a
  // dialogue ends with its client or by its receive time-out.
  HelperThreads thread_{[this] { ::shutdown(listener_, SHUT_RDWR); }};
};

}  // namespace kvtest
