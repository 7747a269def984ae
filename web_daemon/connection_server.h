// The serve loop: one event loop (the calling thread) that accepts clients and
// drives every connection's TLS handshake, reading and writing without
// blocking, and one dispatch thread that answers the read requests one at a
// time. No client can hold another: each connection has its deadlines, and
// beyond the bound on open connections the oldest idle one is closed.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>

class ListenSocket;
class PageController;
class Settings;
class TlsContext;

class ConnectionServer {
public:
  static constexpr std::size_t kMaxConnections = 64;

  // The TLS context and the listening socket are the daemon's; a port change
  // replaces both through the references.
  ConnectionServer(PageController& controller, Settings& settings, std::unique_ptr<TlsContext>& tls,
                   std::unique_ptr<ListenSocket>& listen, std::size_t maxConnections = kMaxConnections);
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Serves until *terminate is set (by a signal taken only while the loop
  // waits). The request in dispatch is finished and the answers already made
  // are written (for a short while) before it returns.
  void run(volatile std::sig_atomic_t* terminate);

  // On the dispatch thread, before a new port is stored: builds its TLS
  // context and opens its listening socket, which take over once the answer
  // of that request is made. 0 ready; 1 no TLS context; 2 the port cannot be
  // opened (nothing changes then).
  int prepareListener(int32_t port);

private:
  struct State;
  std::unique_ptr<State> state_;
};
