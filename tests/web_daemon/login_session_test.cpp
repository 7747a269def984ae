// Login levels from cookies, the login and logout handlers, and the routing
// gates of the dispatcher.
#include <crypt.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "byte_buffer.h"
#include "dispatch/login_throttle.h"
#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

// Tests the web dispatcher's session handling: the login level a ZRMUSER cookie grants, the login
// and logout handlers with the cookies they set, the throttle on failed logins, the routing gates
// and the help file server. The Sessions fixture writes a configuration holding DES crypt hashes
// of two known passwords, loads it into Settings and builds a PageController over those settings
// and a message catalogue. Each test then sends requests through request(), which passes the URL,
// cookie, form and client address to dispatch and leaves the answer in an HtmlPage. Tests that
// rewrite the configuration call load again before their requests, and one of them also rebuilds
// the controller.
std::string desHash(const char* password) {
  crypt_data data{};
  return crypt_r(password, "qp", &data);
}

// Copies exactly getBodyLength bytes, so the result does not depend on a terminator after the
// body; a null body gives an empty string.
std::string body(const HtmlPage& page) {
  const auto* p = static_cast<const char*>(page.getBody());
  return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(page.getBodyLength()));
}

class Sessions : public ::testing::Test {
protected:
  void SetUp() override {
    // The user and administrator hashes sit under ROpwd and ADMINpwd, the action log is off, and
    // help points at a subdirectory of the temporary directory that
    // HelpFilesByLanguageAndExtension fills later.
    dir.write("zorim2.conf", "ROpwd " + desHash("userpass") + "\nADMINpwd " + desHash("adminpass") +
                                 "\nCommandLog 0\nHelp " + dir.path() + "/help\n");
    ASSERT_EQ(settings.load(), 0);
    // Declared after settings and catalogue, controller is destroyed before the objects it was
    // given.
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  int request(HtmlPage& page, const std::string& url, const std::string& cookie = "", const std::string& form = "",
              const char* client = "127.0.0.1") {
    // Every request names the host localhost and shares the one empty upload buffer; the client
    // defaults to a loopback address, which the gates treat as local.
    return controller->dispatch(page, url.c_str(), "localhost", client, cookie.c_str(), form.c_str(), upload);
  }

  TempDir dir;
  // dir is declared first, so its path exists when settings is built from it.
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
  ByteBuffer upload;
};

TEST_F(Sessions, TokensTellTheRolesApart) {
  const std::string user = controller->userToken(), admin = controller->adminToken();
  // Thirteen characters is the length of a traditional DES crypt result.
  ASSERT_EQ(user.size(), 13u);
  ASSERT_EQ(admin.size(), 13u);
  EXPECT_NE(user, admin);
  // Only the exact, complete token after the case-sensitive name ZRMUSER grants a level, 1 for the
  // user token and 2 for the administrator's; the pair may sit among other cookies separated by ";
  // ", while a token cut to 12 characters, an empty value, a wrong value of the right length or a
  // lower-case name all give 0.
  const struct {
    std::string cookie;
    int level;
  } cases[] = {
      {"", 0},
      {"ZRMUSER=" + user, 1},
      {"ZRMUSER=" + admin, 2},
      {"a=1; ZRMUSER=" + user + "; b=2", 1},
      {"ZRMUSER=" + user.substr(0, 12), 0},
      {"ZRMUSER=", 0},
      {"ZRMUSER=xxxxxxxxxxxxx", 0},
      {"zrmuser=" + user, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(controller->checkSession(c.cookie.c_str()), c.level) << c.cookie;

  // Both roles accept the same default password, yet their tokens differ.
  Settings defaults("/nonexistent/zorim2.conf");
  // This path cannot exist and load is never called, so both roles fall back to their default.
  PageController plain(&defaults, &catalogue);
  EXPECT_NE(plain.userToken(), plain.adminToken());
}

TEST_F(Sessions, AChangedPasswordEndsTheSessionsOfItsRole) {
  const std::string cookie = "ZRMUSER=" + controller->userToken();
  EXPECT_EQ(controller->checkSession(cookie.c_str()), 1);
  // The controller is not rebuilt, so the same cookie now giving 0 shows that each check is made
  // against the hash currently in settings.
  settings.setUserPasswordHash(desHash("changed").c_str());
  EXPECT_EQ(controller->checkSession(cookie.c_str()), 0);
}

// One login form and what it must produce: text in the answer, whether a cookie was set, and the
// level that cookie grants.
struct LoginCase {
  const char* form;
  const char* message;
  bool cookie;
  int level;
};

TEST_F(Sessions, LoginAnswersEachRoleAndPassword) {
  // whopwd picks the role, u for user and a for administrator; any other value, or none, gives
  // Unknown login. The user password does not open the administrator role. userpassXYZ logs in
  // because DES crypt reads only the first eight characters, which are userpass.
  const LoginCase cases[] = {
      {"whopwd=u&thepwd=userpass", "User now logged in", true, 1},
      {"whopwd=a&thepwd=adminpass", "Administrator now logged in", true, 2},
      {"whopwd=u&thepwd=userpas9", "(0x0C:0x000F): Invalid User password entered", false, 0},
      {"whopwd=a&thepwd=userpass", "(0x0C:0x0010): Invalid Administrator password entered", false, 0},
      {"whopwd=u&thepwd=userpassXYZ", "User now logged in", true, 1},  // eight characters count
      {"whopwd=x&thepwd=userpass", "Unknown login", false, 0},
      {"thepwd=userpass", "Unknown login", false, 0},
  };
  for (const LoginCase& c : cases) {
    controller->loginThrottle().clear();  // each case from a client without earlier failures
    HtmlPage page(&settings, &catalogue);
    // Success and failure alike return 0 and carry the redirect_page() script.
    EXPECT_EQ(request(page, "/login.html", "", c.form), 0);
    EXPECT_NE(body(page).find(c.message), std::string::npos) << c.form;
    EXPECT_NE(body(page).find("redirect_page()"), std::string::npos);
    // getCookie gives an empty string, not null, when no cookie was set, so indexing it is valid
    // in both cases.
    EXPECT_EQ(page.getCookie()[0] != '\0', c.cookie) << c.form;
    if (c.cookie) {
      // The cookie set at login must hold the role's token, since checkSession gives the level
      // back from it.
      EXPECT_EQ(controller->checkSession(page.getCookie()), c.level) << c.form;
    }
  }
}

// A failed login holds back its own answer for the penalty and refuses the
// address's further attempts unchecked until the penalty has passed, saying
// how long to wait; only checked passwords reach the action log. Every
// loopback address is one client; other addresses and the dispatch itself
// are not slowed.
TEST_F(Sessions, FailedLoginsSlowTheirAddressOnly) {
  // Only the administrator hash is configured and the action log is on; it is written into the
  // temporary directory, where failuresLogged reads kv_mgmt.log.
  dir.write("zorim2.conf", "ADMINpwd " + desHash("adminpass") + "\nCommandLog 1\n");
  ASSERT_EQ(settings.load(), 0);
  settings.setCommandLogDir(dir.path());
  controller = std::make_unique<PageController>(&settings, &catalogue);
  // The throttle takes its time from this variable, which starts an hour after the clock's epoch,
  // so the test moves time by adding to now instead of sleeping.
  auto now = LoginThrottle::Clock::time_point{} + std::chrono::hours(1);
  controller->loginThrottle() = LoginThrottle([&now] { return now; });
  std::string answer;
  auto attempt = [&](const char* client, const char* password) {
    HtmlPage page(&settings, &catalogue);
    request(page, "/login.html", "", std::string("whopwd=a&thepwd=") + password, client);
    answer = body(page);
    // Each attempt returns whether a cookie was set and the delay the controller asks for holding
    // back the answer, which is nonzero only for a failure checked just now.
    return std::make_pair(page.getCookie()[0] != '\0', controller->answerDelay());
  };
  // Counts the failure lines in the action log; each search restarts one byte past the previous
  // match.
  auto failuresLogged = [&] {
    const std::string log = dir.read("kv_mgmt.log");
    std::size_t n = 0;
    for (std::size_t at = log.find("Failed attempt at Administrator login"); at != std::string::npos;
         at = log.find("Failed attempt at Administrator login", at + 1))
      ++n;
    return n;
  };
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // A first failure costs 1000 ms and is logged once.
  EXPECT_EQ(attempt("127.0.0.1", "guess1"), std::make_pair(false, milliseconds(1000)));
  EXPECT_NE(answer.find("Invalid Administrator password entered"), std::string::npos);
  EXPECT_EQ(failuresLogged(), 1u);
  // Within the penalty even the right password is refused, at once, with the
  // time to wait and not as a wrong password; so is any other loopback
  // address. Nothing was checked, so nothing is logged.
  now += milliseconds(300);
  for (const char* loopback : {"127.0.0.1", "127.0.0.12", "127.0.0.100"}) {
    // After 300 ms of the 1000 ms penalty, 700 ms remain, which the answer rounds up to wait 1
    // second.
    EXPECT_EQ(attempt(loopback, "adminpass"), std::make_pair(false, milliseconds(0))) << loopback;
    EXPECT_NE(answer.find("Too many failed logins from this address: wait 1 second, then log in again"),
              std::string::npos)
        << loopback << answer;
    EXPECT_EQ(answer.find("Invalid Administrator password"), std::string::npos) << loopback;
  }
  EXPECT_EQ(failuresLogged(), 1u);
  // Another address is not concerned.
  settings.setRemoteAccess(1);
  EXPECT_EQ(attempt("10.0.0.7", "adminpass"), std::make_pair(true, milliseconds(0)));
  // Each further failure doubles the penalty, up to 30 s.
  const int expected[] = {2, 4, 8, 16, 30, 30};
  for (int penalty : expected) {
    now += seconds(31);
    EXPECT_EQ(attempt("127.0.0.1", "guess"), std::make_pair(false, milliseconds(penalty * 1000)));
  }
  now += seconds(12) + milliseconds(500);
  attempt("127.0.0.9", "adminpass");
  EXPECT_NE(answer.find("wait 18 seconds"), std::string::npos) << answer;
  // After a quiet while the penalty starts again from one second; a success
  // forgets the address.
  now += std::chrono::minutes(6);
  // Six minutes without attempts resets the penalty to 1000 ms, not the doubled 60 s capped at 30.
  EXPECT_EQ(attempt("127.0.0.1", "guess"), std::make_pair(false, milliseconds(1000)));
  now += seconds(1);
  // One second later that penalty has just passed, so the right password is checked and accepted.
  EXPECT_EQ(attempt("127.0.0.1", "adminpass"), std::make_pair(true, milliseconds(0)));
  // The success cleared the address, so the next failure again costs 1000 ms and not 2000.
  EXPECT_EQ(attempt("127.0.0.1", "guess"), std::make_pair(false, milliseconds(1000)));
}

TEST(LoginThrottleKey, EveryLoopbackAddressIsOneClient) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "loopback"},   {"127.0.0.19", "loopback"},     {"127.255.0.3", "loopback"},
      {"::1", "loopback"},         {"::ffff:127.0.0.2", "loopback"}, {"10.0.0.7", "10.0.0.7"},
      {"128.0.0.1", "128.0.0.1"},  {"fe80::1", "fe80::1"},           {"", ""},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(LoginThrottle::key(address), key) << address;
}

TEST_F(Sessions, LoginWithoutPasswordShowsTheLoginPage) {
  HtmlPage page(&settings, &catalogue);
  // A form without thepwd shows the login page and sets no cookie, instead of counting as a wrong
  // password.
  EXPECT_EQ(request(page, "/login.html", "", "whopwd=u"), 0);
  EXPECT_NE(body(page).find("Please Login"), std::string::npos);
  EXPECT_STREQ(page.getCookie(), "");
}

TEST_F(Sessions, LogoutExpiresTheCookieOfALoggedInBrowserOnly) {
  HtmlPage in(&settings, &catalogue);
  // With a valid administrator cookie, logout answers with an empty ZRMUSER cookie expiring at the
  // start of 1970.
  request(in, "/logout.html", "ZRMUSER=" + controller->adminToken());
  EXPECT_STREQ(in.getCookie(), "ZRMUSER=; Expires=Thu, 01-Jan-1970 00:00:01 GMT; Secure; HttpOnly; SameSite=Strict");
  EXPECT_NE(body(in).find("You are now logged out"), std::string::npos);
  EXPECT_NE(body(in).find("parent.who = 1;"), std::string::npos);

  HtmlPage out(&settings, &catalogue);
  // Without a session cookie there is nothing to expire: no cookie, and the answer is Unknown
  // login.
  request(out, "/logout.html");
  EXPECT_STREQ(out.getCookie(), "");
  EXPECT_NE(body(out).find("Unknown login"), std::string::npos);
}

// Every cookie the daemon sets, at login, logout, the refusal of a remote
// client and the renewal under AutoLogout, is bound to TLS and to this site
// and hidden from page scripts.
TEST_F(Sessions, EveryCookieIsSecureHttpOnlyAndSameSiteStrict) {
  // AutoLogout 30 is appended so that a logged-in page request renews its cookie with an Expires
  // date; the controller reads it after the reload.
  dir.write("zorim2.conf", dir.read("zorim2.conf") + "AutoLogout 30\n");
  ASSERT_EQ(settings.load(), 0);
  const std::string user = "ZRMUSER=" + controller->userToken();
  // Five cases: both logins, a logout, a remote client arriving with a user cookie, and a local
  // page request that renews the cookie; each cookie must begin as given and end with the three
  // attributes.
  const struct {
    const char* url;
    std::string cookie;
    const char* form;
    const char* client;
    std::string begins;
  } cases[] = {
      {"/login.html", "", "whopwd=u&thepwd=userpass", "127.0.0.1", user},
      {"/login.html", "", "whopwd=a&thepwd=adminpass", "127.0.0.1", "ZRMUSER=" + controller->adminToken()},
      {"/logout.html", user, "", "127.0.0.1", "ZRMUSER=; Expires=Thu, 01-Jan-1970 00:00:01 GMT"},
      {"/page0.html", user, "", "192.168.1.5", "ZRMUSER=; Expires=Thu, 01-Jan-1970 00:00:01 GMT"},
      {"/blank.html", user, "", "127.0.0.1", user + "; Expires="},
  };
  for (const auto& c : cases) {
    HtmlPage page(&settings, &catalogue);
    request(page, c.url, c.cookie, c.form, c.client);
    const std::string cookie = page.getCookie();
    // rfind from position 0 only tests whether the cookie begins with the expected text.
    EXPECT_EQ(cookie.rfind(c.begins, 0), 0u) << c.url << ": " << cookie;
    const std::string attributes = "; Secure; HttpOnly; SameSite=Strict";
    // A fatal assert stops the case before the subtraction below could wrap for an empty or short
    // cookie.
    ASSERT_GT(cookie.size(), attributes.size()) << c.url;
    EXPECT_EQ(cookie.substr(cookie.size() - attributes.size()), attributes) << c.url;
  }
}

TEST_F(Sessions, RoutingGatesAndNotFound) {
  const std::string user = "ZRMUSER=" + controller->userToken();
  // dispatch returns 0 when it wrote the page checked by expected and 1 for the cases left
  // unchecked. Locally, the root and /index.htm give the frameset, but /?c=0 gives 1. Pages, error
  // logs and help need a login. /errorlog_3 matches, /xerrorlog_3 does not. A remote client
  // reaches blank.html but gets the disabled page for login.html and even for an unlisted URL.
  const struct {
    const char* url;
    std::string cookie;
    const char* client;
    int result;
    const char* expected;  // text in the body, or null
  } cases[] = {
      {"/", "", "127.0.0.1", 0, "<frameset"},
      {"/index.htm", "", "127.0.0.1", 0, "<frameset"},
      {"/?c=0", "", "127.0.0.1", 1, nullptr},
      {"/blank.html", "", "10.0.0.9", 0, "<body bgcolor"},
      {"/page0.html?c=0", "", "127.0.0.1", 0, "Please Login"},
      {"/page1_0_1.html?c=0", "", "127.0.0.1", 0, "Please Login"},
      {"/errorlog_3", "", "127.0.0.1", 0, "Please Login"},
      {"/xerrorlog_3", user, "127.0.0.1", 1, nullptr},
      {"/unlisted.html", user, "127.0.0.1", 1, nullptr},
      {"/login.html", "", "10.0.0.9", 0, "Remote Access to Zorim 2 has been disabled"},
      {"/unlisted.html", "", "10.0.0.9", 0, "Remote Access to Zorim 2 has been disabled"},
      {"/logo.gif?x", "", "127.0.0.1", 1, nullptr},
      {"/other.gif", "", "127.0.0.1", 1, nullptr},
      {"/help/../../etc/passwd.html", user, "127.0.0.1", 1, nullptr},
      {"/help/Alarms.html", "", "127.0.0.1", 0, "Please Login"},
  };
  for (const auto& c : cases) {
    HtmlPage page(&settings, &catalogue);
    EXPECT_EQ(request(page, c.url, c.cookie, "", c.client), c.result) << c.url;
    if (c.expected != nullptr) {
      EXPECT_NE(body(page).find(c.expected), std::string::npos) << c.url;
    }
  }
}

TEST_F(Sessions, RemoteClientLosesItsLogin) {
  HtmlPage page(&settings, &catalogue);
  // Remote access is off in the fixture's configuration, so a remote client's valid cookie is
  // answered with an expiring one while the request still returns 0.
  EXPECT_EQ(request(page, "/page0.html", "ZRMUSER=" + controller->userToken(), "", "192.168.1.5"), 0);
  EXPECT_STREQ(page.getCookie(), "ZRMUSER=; Expires=Thu, 01-Jan-1970 00:00:01 GMT; Secure; HttpOnly; SameSite=Strict");
}

TEST_F(Sessions, AutoLogoutRenewsTheCookieExceptForAutomaticReloads) {
  dir.write("zorim2.conf", dir.read("zorim2.conf") + "AutoLogout 30\n");
  ASSERT_EQ(settings.load(), 0);
  const std::string user = "ZRMUSER=" + controller->userToken();
  HtmlPage page(&settings, &catalogue);
  // With AutoLogout set, a request carrying a valid token gets that same token back with an
  // Expires date.
  request(page, "/blank.html", user);
  const std::string cookie = page.getCookie();
  EXPECT_EQ(cookie.rfind(user + "; Expires=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find(" GMT; Secure; HttpOnly; SameSite=Strict"), std::string::npos) << cookie;

  HtmlPage reload(&settings, &catalogue);
  // A request with auto=1 gets no cookie, so it does not extend the session.
  request(reload, "/blank.html?c=0&auto=1", user);
  EXPECT_STREQ(reload.getCookie(), "");

  HtmlPage nobody(&settings, &catalogue);
  // Without a session cookie nothing is renewed.
  request(nobody, "/blank.html");
  EXPECT_STREQ(nobody.getCookie(), "");
}

TEST_F(Sessions, HelpFilesByLanguageAndExtension) {
  std::filesystem::create_directories(dir.file("help/fr"));
  dir.write("help/fr/Alarms.html", "<p>alarmes</p>\n");
  dir.write("help/fr/pic.gif", "GIF89a");
  dir.write("help/fr/Mixed.Html", "x");
  // Language 5 serves help from help/fr here; language 9 has no directory, and the same request
  // then gives 4.
  settings.setLanguage(5);
  const std::string user = "ZRMUSER=" + controller->userToken();
  // Lower-case .html and .gif are served as HTML and GIF; Mixed.Html and a name without an
  // extension give 2, and a missing file gives 3.
  const struct {
    const char* url;
    int result;
    int32_t type;
  } cases[] = {
      {"/help/Alarms.html", 0, kContentHtml}, {"/help/pic.gif", 0, kContentGif}, {"/help/Mixed.Html", 2, 0},
      {"/help/Missing.html", 3, 0},           {"/help/noextension", 2, 0},
  };
  for (const auto& c : cases) {
    HtmlPage page(&settings, &catalogue);
    EXPECT_EQ(request(page, c.url, user), c.result) << c.url;
    if (c.result == 0) {
      EXPECT_EQ(page.getContentType(), c.type) << c.url;
    }
  }
  settings.setLanguage(9);
  HtmlPage page(&settings, &catalogue);
  EXPECT_EQ(request(page, "/help/Alarms.html", user), 4);
}

}  // namespace
