// One accepted HTTPS connection, driven without blocking by the connection
// server's event loop: TLS handshake, reading one request until it is whole
// (or a limit ends it), then writing the answer that dispatch made for it.
// Every stage has its deadline, so a client that stalls only ever holds its
// own connection.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http_request.h"

class PageController;
class Settings;

class HttpsConnection {
public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kReadSize = 8192;
  static constexpr int kWriteSize = 8192;
  // Handshake and request together; a request body buys more time at the
  // minimum rate, so an honest slow upload goes on and a trickle ends.
  static constexpr std::chrono::milliseconds kRequestTime{10000};
  static constexpr int64_t kMinimumBodyRate = 8192;  // bytes per second
  // Silence after the last data that ends reading with what arrived.
  static constexpr std::chrono::milliseconds kGetWait{200};
  static constexpr std::chrono::milliseconds kFormWait{10000};
  static constexpr std::chrono::milliseconds kUploadWait{30000};
  // Writing the whole answer.
  static constexpr std::chrono::milliseconds kAnswerTime{30000};
  // After the answer: how long what the client still sends (its close
  // notification) is read before the connection is closed. Closing with
  // unread data would reset the connection and could cost the client the end
  // of its answer.
  static constexpr std::chrono::milliseconds kLingerTime{2000};

  enum class Stage {
    Handshake,  // waiting for the client's TLS handshake
    Reading,    // reading the request
    Ready,      // read: the request waits to be taken for dispatch
    Dispatch,   // the request is being answered by dispatch
    Held,       // the answer is ready but held back until its release time
    Writing,    // writing the answer
    Closing,    // answer written and the sending side closed: what the client still sends is read and dropped
    Done        // finished or dropped: the connection is to be closed
  };

  // Takes the accepted descriptor (made non-blocking here) and makes the TLS
  // connection from the context; a connection that cannot be made is Done.
  HttpsConnection(int descriptor, const char* clientAddress, SSL_CTX* context, Clock::time_point now);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  // Does what the socket allows now without blocking, then applies the
  // deadlines of the stage.
  void advance(Clock::time_point now);
  // The poll events the stage waits for (0 when it waits for nothing from the socket).
  short pollEvents() const;
  // When advance must run again even without socket events.
  Clock::time_point wakeTime() const;

  Stage stage() const { return stage_; }
  int descriptor() const { return descriptor_; }
  // Once Ready: the read result (0 read; 88 dispatched with what arrived) and
  // the request, which moves to dispatch.
  int readResult() const { return readResult_; }
  std::unique_ptr<HttpRequest> takeRequest();
  const std::string& clientAddress() const { return clientAddress_; }
  // The answer bytes, written from the release time on.
  void respond(std::string answer, Clock::time_point release, Clock::time_point now);
  // The last time the client sent or took data (for closing the oldest idle connection).
  Clock::time_point lastActivity() const { return lastActivity_; }
  // True while the connection only waits for its client (handshake or request).
  bool idle() const { return stage_ == Stage::Handshake || stage_ == Stage::Reading || stage_ == Stage::Closing; }
  // Ends the connection at once, without an answer.
  void drop() { stage_ = Stage::Done; }
  // The served result of the connection: 0 answered, 1 not read (404), 4 no
  // handshake; set once the answer is known.
  int result() const { return result_; }

private:
  void handshake(Clock::time_point now);
  void read(Clock::time_point now);
  void write(Clock::time_point now);
  void linger();
  // Ends reading with the given result: Ready for dispatch, or the
  // "404 Not-Found" answer for a request that could not be read.
  void endReading(int result, Clock::time_point now);
  Clock::time_point readingDeadline() const;
  Clock::time_point idleDeadline() const;

  int descriptor_;
  std::string clientAddress_;
  SSL* ssl_ = nullptr;
  Stage stage_ = Stage::Handshake;
  short want_ = 0x001;  // POLLIN
  Clock::time_point accepted_;
  Clock::time_point lastActivity_;
  Clock::time_point release_;
  Clock::time_point answerDeadline_;
  Clock::time_point closeDeadline_;
  std::unique_ptr<HttpRequest> request_;
  int32_t chunks_ = 0;
  int readResult_ = 0;
  int result_ = 0;
  std::string answer_;
  std::size_t written_ = 0;
};

// The HTTP answer: status line, the fixed headers, the cookie when one is
// given, the Content-Length and the body.
std::string build_response(const char* status, int32_t contentType, const void* body, int32_t length,
                           const char* cookie);
// The one-byte "404 Not-Found" answer of a request that was not read or not found.
std::string not_found_response();

// What dispatch makes of one read request.
struct DispatchedAnswer {
  std::string bytes;
  // 0 "200 OK"; 2 no page ("500"); 3 not found ("404"); 100 answered, and the
  // listener moves to the new port.
  int result = 0;
  // How long the answer is held back (a failed login).
  std::chrono::milliseconds delay{0};
};
// Runs dispatch for the request and builds the answer. Called on the one
// dispatch thread only.
DispatchedAnswer dispatch_request(PageController& controller, Settings* settings, const HttpRequest& request,
                                  const char* clientAddress);

// A signal handler that does nothing (SIGPIPE must not end the daemon).
void ignore_signal(int);
