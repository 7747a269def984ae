// One HTTPS connection driven at instants the test chooses: a request is
// ready for dispatch as soon as it is whole, without the clock moving, and an
// incomplete one is read until its wait has passed, then goes to dispatch
// with what arrived. The client is a TLS client over a socket pair in the
// same thread, so nothing here depends on how fast the machine is.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "https_connection.h"
#include "settings.h"
#include "temp_dir.h"
#include "tls_context.h"

namespace {

using Stage = HttpsConnection::Stage;
using std::chrono::milliseconds;

std::string form(const std::string& body, std::size_t length) {
  return "POST /login.html HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
}

const std::string kUploadBody =
    "--Q\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.img\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\nimage bytes\r\n--Q--\r\n";

std::string upload(std::size_t length) {
  return "POST /fwcheck.html HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=Q\r\n"
         "Content-Length: " + std::to_string(length) + "\r\n\r\n" + kUploadBody;
}

struct ReadingCase {
  const char* name;
  std::vector<std::string> pieces;  // sent one after another
  milliseconds wait;                // 0: whole; else how long reading waits for the rest
  const char* url;
};

void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class Reading : public ::testing::TestWithParam<ReadingCase> {
protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    settings_ = std::make_unique<Settings>(dir_->file("zorim2.conf"));
    tls_ = std::make_unique<TlsContext>(settings_.get(), dir_->path().c_str());
  }
  static void TearDownTestSuite() {
    tls_.reset();
    settings_.reset();
    dir_.reset();
  }

  void SetUp() override {
    ASSERT_NE(tls_->context(), nullptr);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    client_ = ends[1];
    connection_ = std::make_unique<HttpsConnection>(ends[0], "127.0.0.1", tls_->context(), t0_);
    clientContext_.reset(SSL_CTX_new(TLS_client_method()));
    ssl_.reset(SSL_new(clientContext_.get()));
    SSL_set_fd(ssl_.get(), client_);
  }

  void TearDown() override {
    connection_.reset();
    ssl_.reset();
    ERR_clear_error();
    ::close(client_);
  }

  // The handshake on both ends, the connection advancing only at t0.
  bool handshake() {
    for (int turn = 0; turn < 20 && connection_->stage() == Stage::Handshake; ++turn) {
      SSL_connect(ssl_.get());
      connection_->advance(t0_);
    }
    return SSL_is_init_finished(ssl_.get()) && connection_->stage() == Stage::Reading;
  }

  bool send(const std::string& bytes) {
    return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<Settings> settings_;
  static inline std::unique_ptr<TlsContext> tls_;
  const HttpsConnection::Clock::time_point t0_ = HttpsConnection::Clock::time_point{} + std::chrono::hours(1);
  int client_ = -1;
  std::unique_ptr<HttpsConnection> connection_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> clientContext_{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
};

TEST_P(Reading, EndsAsSoonAsTheRequestIsWholeAndWaitsOnlyForAnIncompleteOne) {
  const ReadingCase& c = GetParam();
  ASSERT_TRUE(handshake());
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    ASSERT_TRUE(send(c.pieces[i])) << i;
    connection_->advance(t0_);
    if (i + 1 < c.pieces.size()) {
      ASSERT_EQ(connection_->stage(), Stage::Reading) << "after piece " << i;
    }
  }
  if (c.wait.count() > 0) {
    EXPECT_EQ(connection_->stage(), Stage::Reading);
    EXPECT_EQ(connection_->wakeTime(), t0_ + c.wait) << "the event loop wakes the connection when its wait ends";
    connection_->advance(t0_ + c.wait - milliseconds(1));
    EXPECT_EQ(connection_->stage(), Stage::Reading) << "still within its wait";
    connection_->advance(t0_ + c.wait);
  }
  ASSERT_EQ(connection_->stage(), Stage::Ready);
  const std::unique_ptr<HttpRequest> request = connection_->takeRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->url(), c.url);
}

// An upload that stops short is ended by the request's overall time, which a
// body extends at the minimum rate; it comes before the upload's longer wait
// for silence.
const milliseconds kShortUploadWait =
    HttpsConnection::kRequestTime +
    milliseconds(static_cast<int64_t>(kUploadBody.size()) * 1000 / HttpsConnection::kMinimumBodyRate);

INSTANTIATE_TEST_SUITE_P(
    Table, Reading,
    ::testing::Values(
        ReadingCase{"GetAtItsBlankLine", {"GET /logo.gif HTTP/1.1\r\nHost: h\r\n\r\n"}, milliseconds(0), "/logo.gif"},
        ReadingCase{"GetInPieces", {"GET /logo.gif HTTP/1.1\r\nHo", "st: h\r\n", "\r\n"}, milliseconds(0), "/logo.gif"},
        ReadingCase{"FormAtItsLength",
                    {form("", 17), "whopwd=a&", "thepwd=x"},
                    milliseconds(0),
                    "/login.html"},
        ReadingCase{"UploadAtItsLength", {upload(kUploadBody.size())}, milliseconds(0), "/fwcheck.html"},
        ReadingCase{"GetWithoutItsBlankLine",
                    {"GET /logo.gif HTTP/1.1\r\nHost: h\r\n"},
                    HttpsConnection::kGetWait,
                    "/logo.gif"},
        ReadingCase{"FormShortOfItsLength", {form("whopwd=a", 17)}, HttpsConnection::kFormWait, "/login.html"},
        ReadingCase{"UploadShortOfItsLength", {upload(kUploadBody.size() + 1)}, kShortUploadWait, "/fwcheck.html"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
