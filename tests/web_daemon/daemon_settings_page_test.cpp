// The daemon's settings page and its actions: who may change what, values
// range-checked before they are stored, the configuration file rewritten,
// and passwords never shown, logged or stored in the clear.
#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "probes.h"
#include "scripted_smtp_server.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

// crypt_r with the two-letter salt "qp" gives a traditional DES hash, which uses only the first
// eight characters of the password. The same function makes the stored hashes and the expected
// ones, so they compare as strings. crypt_data starts zeroed, as crypt_r needs.
std::string desHash(const char* password) {
  crypt_data data{};
  return crypt_r(password, "qp", &data);
}

class SettingsPage : public ::testing::Test {
protected:
  void SetUp() override {
    // The file holds DES hashes of both passwords and EmailServerPort 587, a line no request
    // changes, so later checks can see that a rewrite keeps it.
    dir.write("zorim2.conf", "ROpwd " + desHash("userpass") + "\nADMINpwd " + desHash("adminpass") +
                                 "\nCommandLog 0\nEmailServerPort 587\n");
    ASSERT_EQ(settings.load(), 0);
    controller = std::make_unique<PageController>(&settings, &catalogue);
  }

  struct Answer {
    int result;
    std::string text;
    std::string cookie;
  };
  // Returns the handler's result, the page text and any cookie set. The Host value is what a port
  // change builds the browser's new address from.
  Answer request(const std::string& url, int level, const std::string& body = "",
                 const char* host = "storage.example:888") {
    HtmlPage page(&settings, &catalogue);
    page.setLevel(level);
    const int result = controller->handlePage4(page, url.c_str(), host, body.c_str(), level);
    return {result, page.text().c_str(), page.getCookie()};
  }
  std::string config() const { return dir.read("zorim2.conf"); }

  TempDir dir;
  Settings settings{dir.file("zorim2.conf")};
  kv::ApiMessages catalogue;
  std::unique_ptr<PageController> controller;
};

TEST_F(SettingsPage, ChangesBelowTheAdministratorAreRefusedAndChangeNothing) {
  const std::string before = config();
  const struct {
    const char* url;
    const char* refusal;
  } cases[] = {
      {"/page4.html?ChangeEmailEnable=1&c=0", "E-mail notification status unchanged"},
      {"/page4.html?EmailSender=a%40b&c=0", "E-mail notification settings unchanged"},
      {"/page4.html?EmailSeverity=1&c=0", "E-mail notification severity unchanged"},
      {"/page4.html?Refresh=9&c=0", "Page refresh time unchanged"},
      {"/page4.html?RemoteAccess=1&c=0", "Remote access state unchanged"},
      {"/page4.html?Language=1&c=0", "Language setting unchanged"},
      {"/page4.html?Port=8443&c=0", "Listening Port unchanged"},
  };
  for (const auto& c : cases) {
    // Level 1 is a logged-in user below the administrator. Each change is refused with the shared
    // lead text and its own subject, yet the handler still returns 0.
    const Answer a = request(c.url, 1);
    EXPECT_EQ(a.result, 0) << c.url;
    EXPECT_NE(a.text.find(std::string("Not logged in as Administrator : ") + c.refusal), std::string::npos) << c.url;
  }
  // A password change is refused at level 1 too, even with the right current user password.
  const Answer pwd = request("/page4.html?c=0&u=-2&cp=1", 1, "whopwd=u&curpwd=userpass&newpwd=x&cfmpwd=x");
  EXPECT_NE(pwd.text.find("Not logged in as Administrator : Password unchanged"), std::string::npos);
  // The file is compared byte for byte, so no refused case may rewrite it.
  EXPECT_EQ(config(), before);
}

TEST_F(SettingsPage, MailSettingsAreDecodedStoredAndThePasswordIsNeverShownOrWrittenPlain) {
  // The server password travels in the body, not in the address. %26 decodes to &, and in the
  // query %40 and %3B decode to @ and ;.
  const Answer a = request(
      "/page4.html?EmailSender=ops%40example.org&EmailRecipient=a%40x.org%3Bb%40x.org&EmailServer=mail.example.org"
      "&EmailServerLogin=ops&c=0",
      2, "EmailServerPasswd=s3cret%26more");
  EXPECT_NE(a.text.find("E-mail notification settings successfully changed"), std::string::npos) << a.text;
  EXPECT_EQ(settings.getEmailSender(), "ops@example.org");
  EXPECT_EQ(settings.getEmailRecipient(), "a@x.org;b@x.org");
  EXPECT_EQ(settings.getEmailServerPasswd(), "s3cret&more");
  const std::string file = config();
  EXPECT_NE(file.find("EmailSender ops@example.org\n"), std::string::npos);
  EXPECT_NE(file.find("EmailServerPort 587\n"), std::string::npos);
  // The password is held in settings, but its plain text must not appear anywhere in the file.
  EXPECT_EQ(file.find("s3cret"), std::string::npos);

  const std::string page = request("/page4.html?c=0", 2).text;
  EXPECT_EQ(page.find("s3cret"), std::string::npos);
  // The password field is drawn empty even while a password is stored.
  EXPECT_NE(page.find("name=\"ServerPasswd\" size=\"32\" value=\"\""), std::string::npos);
  EXPECT_NE(page.find("name=\"Sender\" size=\"32\" value=\"ops@example.org\""), std::string::npos);

  // Leaving the password field empty keeps the stored password.
  request("/page4.html?EmailSender=ops%40example.org&EmailServerLogin=ops&c=0", 2);
  EXPECT_EQ(settings.getEmailServerPasswd(), "s3cret&more");
}

TEST_F(SettingsPage, FieldValuesAreWrittenAsTextAndLineBreaksAreRefused) {
  // The decoded value "><script> is stored as it is and drawn back only in escaped form inside the
  // value attribute.
  request("/page4.html?EmailSender=%22%3E%3Cscript%3E&c=0", 2);
  const std::string page = request("/page4.html?c=0", 2).text;
  EXPECT_EQ(page.find("\"><script>"), std::string::npos);
  EXPECT_NE(page.find("value=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);

  const std::string before = config();
  // %0A decodes to a line break, which would add a second line, here one starting with ADMINpwd,
  // to the configuration. The whole change is refused and the file stays the same.
  const Answer a = request("/page4.html?EmailSender=x%0AADMINpwd%20qpAAAAAAAAAAA&c=0", 2);
  EXPECT_NE(a.text.find("E-mail notification settings unchanged"), std::string::npos);
  EXPECT_EQ(config(), before);
}

// Each probe, sent as the page script encodes it, is stored exactly and comes
// back in every mail field of the page as text only.
TEST_F(SettingsPage, MailSettingsRoundTripAndAreEchoedAsText) {
  for (const kvtest::Probe& p : kvtest::probes()) {
    if (std::string(p.text).find('\n') != std::string::npos) continue;  // refused: see above
    // Encoded with url_component, as the page script would; each probe goes into all four mail
    // fields in one request.
    const std::string v = url_component(p.text);
    const Answer a = request("/page4.html?EmailSender=" + v + "&EmailRecipient=" + v + "&EmailServer=" + v +
                                 "&EmailServerLogin=" + v + "&c=0",
                             2);
    EXPECT_NE(a.text.find("E-mail notification settings successfully changed"), std::string::npos) << p.text;
    EXPECT_EQ(settings.getEmailSender(), p.text);
    EXPECT_EQ(settings.getEmailRecipient(), p.text);
    EXPECT_EQ(settings.getEmailServer(), p.text);
    EXPECT_EQ(settings.getEmailServerLogin(), p.text);
    const std::string page = request("/page4.html?c=0", 2).text;
    // unescaped is expected to find nothing for this probe in the page.
    EXPECT_EQ(kvtest::unescaped(page, p), "") << p.text;
    // Each field's value attribute must hold exactly html_text of the probe.
    for (const char* field : {"Sender", "Recipient", "Server", "ServerLogin"})
      EXPECT_NE(page.find(std::string("name=\"") + field + "\" size=\"32\" value=\"" + html_text(p.text) + "\""),
                std::string::npos)
          << field << " " << p.text;
  }
}

// The mail server's refusal of a test mail reaches the menu as text.
TEST_F(SettingsPage, TheMailServersReplyIsShownAsText) {
  // The server answers the greeting and the hello, then refuses with a reply that holds markup and
  // quotes.
  kvtest::ScriptedServer server({"220 hi\r\n", "250 hello\r\n", "550 <img src=x onerror=alert(1)> \"');//\r\n"});
  dir.write("zorim2.conf", "CommandLog 0\nEmailServer 127.0.0.1\nEmailServerPort " + std::to_string(server.port()) +
                               "\nEmailSender ops@example.org\nEmailRecipient admin@example.org\n");
  ASSERT_EQ(settings.load(), 0);
  // Sending a test mail is allowed at level 1, unlike the changes refused above.
  const Answer a = request("/page4.html?SendTestEmail=1&c=0", 1);
  server.received();
  EXPECT_EQ(a.text.find("<img"), std::string::npos) << a.text;
  EXPECT_EQ(a.text.find("');//"), std::string::npos) << a.text;
  // The expected menu text is the whole failure message, escaped for HTML and then for a script
  // string; neither the raw tag nor the quote sequence may remain.
  const std::string shown =
      script_string(html_text("Failed to send test message - 550 <img src=x onerror=alert(1)> \"');//"));
  EXPECT_NE(a.text.find(shown), std::string::npos) << a.text;
}

// Each case lies outside its range or repeats the current port 888. The last four checks show that
// the stored values did not move.
TEST_F(SettingsPage, ValuesOutsideTheirRangeAreRefused) {
  const std::string before = config();
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"/page4.html?Language=9&c=0", "Language setting unchanged"},
      {"/page4.html?Language=-1&c=0", "Language setting unchanged"},
      {"/page4.html?Refresh=-3&c=0", "Page refresh time unchanged"},
      {"/page4.html?Refresh=99999999&c=0", "Page refresh time unchanged"},
      {"/page4.html?Port=0&c=0", "Invalid Listening Port specified"},
      {"/page4.html?Port=65536&c=0", "Invalid Listening Port specified"},
      {"/page4.html?Port=888&c=0", "The port entered is the same as the current port"},
      {"/page4.html?ChangeEmailEnable=2&c=0", "Unknown setting"},
  };
  for (const auto& c : cases) {
    const Answer a = request(c.url, 2);
    EXPECT_EQ(a.result, 0) << c.url;
    EXPECT_NE(a.text.find(c.text), std::string::npos) << c.url;
  }
  EXPECT_EQ(config(), before);
  EXPECT_EQ(settings.getLanguage(), 0);
  EXPECT_EQ(settings.getRefresh(), 5);
  EXPECT_EQ(settings.getPort(), 888);
  EXPECT_EQ(settings.getEmailEnable(), 0);
}

TEST_F(SettingsPage, AcceptedValuesAreStoredInTheConfigurationFile) {
  // Only the severity change in this request reaches the file; the Refresh value in the same query
  // leaves it at Refresh 5.
  EXPECT_NE(request("/page4.html?EmailSeverity=7&Refresh=10&c=0", 2).text.find("severity successfully changed"),
            std::string::npos);
  EXPECT_NE(config().find("EmailSeverity 7\n"), std::string::npos);
  EXPECT_NE(config().find("Refresh 5\n"), std::string::npos);
  // 05 is answered with the disabled-refresh text, and the file still says Refresh 5.
  EXPECT_NE(request("/page4.html?Refresh=05&c=0", 2).text.find("Disabled automatic page refresh"), std::string::npos);
  EXPECT_NE(config().find("Refresh 5\n"), std::string::npos);
  EXPECT_NE(request("/page4.html?Refresh=7&c=0", 2).text.find("Minutes between automatic page refresh set to 7"),
            std::string::npos);
  EXPECT_NE(request("/page4.html?RemoteAccess=1&c=0", 2).text.find("Remote Access enabled"), std::string::npos);
  const Answer language = request("/page4.html?Language=5&c=0", 2);
  EXPECT_NE(language.text.find("parent.lang = 5;"), std::string::npos);
  const std::string file = config();
  // Keys are written in a fixed order: Refresh is followed by BGRate, and RemoteAccess by
  // Language.
  EXPECT_NE(file.find("Refresh 7\nBGRate"), std::string::npos);
  EXPECT_NE(file.find("RemoteAccess 1\nLanguage 5\n"), std::string::npos);
}

TEST_F(SettingsPage, APortChangeSendsTheBrowserToTheSameHostOnTheNewPort) {
  const Answer a = request("/page4.html?Port=8443&c=0", 2);
  // A port change that goes through returns 100, not 0, and sends the browser to https on the
  // Host's name with the new port. The port is stored both in settings and in the file.
  EXPECT_EQ(a.result, 100);
  EXPECT_NE(a.text.find("\"https://storage.example:8443\""), std::string::npos) << a.text;
  EXPECT_EQ(settings.getPort(), 8443);
  EXPECT_NE(config().find("Port 8443\n"), std::string::npos);
  // A bracketed IPv6 host keeps its brackets, and only the port is swapped.
  EXPECT_NE(request("/page4.html?Port=9000&c=0", 2, "", "[fe80::1]:8443").text.find("\"https://[fe80::1]:9000\""),
            std::string::npos);
}

// The new port is opened before it is stored: when it cannot be, nothing
// changes and the page says so; the daemon stays on its port.
TEST_F(SettingsPage, APortIsStoredOnlyOnceItsListenerIsReady) {
  const std::string before = config();
  const struct {
    int prepared;
    const char* text;
  } failures[] = {
      {2, "(0x0C:0x000A): Failed to start listening socket upon changing listening port : Listening Port unchanged"},
      {1, "(0x0C:0x0008): Failed to create SSL context upon changing listening port : Listening Port unchanged"},
  };
  // Per the expected texts, code 2 is reported as the listening socket failure and 1 as the SSL
  // context failure. In each case the port was asked for, the handler returns 0, and settings and
  // file stay as they were.
  for (const auto& f : failures) {
    int32_t asked = 0;
    // The lambda captures f by reference; each pass installs a new preparer that reports that
    // case's code and records the port it was asked for.
    controller->setListenerPreparer([&](int32_t port) {
      asked = port;
      return f.prepared;
    });
    const Answer a = request("/page4.html?Port=8443&c=0", 2);
    EXPECT_EQ(asked, 8443);
    EXPECT_EQ(a.result, 0);
    EXPECT_NE(a.text.find(f.text), std::string::npos) << a.text;
    EXPECT_EQ(settings.getPort(), 888);
    EXPECT_EQ(config(), before);
  }
  bool ready = false;
  // A preparer that returns 0 lets the change through with result 100.
  controller->setListenerPreparer([&](int32_t) {
    ready = true;
    return 0;
  });
  EXPECT_EQ(request("/page4.html?Port=8443&c=0", 2).result, 100);
  EXPECT_TRUE(ready);
  EXPECT_NE(config().find("Port 8443\n"), std::string::npos);
  // Refused and invalid changes never open anything.
  ready = false;
  // 9000 at level 1 covers a refused change and 70000 at level 2 an invalid one.
  request("/page4.html?Port=9000&c=0", 1);
  request("/page4.html?Port=70000&c=0", 2);
  EXPECT_FALSE(ready);
}

// The Host value decides where the browser goes after a port change: one
// that is no host name or address is replaced by the daemon's own name.
TEST_F(SettingsPage, AHostValueThatIsNoHostNameDoesNotSteerThePortChange) {
  for (const char* host : {"evil.example/x", "a\"b", "x');alert(1);//", "[fe80::1/x]:1", "@evil.example"}) {
    // The port alternates from the current one, so each request is a real change and is not
    // refused as the current port: 888 → 8443 → 8444 → 8443, and so on.
    const Answer a = request("/page4.html?Port=" + std::to_string(settings.getPort() == 8443 ? 8444 : 8443) + "&c=0",
                             2, "", host);
    EXPECT_EQ(a.result, 100) << host;
    EXPECT_EQ(a.text.find("evil"), std::string::npos) << a.text;
    EXPECT_EQ(a.text.find("alert"), std::string::npos) << a.text;
    // The browser is still sent to an https address, just not one built from the bad Host value.
    EXPECT_NE(a.text.find("var url = \"https://"), std::string::npos) << a.text;
  }
}

TEST_F(SettingsPage, PasswordChanges) {
  // Captured before any change so the end can check that the old token no longer opens a session.
  const std::string adminBefore = controller->adminToken();
  const struct {
    const char* body;
    const char* text;
    int32_t code;
  } refused[] = {
      {"whopwd=u&curpwd=wrong&newpwd=fresh&cfmpwd=fresh", "Invalid User password entered : User Password unchanged", 0},
      {"whopwd=u&curpwd=userpass&newpwd=fresh1&cfmpwd=fresh2", "The two new passwords do not match : User Password unchanged", 0},
      {"whopwd=u&curpwd=userpass&newpwd=&cfmpwd=", "No new password given : User Password unchanged", 0},
      {"whopwd=a&curpwd=userpass&newpwd=n&cfmpwd=n", "Invalid Administrator password entered : Administrator Password unchanged", 1},
      {"whopwd=x&curpwd=adminpass&newpwd=n&cfmpwd=n", "Unknown login", 2},
  };
  const std::string before = config();
  for (const auto& c : refused) {
    // Every refusal leaves the file untouched. whopwd u and a pick the user and the administrator;
    // x is answered as an unknown login.
    const Answer a = request("/page4.html?c=0&u=-2&cp=1", 2, c.body);
    EXPECT_NE(a.text.find(c.text), std::string::npos) << c.body;
    EXPECT_EQ(config(), before) << c.body;
  }

  // Only eight characters count for the hash, the new ones are compared whole.
  Answer a = request("/page4.html?c=0&cp=1", 2, "whopwd=u&curpwd=userpass-and-more&newpwd=newuser1&cfmpwd=newuser1");
  EXPECT_NE(a.text.find("User Password successfully changed"), std::string::npos) << a.text;
  EXPECT_EQ(settings.getUserPasswordHash(), desHash("newuser1"));

  a = request("/page4.html?c=0&cp=1", 2, "whopwd=a&curpwd=adminpass&newpwd=newadmin&cfmpwd=newadmin");
  EXPECT_NE(a.text.find("Administrator Password successfully changed"), std::string::npos);
  EXPECT_EQ(settings.getAdminPasswordHash(), desHash("newadmin"));
  // The file holds the new hash and does not hold the new password as a line of its own.
  EXPECT_NE(config().find("ADMINpwd " + desHash("newadmin") + "\n"), std::string::npos);
  EXPECT_EQ(config().find("newadmin\n"), std::string::npos);
  // The browser keeps its login with the new token; the old one is void.
  EXPECT_EQ(a.cookie, "ZRMUSER=" + controller->adminToken() + "; Secure; HttpOnly; SameSite=Strict");
  // checkSession gives 2 for the new administrator token and 0 for the old one.
  EXPECT_EQ(controller->checkSession(a.cookie.c_str()), 2);
  EXPECT_EQ(controller->checkSession(("ZRMUSER=" + adminBefore).c_str()), 0);
}

TEST_F(SettingsPage, ThePageShowsTheCurrentSettings) {
  // A level 1 user still sees the current settings: severity 3 (INFO), refresh 5, mail disabled,
  // port 888, and a password form that posts to page4.html with cp=1.
  const std::string page = request("/page4.html?c=0&u=-2", 1).text;
  EXPECT_NE(page.find("<option value=\"3\" selected>INFO</option>"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"5\" selected>5</option>"), std::string::npos);
  EXPECT_NE(page.find("name=\"EmailEnable\" value=\"0\" checked>Disabled"), std::string::npos);
  EXPECT_NE(page.find("onClick=\"change_email_enable(1)\">Enabled"), std::string::npos);
  EXPECT_NE(page.find("action=\"page4.html?c=0&u=-2&cp=1\""), std::string::npos);
  EXPECT_NE(page.find("name=\"Port\" size=\"5\" maxlength=\"5\" value=\"888\""), std::string::npos);
  EXPECT_NE(page.find("function change_remote_access(enable, radio) {"), std::string::npos);
  EXPECT_EQ(page.find("EmailServerPasswd=\" +"), std::string::npos);  // never in an address
}

}  // namespace
