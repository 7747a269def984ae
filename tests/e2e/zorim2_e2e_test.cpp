// zorim2 as a whole program: started through `kvsim run` on a copy of the lab
// with a configuration that sets its port and passwords, it forks into the
// background, serves the login page over HTTPS, logs an administrator in,
// serves the menu with the lab's controllers, and ends with status 15 on
// SIGTERM. Its key file and configuration land in the files directory only.
#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scenario_copy.h"
#include "zorim2_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zorim2_test;

constexpr const char* kPassword = "Secr3t!x";

// One HTTPS exchange: sends the raw request, closes the sending side and
// returns everything the server answered ("" when no connection was made).
std::string httpsExchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return {};
  }
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  std::string answer;
  if (SSL_connect(ssl.get()) == 1) {
    SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
    SSL_shutdown(ssl.get());  // the end of the request; the answer still comes back
    char buffer[4096];
    int n = 0;
    while ((n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ERR_clear_error();
  ::close(fd);
  return answer;
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

TEST(Zorim2Daemon, ServesLoginAndMenuOverHttpsAndEndsWithTheSignalNumber) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  char pattern[] = "/tmp/zorim2-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string scratch = pattern, files = scratch + "/files";
  const ClearedUp clearedUp(scratch);  // the daemon and the folder, however the test ends
  // The lab's older-series controller alone keeps the start-up rescan and
  // the menu's collection short in simulated requests.
  kvsim::ScenarioCopy scenario{KVSIM_LAB_SCENARIO, [](kvsim::Json& s) {
                                 kvsim::Json kept = kvsim::Json::array();
                                 for (auto c : s["controllers"]) {
                                   if (c["name"] != "older") continue;
                                   // One queued event for the monitor thread to store.
                                   c["events"] = kvsim::Json::array({kvsim::Json{{"code", 39}, {"number", 3}}});
                                   kept.push_back(c);
                                 }
                                 s["controllers"] = kept;
                               }};
  const int port = freePort();
  fs::create_directories(files + "/etc/zorim2");
  fs::create_directories(files + "/var/log");
  {
    std::ofstream conf(files + "/etc/zorim2/zorim2.conf");
    conf << "Port " << port << "\nROpwd " << desHash("other") << "\nADMINpwd " << desHash(kPassword) << "\n";
  }
  const bool hostHadEtcZorim2 = fs::exists("/etc/zorim2");
  const std::set<std::string> hostEtcZorim2 = namesIn("/etc/zorim2");

  const pid_t starter = ::fork();
  if (starter == 0) {
    const int out = ::open((scratch + "/stdout").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(out, 1);
    ::execl(KVSIM_PROGRAM, KVSIM_PROGRAM, "run", "--scenario", scenario.path().c_str(), "--files", files.c_str(), "--",
            ZORIM2_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the starting process returns 0 after the fork";

  pid_t daemon = -1;
  std::string login;
  for (int i = 0; i < 900 && login.empty(); ++i) {  // key generation may take a while on a busy machine
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (daemon < 0) daemon = adoptedChild();
    login = httpsExchange(port, "GET /login.html HTTP/1.1\r\nHost: localhost\r\n\r\n");
  }
  ASSERT_GT(daemon, 0) << readFile(scratch + "/stdout");
  EXPECT_EQ(login.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << login;
  EXPECT_EQ(headerValue(login, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(login.find("Please Login"), std::string::npos);
  EXPECT_NE(login.find("<form method=\"POST\" action=\"/login.html\">"), std::string::npos);

  // A wrong password sets no cookie.
  const std::string wrongBody = "whopwd=a&thepwd=wrong";
  const std::string wrong = httpsExchange(port, "POST /login.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                               std::to_string(wrongBody.size()) + "\r\n\r\n" + wrongBody);
  EXPECT_EQ(headerValue(wrong, "Set-Cookie"), "");
  EXPECT_NE(wrong.find("Invalid Administrator password entered"), std::string::npos) << wrong;

  const std::string body = std::string("whopwd=a&thepwd=") + kPassword;
  const std::string loggedIn = httpsExchange(port, "POST /login.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                                  std::to_string(body.size()) + "\r\n\r\n" + body);
  // The session cookie goes back only over TLS, never to a page script and
  // never with a request another site starts.
  const std::string setCookie = headerValue(loggedIn, "Set-Cookie");
  ASSERT_EQ(setCookie.rfind("ZRMUSER=", 0), 0u) << loggedIn;
  ASSERT_GT(setCookie.size(), 8u + 13u);
  EXPECT_EQ(setCookie.substr(8 + 13), "; Secure; HttpOnly; SameSite=Strict");
  const std::string cookie = setCookie.substr(0, 8 + 13);
  EXPECT_NE(loggedIn.find("Administrator now logged in"), std::string::npos);
  EXPECT_NE(loggedIn.find("parent.who = 3;"), std::string::npos);

  const std::string menu =
      httpsExchange(port, "GET /menu.html HTTP/1.1\r\nHost: localhost\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_EQ(menu.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << menu;
  EXPECT_NE(menu.find("parent.who = 3;"), std::string::npos) << "the menu shows the administrator";
  EXPECT_NE(menu.find("<option value=\"0\">Controller ID 0 (KX-3004)</option>"), std::string::npos);
  EXPECT_EQ(menu.find("<option value=\"1\">"), std::string::npos);

  // The summary page shows the controller the library reports.
  const std::string summary =
      httpsExchange(port, "GET /page0.html HTTP/1.1\r\nHost: localhost\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_EQ(summary.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << summary;
  EXPECT_NE(summary.find("<b>Controller Summary</b>"), std::string::npos) << summary;
  EXPECT_NE(summary.find("<td width=\"125\" class=\"tabledata\">KX-3004</td>"), std::string::npos) << summary;
  EXPECT_NE(summary.find("<td width=\"135\" class=\"tabledata\">T3004A0001234</td>"), std::string::npos);

  const std::string details =
      httpsExchange(port, "GET /page1_0.html?c=0 HTTP/1.1\r\nHost: localhost\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_NE(details.find("Controller Details (Controller ID 0)</td>"), std::string::npos) << details;
  EXPECT_NE(details.find("<b>Model</b></td><td width=\"300\" class=\"tabledata\">KX-3004</td>"), std::string::npos);
  EXPECT_NE(details.find("<b>Monitor</b></td>"), std::string::npos) << "the older series has a boot monitor";

  const std::string units =
      httpsExchange(port, "GET /page1_1.html?c=0 HTTP/1.1\r\nHost: localhost\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_NE(units.find("<td colspan=\"4\" class=\"tabletitle14\">Unit Information (Controller ID 0)</td>"),
            std::string::npos)
      << units;

  // A settings change by the administrator: the older series keeps its rate
  // in BGRate, and the change is written to the action log.
  const std::string rate = httpsExchange(
      port, "GET /page2_0.html?ChangeRebuildRate=2&c=0 HTTP/1.1\r\nHost: localhost\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_NE(rate.find("Changed Background Task Rate to 2"), std::string::npos) << rate;

  // Without the cookie a content page behind the login answers with the login page.
  const std::string gated = httpsExchange(port, "GET /page2_0.html?c=0 HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_NE(gated.find("Please Login"), std::string::npos);

  ASSERT_EQ(::kill(daemon, SIGTERM), 0);
  ASSERT_EQ(::waitpid(daemon, &status, 0), daemon);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), SIGTERM);

  struct stat key {};
  ASSERT_EQ(::stat((files + "/etc/zorim2/zorim2.pem").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 07777, 0400u);
  const std::string conf = readFile(files + "/etc/zorim2/zorim2.conf");
  EXPECT_EQ(conf.rfind("Port " + std::to_string(port) + "\nEmailEnable 0\n", 0), 0u) << conf;
  // The login lines went to the action log in the files directory, without the password.
  const std::string log = readFile(files + "/var/log/kv_mgmt.log");
  EXPECT_NE(log.find(" ZORIM2 [Failed attempt at Administrator login]\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" ZORIM2 [Administrator successfully logged in]\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_NE(log.find(" ZORIM2 [Set Rebuild Rate(controller=0, rate=2): "), std::string::npos) << log;
  EXPECT_NE(conf.find("\nBGRate 2333333333333333\n"), std::string::npos) << conf;
  // The monitor thread, which polls once as it starts, stored the queued event.
  EXPECT_EQ(readFile(files + "/var/log/zrm_aen_T3004A0001234.bin").size(), 145u);
  EXPECT_EQ(fs::exists("/etc/zorim2"), hostHadEtcZorim2);
  EXPECT_EQ(namesIn("/etc/zorim2"), hostEtcZorim2);
}

TEST(Zorim2Daemon, APortInUseEndsTheDaemonWithStatusThree) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  char pattern[] = "/tmp/zorim2-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string scratch = pattern, files = scratch + "/files";
  const ClearedUp clearedUp(scratch);  // the daemon and the folder, however the test ends
  kvsim::ScenarioCopy scenario{KVSIM_LAB_SCENARIO, [](kvsim::Json& s) {
                                 s["controllers"] = kvsim::Json::array({s["controllers"][0]});
                               }};
  // Hold the port the daemon is told to use.
  int busy = 0;
  const int holder = zorim2_test::holdPort(busy);
  ASSERT_GE(holder, 0);
  fs::create_directories(files + "/etc/zorim2");
  std::ofstream(files + "/etc/zorim2/zorim2.conf") << "Port " << busy << "\n";

  const pid_t starter = ::fork();
  if (starter == 0) {
    const int out = ::open((scratch + "/stdout").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(out, 1);
    ::execl(KVSIM_PROGRAM, KVSIM_PROGRAM, "run", "--scenario", scenario.path().c_str(), "--files", files.c_str(), "--",
            ZORIM2_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The adopted daemon ends by itself.
  pid_t daemon = -1;
  for (int i = 0; i < 900; ++i) {
    daemon = ::waitpid(-1, &status, WNOHANG);
    if (daemon > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(holder);
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(readFile(scratch + "/stdout"), "(0x0C:0x0005): Failed to start listening socket\n");
}

}  // namespace
