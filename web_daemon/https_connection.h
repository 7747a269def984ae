// Serves exactly one request on one accepted connection: TLS handshake,
// reading under time-outs and size limits, dispatch and the response.
#pragma once

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <cstdint>

#include "http_request.h"
#include "pages/string_builder.h"

class PageController;
class Settings;
class TlsContext;

class HttpsConnection {
public:
  static constexpr int kReadSize = 8192;
  static constexpr int kWriteSize = 8192;

  HttpsConnection(int descriptor, const char* clientAddress, PageController* controller, Settings* settings,
                  TlsContext* tls);
  ~HttpsConnection();
  HttpsConnection(const HttpsConnection&) = delete;
  HttpsConnection& operator=(const HttpsConnection&) = delete;

  // 0 answered "200 OK"; 1 not read ("404"); 2 no page ("500"); 3 not found
  // ("404"); 4 no handshake (nothing sent); 100 answered, reopen the listener.
  int serve();
  // 1 handshake done; -100 nothing within 10 seconds; else the library's result.
  int acceptTls();
  // 0 read; 1 nothing within 10 s; 2 not GET/POST or first read failed;
  // 3 no memory; 4 read limit; 5 no target; 6 malformed header; 88 dispatched as far as read.
  int readRequest();
  // 0 every byte written, 1 otherwise.
  int writeAll(const void* data, int32_t n);
  // 0; 1 the header could not be written; 2 the body could not be written.
  int sendResponse(const char* status, int32_t contentType, const void* body, int32_t length, const char* cookie);

  const HttpRequest& request() const { return request_; }

private:
  // Waits up to the given milliseconds for data (decrypted data already
  // buffered counts as data); true when there is some.
  bool waitReadable(int milliseconds) const;

  int descriptor_;
  PageController* controller_;
  Settings* settings_;
  HttpRequest request_;
  StringBuilder clientAddress_;
  TlsContext* tls_;
  SSL* ssl_ = nullptr;
  BIO* socketBio_ = nullptr;
  BIO* tlsBio_ = nullptr;
};

// A signal handler that does nothing (SIGPIPE must not end the daemon).
void ignore_signal(int);
