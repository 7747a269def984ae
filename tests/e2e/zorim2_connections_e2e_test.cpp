// zorim2 under real clients, through `kvsim run` on the lab: requests are
// answered while their clients keep the connection open, hostile clients
// (idle connections, a trickled body, a trickled handshake, a client that
// never reads) hold no one else, abandoned requests are not answered, failed
// logins slow only the login attempts of their own address, and a port that
// cannot be opened leaves the daemon serving on its old port. No time is
// asserted: the tests wait for what the daemon does (its action log, its
// sockets) and check the order of events; that a request is answered as soon
// as it is whole is shown at set instants in https_connection_test.cpp.
#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../helper_threads.h"
#include "request_log.h"
#include "scenario_copy.h"
#include "zorim2_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zorim2_test;

constexpr const char* kPassword = "Secr3t!x";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls the condition until it holds; the deadline only ends a test whose
// condition never comes.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The daemon's open sockets, "socket:[inode]" as its descriptors name them.
std::vector<std::string> daemonSockets(pid_t daemon) {
  std::vector<std::string> sockets;
  std::error_code ec;
  for (const auto& descriptor : fs::directory_iterator("/proc/" + std::to_string(daemon) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(descriptor.path(), ec);
    if (!ec && target.string().rfind("socket:[", 0) == 0) sockets.push_back(target.string());
  }
  return sockets;
}

// The daemon's end of a connection to its port.
struct DaemonEnd {
  std::string socket;  // as daemonSockets names it
  std::uint64_t unacknowledged = 0;  // bytes the daemon queued that its client has not taken in yet
};

// The daemon's ends of the established connections to its port, by client
// port, as /proc/net/tcp lists them (a connection its client has reset is
// no longer listed, whether or not the daemon still holds it).
std::map<int, DaemonEnd> daemonConnections(pid_t daemon, int port) {
  const std::vector<std::string> sockets = daemonSockets(daemon);
  std::map<int, DaemonEnd> held;
  std::istringstream table(readFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  const auto portOf = [](const std::string& address) {
    return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
  };
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local.find(':') == std::string::npos || remote.find(':') == std::string::npos || portOf(local) != port) continue;
    const std::string socket = "socket:[" + inode + "]";
    if (std::find(sockets.begin(), sockets.end(), socket) == sockets.end()) continue;
    held[portOf(remote)] = {socket, std::stoull(queues.substr(0, queues.find(':')), nullptr, 16)};
  }
  return held;
}

// Holds the scenario file's exclusive lock, which every simulator request
// takes: while it is held, each controller request of the daemon waits.
class ScenarioLock {
public:
  explicit ScenarioLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~ScenarioLock() { release(); }
  ScenarioLock(const ScenarioLock&) = delete;
  ScenarioLock& operator=(const ScenarioLock&) = delete;
  bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    locked_ = false;
  }

private:
  int fd_;
  bool locked_ = false;
};

// Ignores a signal for one test (a write to a connection the daemon has
// dropped must fail the test, not end it).
class IgnoredSignal {
public:
  explicit IgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(signal_, &ignore, &before_);
  }
  ~IgnoredSignal() { ::sigaction(signal_, &before_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

private:
  int signal_;
  struct sigaction before_ {};
};

// A TCP connection to the daemon from the given local address, with a
// receive time-out so that no test can hang on it. -1 when it fails.
int connectTo(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const timeval limit{40, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A TLS client as a browser is one: it sends its request and waits for the
// answer without closing its sending side.
class TlsClient {
public:
  explicit TlsClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0)
      : ctx_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), ssl_(nullptr, SSL_free) {
    fd_ = connectTo(port, from, receiveBuffer);
    if (fd_ < 0) return;
    ssl_.reset(SSL_new(ctx_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    connected_ = SSL_connect(ssl_.get()) == 1;
  }
  ~TlsClient() {
    ssl_.reset();
    ERR_clear_error();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  // The client's own port, by which the daemon's end of the connection is found.
  int localPort() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    return fd_ >= 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0 ? ntohs(a.sin_port) : -1;
  }
  bool send(const std::string& bytes) {
    return connected_ && SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) > 0;
  }
  // Everything until the daemon closes the connection.
  std::string answer() {
    std::string all;
    char buffer[16384];
    int n = 0;
    while (connected_ && (n = SSL_read(ssl_.get(), buffer, sizeof buffer)) > 0)
      all.append(buffer, static_cast<std::size_t>(n));
    ERR_clear_error();
    return all;
  }

private:
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
  int fd_ = -1;
  bool connected_ = false;
};

std::string httpsExchange(int port, const std::string& request, const char* from = "127.0.0.1") {
  TlsClient client(port, from);
  if (!client.send(request)) return {};
  return client.answer();
}

std::string loginRequest(const std::string& password) {
  const std::string body = "whopwd=a&thepwd=" + password;
  return "POST /login.html HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string getRequest(const std::string& url, const std::string& cookie = "") {
  return "GET " + url + " HTTP/1.1\r\nHost: localhost\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
         "\r\n";
}

// The first bytes a TLS client sends (its ClientHello), made without a peer.
std::string clientHello() {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), in, out);
  SSL_connect(ssl.get());
  ERR_clear_error();
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// The daemon on a copy of the lab with the older-series controller, remote
// access on (clients come from several loopback addresses) and a help tree
// holding one large file.
class Daemon : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    char pattern[] = "/tmp/zorim2-conn-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch = pattern;
    files = scratch + "/files";
    scenario = std::make_unique<kvsim::ScenarioCopy>(KVSIM_LAB_SCENARIO, [](kvsim::Json& s) {
      kvsim::Json kept = kvsim::Json::array();
      for (auto c : s["controllers"])
        if (c["name"] == "older") kept.push_back(c);
      s["controllers"] = kept;
    });
    port = freePort();
    fs::create_directories(files + "/etc/zorim2");
    fs::create_directories(files + "/var/log");
    fs::create_directories(scratch + "/help/en");
    std::ofstream(scratch + "/help/en/large.png") << std::string(8 << 20, 'x');
    std::ofstream(files + "/etc/zorim2/zorim2.conf")
        << "Port " << port << "\nADMINpwd " << desHash(kPassword) << "\nRemoteAccess 1\nHelp " << scratch
        << "/help\n";

    const pid_t starter = ::fork();
    if (starter == 0) {
      const int out = ::open((scratch + "/stdout").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      ::dup2(out, 1);
      ::execl(KVSIM_PROGRAM, KVSIM_PROGRAM, "run", "--scenario", scenario->path().c_str(), "--files", files.c_str(),
              "--", ZORIM2_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    std::string login;
    for (int i = 0; i < 900 && login.empty(); ++i) {  // key generation may take a while on a busy machine
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      login = httpsExchange(port, getRequest("/login.html"));
    }
    ASSERT_NE(login.find("Please Login"), std::string::npos) << readFile(scratch + "/stdout");
    daemon = adoptedChild();
    ASSERT_GT(daemon, 0);
  }

  void TearDown() override {
    if (daemon > 0) {
      ::kill(daemon, SIGTERM);
      int status = -1;
      EXPECT_EQ(::waitpid(daemon, &status, 0), daemon);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SIGTERM) << status;
    }
    clearUp(scratch);  // also ends a daemon that SetUp gave up waiting for
  }

  std::string adminCookie() {
    return headerValue(httpsExchange(port, loginRequest(kPassword)), "Set-Cookie");
  }

  std::string scratch, files;
  std::unique_ptr<kvsim::ScenarioCopy> scenario;
  int port = 0;
  pid_t daemon = -1;
};

// The client keeps its connection open after its request, as a browser does:
// the daemon answers because the request is whole, not because the client
// closed or fell silent.
TEST_F(Daemon, AnswersALoginAndAStaticFileWhileTheClientKeepsItsConnectionOpen) {
  const std::string login = httpsExchange(port, loginRequest(kPassword));
  EXPECT_NE(login.find("Administrator now logged in"), std::string::npos) << login;
  const std::string logo = httpsExchange(port, getRequest("/logo.gif"));
  EXPECT_EQ(logo.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(headerValue(logo, "Content-Type"), "image/gif; charset=utf-8");
}

// While hostile clients hold connections in every stage (idle ones, a login
// form trickled a byte at a time, a TLS handshake trickled a byte at a time,
// a large file asked for and never read), an honest GET and a menu are
// answered, and each hostile client is still held when they are: the
// trickled form is still being read and gets its answer once it is whole,
// and the unread file is still being written and arrives whole once read.
TEST_F(Daemon, HostileClientsDoNotHoldAnHonestGet) {
  const IgnoredSignal brokenPipe(SIGPIPE);
  const std::string cookie = adminCookie();
  ASSERT_FALSE(cookie.empty());
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(connectTo(port));

  std::atomic<bool> stop{false};
  std::atomic<int> trickling{0};
  // However the test ends, the trickles are stopped and their threads joined:
  // the handshake's at once, the form's once its rest is sent and answered
  // (each socket wait is bounded by the socket's time-out).
  kvtest::HelperThreads trickles([&] { stop = true; });
  // The form's first half is sent at once: a body buys reading time at the
  // minimum rate (half a megabyte, a minute), so the trickle is still read
  // when the honest requests are answered. The form ends with the password.
  auto trickledBody = trickles.start([&] {
    const std::string tail = "&whopwd=a&thepwd=" + std::string(kPassword);
    constexpr std::size_t kBody = 1 << 20, kFirst = 1 << 19;
    TlsClient c(port);
    if (!c.send("POST /login.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(kBody) +
                "\r\n\r\n") ||
        !c.send(std::string(kFirst, 'w')) || !c.send("w"))
      return std::string();
    ++trickling;
    std::size_t sent = kFirst + 1;
    for (; !stop && sent + tail.size() < kBody; ++sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (!c.send("w")) return std::string();
    }
    if (!c.send(std::string(kBody - sent - tail.size(), 'w') + tail)) return std::string();
    return c.answer();
  });
  // A TLS handshake trickled a byte at a time.
  auto trickledHandshake = trickles.start([&] {
    const int fd = connectTo(port);
    const std::string hello = clientHello();
    for (std::size_t i = 0; i < hello.size() && !stop; ++i) {
      if (::send(fd, &hello[i], 1, MSG_NOSIGNAL) != 1) break;
      if (i == 0) ++trickling;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ::close(fd);
  });
  // A large file asked for and never read: once its answer fills the
  // client's small window, the daemon's send queue holds the rest (far more
  // than the handshake's few hundred bytes).
  TlsClient nonReader(port, "127.0.0.1", 4096);
  ASSERT_TRUE(nonReader.send(getRequest("/help/large.png", cookie)));
  const int nonReaderPort = nonReader.localPort();
  const bool hostile = eventually([&] {
    const auto connections = daemonConnections(daemon, port);
    const auto it = connections.find(nonReaderPort);
    return trickling == 2 && it != connections.end() && it->second.unacknowledged >= 4096;
  });

  const std::string answer = hostile ? httpsExchange(port, getRequest("/logo.gif")) : "";
  const std::string menu = hostile ? httpsExchange(port, getRequest("/menu.html", cookie)) : "";
  stop = true;
  const std::string trickledAnswer = trickledBody.get();
  const std::string file = nonReader.answer();
  trickledHandshake.get();
  for (int fd : idle) ::close(fd);

  ASSERT_TRUE(hostile) << "the trickles did not start, or the large file's answer did not fill the non-reader's window";
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(menu.find("parent.who = 3;"), std::string::npos);
  EXPECT_NE(trickledAnswer.find("Administrator now logged in"), std::string::npos)
      << "the trickled form was read whole after the honest requests: " << trickledAnswer.substr(0, 300);
  EXPECT_EQ(file.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << file.substr(0, 200);
  EXPECT_EQ(headerValue(file, "Content-Length"), std::to_string(8 << 20));
  EXPECT_EQ(file.size() - (file.find("\r\n\r\n") + 4), std::size_t{8} << 20) << "the unread file arrives whole";
}

// Sixty clients ask for the menu (which reads the controller on the one
// dispatch thread) and hang up before it is made: their requests are dropped,
// so a request made after them waits for the menu in dispatch at most, not
// for sixty menus built for nobody. Meanwhile the test holds the scenario
// file's lock, which every controller request takes: dispatch stops at the
// first request of the first menu it took, and every other request is still
// waiting for dispatch when its client hangs up, however fast the daemon
// reads. The wait is counted in the controller requests that dispatch makes
// once the lock is released, in menus.
TEST_F(Daemon, AbandonedRequestsAreNotAnswered) {
  kvsim::RequestLog log(scenario->path(), true);
  const int host = 0;  // the older-series controller
  const std::uint64_t beforeMenu = log.requestCount(host);
  ASSERT_NE(httpsExchange(port, getRequest("/menu.html")).find("200 OK"), std::string::npos);
  const double perMenu = static_cast<double>(log.requestCount(host) - beforeMenu);
  ASSERT_GT(perMenu, 0);

  ScenarioLock held(scenario->path());
  ASSERT_TRUE(held.locked());
  constexpr int kClients = 60;
  std::vector<std::unique_ptr<TlsClient>> burst;
  for (int i = 0; i < kClients; ++i) {
    burst.push_back(std::make_unique<TlsClient>(port));
    ASSERT_TRUE(burst.back()->connected()) << i;
    ASSERT_TRUE(burst.back()->send(getRequest("/menu.html"))) << i;
  }
  // Their requests wait for dispatch (or are being read): the daemon holds every connection.
  std::vector<std::string> abandoned;
  const auto connections = daemonConnections(daemon, port);
  for (const auto& c : burst)
    if (const auto it = connections.find(c->localPort()); it != connections.end()) abandoned.push_back(it->second.socket);
  ASSERT_EQ(abandoned.size(), static_cast<std::size_t>(kClients));
  burst.clear();  // every one hangs up

  // The daemon closes each abandoned connection as it sees its client gone;
  // only the one whose request dispatch took stays until dispatch is done.
  std::size_t stillHeld = 0;
  const bool dropped = eventually([&] {
    const std::vector<std::string> open = daemonSockets(daemon);
    stillHeld = std::count_if(abandoned.begin(), abandoned.end(), [&](const std::string& socket) {
      return std::find(open.begin(), open.end(), socket) != open.end();
    });
    return stillHeld <= 1;
  });
  EXPECT_TRUE(dropped) << stillHeld << " abandoned connections are still held";
  const std::uint64_t atHangUp = log.requestCount(host);
  held.release();

  const std::string menu = httpsExchange(port, getRequest("/menu.html"));
  const double menusMade = static_cast<double>(log.requestCount(host) - atHangUp) / perMenu;
  EXPECT_NE(menu.find("200 OK"), std::string::npos);
  // The menu that dispatch took before its client hung up and the honest
  // one; the event monitor's polls add two requests each, a few at most.
  EXPECT_LT(menusMade, 2.5) << menusMade << " menus made after the hang-up";
}

// Failed logins slow every loopback address, which counts as one client:
// the answer to each failure is held back for its penalty, which doubles
// (1 s, 2 s, 4 s); while a penalty runs, logins are refused unchecked and
// told how long to wait, and other requests are answered. The lower bounds
// are the daemon's own: it holds each failed answer back for its penalty.
TEST_F(Daemon, AFailedLoginIsSlowedAndItsPenaltyTellsTheTimeToWait) {
  const std::string failed = "Failed attempt at Administrator login";
  const auto failures = [&] { return occurrences(readFile(files + "/var/log/kv_mgmt.log"), failed); };
  auto start = Clock::now();
  const std::string first = httpsExchange(port, loginRequest("wrong"), "127.0.0.2");
  EXPECT_NE(first.find("Invalid Administrator password entered"), std::string::npos) << first;
  EXPECT_GE(secondsSince(start), 0.9) << "the failed attempt is slowed";
  start = Clock::now();
  const std::string second = httpsExchange(port, loginRequest("wrong again"), "127.0.0.3");
  EXPECT_NE(second.find("Invalid Administrator password entered"), std::string::npos) << second;
  EXPECT_GE(secondsSince(start), 1.9) << "the penalty doubles";

  // The third failure starts a 4-s penalty; the daemon logs it just after
  // the penalty starts, and what follows is sent only then.
  auto third = std::async(std::launch::async, [&] {
    const auto sent = Clock::now();
    const std::string answer = httpsExchange(port, loginRequest("wrong once more"), "127.0.0.2");
    return std::make_pair(answer, secondsSince(sent));
  });
  ASSERT_TRUE(eventually([&] { return failures() >= 3; })) << readFile(files + "/var/log/kv_mgmt.log");

  // Every loopback address is refused without a look at the password, even
  // the right one, and told to wait rather than that the password is wrong;
  // other requests are answered.
  const std::regex wait("Too many failed logins from this address: wait ([0-9]+) seconds?, then log in again");
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    const std::string refused = httpsExchange(port, loginRequest(kPassword), from);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(refused, m, wait)) << from << refused;
    EXPECT_GE(std::stoi(m[1]), 1) << from;
    EXPECT_LE(std::stoi(m[1]), 4) << from << ": no longer than the penalty";
    EXPECT_EQ(refused.find("Invalid Administrator password entered"), std::string::npos) << from;
    EXPECT_EQ(headerValue(refused, "Set-Cookie"), "") << from;
  }
  const std::string other = httpsExchange(port, getRequest("/logo.gif"), "127.0.0.3");
  EXPECT_EQ(other.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

  const auto [answer, thirdSeconds] = third.get();
  EXPECT_NE(answer.find("Invalid Administrator password entered"), std::string::npos) << answer;
  EXPECT_GE(thirdSeconds, 3.9) << "the penalty doubles again";
  EXPECT_EQ(failures(), 3u) << "refused logins are not checked, so not logged";

  // Once the penalty has passed, the right password is checked again.
  EXPECT_NE(httpsExchange(port, loginRequest(kPassword), "127.0.0.2").find("Administrator now logged in"),
            std::string::npos);
}

TEST_F(Daemon, APortThatCannotBeOpenedKeepsTheOldPort) {
  const std::string cookie = adminCookie();
  ASSERT_FALSE(cookie.empty());
  int busy = 0;
  const int holder = zorim2_test::holdPort(busy);
  ASSERT_GE(holder, 0);

  const std::string refused = httpsExchange(port, getRequest("/page4.html?Port=" + std::to_string(busy) + "&c=0", cookie));
  ::close(holder);
  EXPECT_NE(refused.find("Failed to start listening socket upon changing listening port : Listening Port unchanged"),
            std::string::npos)
      << refused;
  const std::string conf = readFile(files + "/etc/zorim2/zorim2.conf");
  EXPECT_EQ(conf.rfind("Port " + std::to_string(port) + "\n", 0), 0u) << conf;
  EXPECT_NE(httpsExchange(port, getRequest("/logo.gif")).find("200 OK"), std::string::npos) << "still serving";

  // A free port is opened, then stored, and the daemon moves there.
  const int next = freePort();
  const std::string moved = httpsExchange(port, getRequest("/page4.html?Port=" + std::to_string(next) + "&c=0", cookie));
  EXPECT_NE(moved.find("https://localhost:" + std::to_string(next)), std::string::npos) << moved;
  EXPECT_EQ(readFile(files + "/etc/zorim2/zorim2.conf").rfind("Port " + std::to_string(next) + "\n", 0), 0u);
  std::string there;
  for (int i = 0; i < 600 && there.empty(); ++i) {
    there = httpsExchange(next, getRequest("/logo.gif"));
    if (there.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(there.find("200 OK"), std::string::npos);
  EXPECT_EQ(httpsExchange(port, getRequest("/logo.gif")), "") << "the old port is closed";
}

}  // namespace
