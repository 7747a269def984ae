// The TCP socket on which the daemon accepts its HTTPS clients: all IPv4
// addresses, backlog 128.
#pragma once

#include <cstdint>

class ListenSocket {
public:
  ListenSocket() = default;
  ~ListenSocket() { close(); }
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;

  // 0 listening; 1 no socket; 2 bind failed; 3 listen failed; 101 already open.
  int open(int32_t port);
  // The next connection's descriptor, or -1; writes the peer's dotted address
  // (at least 16 bytes) in every case.
  int accept(char* clientAddress);
  void close();

  int32_t port() const { return port_; }
  int32_t descriptor() const { return descriptor_; }

private:
  int32_t port_ = -1;
  int32_t descriptor_ = -1;
};
