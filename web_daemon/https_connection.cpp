#include "https_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <new>

#include "dispatch/page_controller.h"
#include "pages/html_page.h"
#include "settings.h"
#include "tls_context.h"

namespace {

constexpr int kFirstWaitMs = 10000;
constexpr int kFormWaitMs = 10000;
constexpr int kUploadWaitMs = 30000;
constexpr int kGetWaitMs = 200;

}  // namespace

void ignore_signal(int) {}

HttpsConnection::HttpsConnection(int descriptor, const char* clientAddress, PageController* controller,
                                 Settings* settings, TlsContext* tls)
    : descriptor_(descriptor), controller_(controller), settings_(settings), tls_(tls) {
  clientAddress_.append(clientAddress);
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  // A client that stalls inside a TLS record cannot hold the serve loop for ever.
  const timeval limit{30, 0};
  ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(descriptor_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (tls_ == nullptr || tls_->context() == nullptr) return;
  ssl_ = SSL_new(tls_->context());
  if (ssl_ == nullptr) return;
  socketBio_ = BIO_new_socket(descriptor_, BIO_NOCLOSE);
  if (socketBio_ == nullptr) return;
  SSL_set_bio(ssl_, socketBio_, socketBio_);
  tlsBio_ = BIO_new(BIO_f_ssl());
  if (tlsBio_ != nullptr) BIO_set_ssl(tlsBio_, ssl_, BIO_CLOSE);
}

HttpsConnection::~HttpsConnection() {
  if (ssl_ != nullptr && SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
  if (tlsBio_ != nullptr)
    BIO_free_all(tlsBio_);  // frees the TLS connection and its socket BIO
  else if (ssl_ != nullptr)
    SSL_free(ssl_);
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool HttpsConnection::waitReadable(int milliseconds) const {
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  pollfd p{descriptor_, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0;
}

int HttpsConnection::acceptTls() {
  if (ssl_ == nullptr || tlsBio_ == nullptr) return 0;
  if (!waitReadable(kFirstWaitMs)) return -100;
  return SSL_accept(ssl_);
}

int HttpsConnection::readRequest() {
  int result = 0;
  int32_t chunks = 0;
  auto buffer = std::make_unique<char[]>(kReadSize);
  for (;;) {
    int wait = kGetWaitMs;
    if (chunks == 0)
      wait = kFirstWaitMs;
    else if (request_.method() == HttpRequest::kUpload && request_.lengthSeen())
      wait = kUploadWaitMs;
    else if (request_.method() == HttpRequest::kPost)
      wait = kFormWaitMs;
    if (!waitReadable(wait)) {
      if (chunks == 0) return 1;
      break;
    }
    const int n = BIO_read(tlsBio_, buffer.get(), kReadSize);
    if (n <= 0) {
      if (chunks == 0) return 2;
      break;
    }
    ++chunks;
    const int step = request_.addChunk(buffer.get(), n, chunks);
    if (step == HttpRequest::kMore) continue;
    if (step != 88) return step;
    result = 88;
    break;
  }
  return request_.finish(result);
}

int HttpsConnection::writeAll(const void* data, int32_t n) {
  const auto* bytes = static_cast<const char*>(data);
  const int32_t allowed = (n / kWriteSize) * 4 + 4;
  int32_t written = 0, attempts = 0;
  int result = 0;
  while (written < n) {
    if (attempts++ >= allowed) {
      result = 1;
      break;
    }
    const int32_t piece = n - written < kWriteSize ? n - written : kWriteSize;
    const int w = BIO_write(tlsBio_, bytes + written, piece);
    if (w > 0) written += w;
  }
  BIO_flush(tlsBio_);
  return result;
}

int HttpsConnection::sendResponse(const char* status, int32_t contentType, const void* body, int32_t length,
                                  const char* cookie) {
  StringBuilder header;
  header.append("HTTP/1.1 ").append(status).append("\r\n");
  header.append("Server: Kavex/2.0\r\n");
  header.append("Connection: close\r\n");
  header.append("Content-Type: ").append(content_type_text(contentType)).append("; charset=utf-8\r\n");
  if (cookie != nullptr && *cookie != '\0') header.append("Set-Cookie: ").append(cookie).append("\r\n");
  header.append("Content-Length: ").appendInt(length).append("\r\n\r\n");
  if (writeAll(header.c_str(), header.length()) != 0) return 1;
  if (length > 0 && writeAll(body, length) != 0) return 2;
  return 0;
}

int HttpsConnection::serve() {
  if (acceptTls() != 1) return 4;
  static const char kCarriageReturn[] = "\r";
  const int read = readRequest();
  if (read != 0 && read != 88) {
    sendResponse("404 Not-Found", kContentHtml, kCarriageReturn, 1, nullptr);
    return 1;
  }
  std::unique_ptr<HtmlPage> page;
  try {
    page = std::make_unique<HtmlPage>(settings_, controller_->catalogue());
  } catch (const std::bad_alloc&) {
    static const char kNul[1] = {'\0'};
    sendResponse("500 Internal-Server-Error", kContentHtml, kNul, 1, nullptr);
    return 2;
  }
  const int result = controller_->dispatch(*page, request_.url(), request_.host(), clientAddress_.c_str(),
                                           request_.cookieLine(), request_.formBody(), request_.upload());
  if (result >= 1 && result <= 99) {
    sendResponse("404 Not-Found", kContentHtml, kCarriageReturn, 1, nullptr);
    return 3;
  }
  sendResponse("200 OK", page->getContentType(), page->getBody(), page->getBodyLength(),
               page->getCookie()[0] != '\0' ? page->getCookie() : nullptr);
  return result == 100 ? 100 : 0;
}
