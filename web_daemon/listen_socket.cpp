/*
 * Opens, accepts on and closes one IPv4 listening socket; a descriptor_ of -1 marks it closed, so
 * close may run any number of times, including from the destructor.
 */
#include "listen_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

int ListenSocket::open(int32_t port) {
  // The port is recorded even when the socket is already open or opening fails.
  port_ = port;
  if (descriptor_ != -1) return 101;
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) {
    descriptor_ = -1;
    return 1;
  }
  const int on = 1;
  ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Only the low 16 bits of the port are used: 70000 binds port 4464.
  address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
  if (::listen(descriptor_, 128) != 0) return 3;
  return 0;
}

int ListenSocket::accept(char* clientAddress) {
  if (descriptor_ == -1) {
    std::snprintf(clientAddress, 16, "%d.%d.%d.%d", 0, 0, 0, 0);
    return -1;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(descriptor_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  const auto* b = reinterpret_cast<const unsigned char*>(&peer.sin_addr.s_addr);
  if (fd < 0) peer = {};
  std::snprintf(clientAddress, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return fd < 0 ? -1 : fd;
}

void ListenSocket::close() {
  if (descriptor_ != -1) ::close(descriptor_);
  descriptor_ = -1;
}
