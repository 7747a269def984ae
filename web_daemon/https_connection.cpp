/*
 * Drives one accepted TLS connection through its stages with non-blocking OpenSSL calls. advance
 * runs the handler of the current stage until the stage stops changing, then applies that stage's
 * deadline. The event loop polls for pollEvents and wakes at wakeTime. It takes the request with
 * takeRequest once the connection is Ready and hands back the bytes made by dispatch_request
 * through respond. want_ records whether OpenSSL last needed the socket readable or writable, and
 * each SSL call is preceded by clearing the thread's error queue so that SSL_get_error judges only
 * that call.
 */
#include "https_connection.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>

#include "dispatch/page_controller.h"
#include "pages/html_page.h"
#include "pages/string_builder.h"
#include "settings.h"

void ignore_signal(int) {}

HttpsConnection::HttpsConnection(int descriptor, const char* clientAddress, SSL_CTX* context, Clock::time_point now)
    : descriptor_(descriptor),
      clientAddress_(clientAddress != nullptr ? clientAddress : ""),
      accepted_(now),
      lastActivity_(now),
      request_(std::make_unique<HttpRequest>()) {
  // A handler that does nothing, rather than the default action, keeps a write to a peer that has
  // closed from ending the process; the setting is process-wide, and each new connection sets it
  // again.
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  const int flags = ::fcntl(descriptor_, F_GETFL);
  // Any failure here marks the connection Done with result 4, so it is closed without an answer;
  // ssl_ stays null and the destructor only closes the descriptor.
  if (descriptor_ < 0 || flags < 0 || ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) != 0 || context == nullptr) {
    stage_ = Stage::Done;
    result_ = 4;
    return;
  }
  ssl_ = SSL_new(context);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, descriptor_) != 1) {
    stage_ = Stage::Done;
    result_ = 4;
    return;
  }
  // Lets an SSL_write that was told to retry be called again with the buffer at a different
  // address, as long as the same bytes are offered.
  SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

HttpsConnection::~HttpsConnection() {
  if (ssl_ != nullptr) {
    // The close notification, when the connection is still sound; it never waits.
    if (SSL_is_init_finished(ssl_) && result_ != 4 && !(SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN)) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
  }
  // Empties this thread's OpenSSL error queue after the teardown, so what it left cannot be read
  // as the outcome of another connection's calls.
  ERR_clear_error();
  if (descriptor_ >= 0) ::close(descriptor_);
}

void HttpsConnection::advance(Clock::time_point now) {
  Stage before;
  // Repeats while the handler changed the stage: a handshake that finishes goes straight on to
  // read data already there, and a Held answer whose time has come starts writing in the same
  // call.
  do {
    before = stage_;
    switch (stage_) {
      case Stage::Handshake:
        handshake(now);
        break;
      case Stage::Reading:
        read(now);
        break;
      case Stage::Held:
        if (now >= release_) {
          stage_ = Stage::Writing;
          answerDeadline_ = now + kAnswerTime;
        }
        break;
      case Stage::Writing:
        write(now);
        break;
      case Stage::Closing:
        linger();
        break;
      default:
        break;
    }
  } while (stage_ != before);

  // The deadlines of the stage the connection is left in.
  if (stage_ == Stage::Handshake && now >= accepted_ + kRequestTime) {
    result_ = 4;  // no handshake in time: dropped without an answer
    stage_ = Stage::Done;
  } else if (stage_ == Stage::Reading && (now >= readingDeadline() || now >= idleDeadline())) {
    // With no chunk yet the result is 1, which gets the 404 answer without parsing; with data,
    // reading is finished with what arrived. The answer is written here because the loop above has
    // already ended.
    endReading(chunks_ == 0 ? 1 : 0, now);
    if (stage_ == Stage::Writing) write(now);
  } else if (stage_ == Stage::Writing && now >= answerDeadline_) {
    stage_ = Stage::Done;  // the client does not take its answer
  } else if (stage_ == Stage::Closing && now >= closeDeadline_) {
    stage_ = Stage::Done;
  }
}

// Closing reads raw bytes, so it always waits for input; Held, Ready and Dispatch wait on no
// socket event, only on wakeTime or respond.
short HttpsConnection::pollEvents() const {
  switch (stage_) {
    case Stage::Handshake:
    case Stage::Reading:
    case Stage::Writing:
      return want_;
    case Stage::Closing:
      return POLLIN;
    default:
      return 0;
  }
}

HttpsConnection::Clock::time_point HttpsConnection::wakeTime() const {
  switch (stage_) {
    case Stage::Handshake:
      return accepted_ + kRequestTime;
    case Stage::Reading:
      return std::min(readingDeadline(), idleDeadline());
    case Stage::Held:
      return release_;
    case Stage::Writing:
      return answerDeadline_;
    case Stage::Closing:
      return closeDeadline_;
    // A Done connection returns a time already past, so the loop attends to it at once; Ready and
    // Dispatch fall to the default and wait without a deadline.
    case Stage::Done:
      return accepted_;
    default:
      return Clock::time_point::max();
  }
}

std::unique_ptr<HttpRequest> HttpsConnection::takeRequest() {
  // Only a Ready connection hands its request over, and only once: after the move request_ is
  // null, which readingDeadline and idleDeadline check for.
  if (stage_ != Stage::Ready) return nullptr;
  stage_ = Stage::Dispatch;
  return std::move(request_);
}

void HttpsConnection::respond(std::string answer, Clock::time_point release, Clock::time_point now) {
  // A connection dropped while dispatch ran stays Done and its answer is discarded.
  if (stage_ == Stage::Done) return;
  answer_ = std::move(answer);
  written_ = 0;
  release_ = release;
  want_ = POLLOUT;
  // A release time already reached, such as the now passed by endReading, skips Held.
  if (now >= release) {
    stage_ = Stage::Writing;
    answerDeadline_ = now + kAnswerTime;
  } else {
    stage_ = Stage::Held;
  }
}

HttpsConnection::Clock::time_point HttpsConnection::readingDeadline() const {
  auto deadline = accepted_ + kRequestTime;
  if (request_ != nullptr && request_->lengthSeen())
    deadline += std::chrono::milliseconds(request_->bodyBytes() * 1000 / kMinimumBodyRate);
  return deadline;
}

HttpsConnection::Clock::time_point HttpsConnection::idleDeadline() const {
  // Before any data the client has kRequestTime of silence; afterwards 30 s for an upload whose
  // Content-Length was seen, 10 s for a POST and 200 ms otherwise, each counted from the last
  // chunk.
  if (chunks_ == 0 || request_ == nullptr) return lastActivity_ + kRequestTime;
  if (request_->method() == HttpRequest::kUpload && request_->lengthSeen()) return lastActivity_ + kUploadWait;
  if (request_->method() == HttpRequest::kPost) return lastActivity_ + kFormWait;
  return lastActivity_ + kGetWait;
}

void HttpsConnection::handshake(Clock::time_point now) {
  ERR_clear_error();
  const int r = SSL_accept(ssl_);
  if (r == 1) {
    stage_ = Stage::Reading;
    want_ = POLLIN;
    lastActivity_ = now;
    return;
  }
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ:
      want_ = POLLIN;
      break;
    case SSL_ERROR_WANT_WRITE:
      want_ = POLLOUT;
      break;
    default:
      result_ = 4;  // the handshake failed: nothing is sent
      stage_ = Stage::Done;
      break;
  }
}

void HttpsConnection::read(Clock::time_point now) {
  char buffer[kReadSize];
  // Reads until OpenSSL asks to wait, because data already decrypted and buffered inside OpenSSL
  // would not make the socket readable for poll again.
  for (;;) {
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer, kReadSize);
    if (n > 0) {
      lastActivity_ = now;
      // The count is raised before the call, so the first chunk is number 1 as addChunk expects.
      const int step = request_->addChunk(buffer, n, ++chunks_);
      if (step == HttpRequest::kMore) {
        if (request_->complete()) return endReading(0, now);
        continue;
      }
      return endReading(step, now);
    }
    switch (SSL_get_error(ssl_, n)) {
      case SSL_ERROR_WANT_READ:
        want_ = POLLIN;
        return;
      case SSL_ERROR_WANT_WRITE:
        want_ = POLLOUT;
        return;
      default:
        // The client closed its side, or the connection failed: reading ends.
        return endReading(chunks_ == 0 ? 2 : 0, now);
    }
  }
}

void HttpsConnection::endReading(int result, Clock::time_point now) {
  // Only 0 and 88 go through finish, which may turn them into 5 or 88; every other result gets the
  // 404 answer and served result 1.
  if (result == 0 || result == 88) result = request_->finish(result);
  if (result == 0 || result == 88) {
    readResult_ = result;
    stage_ = Stage::Ready;
    return;
  }
  result_ = 1;
  respond(not_found_response(), now, now);
}

void HttpsConnection::write(Clock::time_point now) {
  // After a retry request the same piece is offered again, since written_ moves only by what
  // SSL_write accepted.
  while (written_ < answer_.size()) {
    const int piece = static_cast<int>(std::min<std::size_t>(answer_.size() - written_, kWriteSize));
    ERR_clear_error();
    const int n = SSL_write(ssl_, answer_.data() + written_, piece);
    if (n > 0) {
      written_ += static_cast<std::size_t>(n);
      lastActivity_ = now;
      continue;
    }
    switch (SSL_get_error(ssl_, n)) {
      case SSL_ERROR_WANT_WRITE:
        want_ = POLLOUT;
        return;
      case SSL_ERROR_WANT_READ:
        want_ = POLLIN;
        return;
      default:
        stage_ = Stage::Done;  // the client went away: nothing more to write
        return;
    }
  }
  // The whole answer is out: the close notification and the end of the
  // sending side follow, then what the client still sends is read and dropped.
  ERR_clear_error();
  // The close notification is sent here, so the destructor finds SSL_SENT_SHUTDOWN and sends none;
  // kLingerTime counts from the end of the answer.
  SSL_shutdown(ssl_);
  ::shutdown(descriptor_, SHUT_WR);
  closeDeadline_ = now + kLingerTime;
  stage_ = Stage::Closing;
}

void HttpsConnection::linger() {
  char buffer[4096];
  for (;;) {
    // Reads the socket past OpenSSL, so whatever arrives is dropped unparsed. A would-block or
    // interrupted receive waits for the next poll; zero bytes or any other error ends the
    // connection.
    const ssize_t n = ::recv(descriptor_, buffer, sizeof buffer, 0);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    stage_ = Stage::Done;  // the client has closed as well
    return;
  }
}

std::string build_response(const char* status, int32_t contentType, const void* body, int32_t length,
                           const char* cookie) {
  StringBuilder header;
  header.append("HTTP/1.1 ").append(status).append("\r\n");
  header.append("Server: Kavex/2.0\r\n");
  header.append("Connection: close\r\n");
  header.append("Content-Type: ").append(content_type_text(contentType)).append("; charset=utf-8\r\n");
  if (cookie != nullptr && *cookie != '\0') header.append("Set-Cookie: ").append(cookie).append("\r\n");
  // A null body or a negative length sends an empty body, so Content-Length always matches the
  // bytes appended after the blank line.
  if (body == nullptr || length < 0) length = 0;
  header.append("Content-Length: ").appendInt(length).append("\r\n\r\n");
  std::string answer(header.c_str(), static_cast<std::size_t>(header.length()));
  if (length > 0) answer.append(static_cast<const char*>(body), static_cast<std::size_t>(length));
  return answer;
}

std::string not_found_response() {
  static const char kCarriageReturn[] = "\r";
  // The body is the single carriage-return byte, so the header reads Content-Length: 1.
  return build_response("404 Not-Found", kContentHtml, kCarriageReturn, 1, nullptr);
}

DispatchedAnswer dispatch_request(PageController& controller, Settings* settings, const HttpRequest& request,
                                  const char* clientAddress) {
  static const char kNul[1] = {'\0'};
  DispatchedAnswer answer;
  int result = 0;
  try {
    // The page is made inside the try, so a failed allocation of the page itself also gets the 500
    // answer; delay is set only once dispatch has returned.
    auto page = std::make_unique<HtmlPage>(settings, controller.catalogue());
    result = controller.dispatch(*page, request.url(), request.host(), clientAddress, request.cookieLine(),
                                           request.formBody(), request.upload());
    answer.delay = controller.answerDelay();
    // Dispatch results 1 to 99 mean no page and give the 404 answer with result 3; 100 is a 200
    // answer that also moves the listener; anything else is a plain 200.
    if (result >= 1 && result <= 99) {
      answer.bytes = not_found_response();
      answer.result = 3;
      return answer;
    }
    answer.bytes = build_response("200 OK", page->getContentType(), page->getBody(), page->getBodyLength(),
                                  page->getCookie()[0] != '\0' ? page->getCookie() : nullptr);
    answer.result = result == 100 ? 100 : 0;
  } catch (const std::bad_alloc&) {
    answer.bytes = build_response("500 Internal-Server-Error", kContentHtml, kNul, 1, nullptr);
    // A port change that was made stays made: the listener still moves.
    answer.result = result == 100 ? 100 : 2;
  }
  return answer;
}
