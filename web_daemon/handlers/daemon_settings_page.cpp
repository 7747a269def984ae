// The daemon's settings page ("/page4.html") and its actions: the test mail,
// the alert-mail settings, the page refresh, remote access, the language,
// the listening port and the two passwords. Every change but the test mail
// needs the administrator; passwords are never logged or echoed.
#include <crypt.h>
#include <openssl/crypto.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "dispatch/session_cookie.h"
#include "mailer.h"
#include "pages/html_page.h"
#include "settings.h"

namespace {

constexpr const char* kTarget = "/page4.html";
constexpr std::size_t kHostNameSize = 64;
// The longest refresh interval accepted, in minutes (one day); the pages
// reload after Refresh x 60000 ms, which must stay within 32 bits.
constexpr long kMaxRefreshMinutes = 1440;

// Traditional DES crypt of key with the two-character salt; "" when the
// library refuses.
std::string desCrypt(const char* key, const char* salt) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result = crypt_r(key, salt, data.get());
  if (result == nullptr || result[0] == '*' || std::strlen(result) != 13) return {};
  return result;
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A decimal number read the C way (leading blanks, one sign, digits up to the
// first other character; none gives 0). Values beyond long are clamped.
long decimal(const char* text) { return std::strtol(text, nullptr, 10); }

// A setting's text may not hold a line end or another control character: the
// configuration file is one "key value" line per setting.
bool printable(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}

// The host name of a Host header value: up to its port, an IPv6 literal with
// its brackets; cut to what the address buffer holds.
std::string hostName(const char* host) {
  std::string value = host != nullptr ? host : "";
  std::size_t end = std::string::npos;
  if (!value.empty() && value[0] == '[') {
    const std::size_t close = value.find(']');
    end = close == std::string::npos ? std::string::npos : close + 1;
  } else {
    end = value.find(':');
  }
  if (end != std::string::npos) value.resize(end);
  if (value.size() > kHostNameSize - 1) value.resize(kHostNameSize - 1);
  // The name becomes the address the browser is sent to: one that holds
  // anything but a host name's or an address's characters names no host.
  const bool literal = value.size() > 2 && value.front() == '[' && value.back() == ']';
  for (std::size_t i = literal ? 1 : 0; i < (literal ? value.size() - 1 : value.size()); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool allowed = literal ? (std::isxdigit(c) || c == ':' || c == '.') : (std::isalnum(c) || c == '.' || c == '-');
    if (!allowed) return {};
  }
  return value;
}

// Clears a buffer that held a password.
template <std::size_t N>
void wipe(char (&buffer)[N]) {
  OPENSSL_cleanse(buffer, N);
}

}  // namespace

int PageController::handlePage4(HtmlPage& page, const char* url, const char* host, const char* formBody,
                                int32_t level) {
  if (url == nullptr) url = "";
  if (formBody == nullptr) formBody = "";
  const bool administrator = level == 2;
  const bool logging = settings_->getCommandLog() != 0;
  auto refused = [this, &page](uint32_t what) {
    const std::string message = std::string(text(12, 17)) + " : " + text(19, what);
    return page.buildMessage(kTarget, message.c_str(), 1);
  };
  auto answer = [&page](const std::string& message, int32_t code = 0) {
    return page.buildMessage(kTarget, message.c_str(), code);
  };
  char value[128] = {};

  // 1. The test mail, for every logged-in user.
  if (get_query_value(this, url, "SendTestEmail=", value, sizeof value) != nullptr) {
    const std::string body = text(19, 105);
    Mailer mailer(settings_);
    const int result = mailer.sendMail(body.c_str());
    std::string message;
    switch (result) {
      case 1: message = std::string(text(12, 11)) + " : " + text(19, 106); break;
      case 2: message = std::string(text(12, 12)) + " : " + text(19, 106); break;
      case 3: message = std::string(text(12, 13)) + " : " + text(19, 106); break;
      case 4: message = std::string(text(12, 14)) + " : " + text(19, 106); break;
      case 5:
        message = std::string(text(12, 29)) + " : " + text(19, 106) + " - " + last_mail_reply();
        break;
      case 112:
      case 113: message = std::string(text(19, 524)) + " " + text(19, 107); break;
      default: message = std::string(text(19, 525)) + " " + text(19, 107); break;
    }
    if (logging) logLine("Sent Test E-mail");
    return answer(message);
  }

  // 2. Alert mails on or off.
  if (get_query_value(this, url, "ChangeEmailEnable=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(108);
    if (value[0] == '0' || value[0] == '1') {
      const int32_t enable = value[0] - '0';
      settings_->setEmailEnable(enable);
      if (logging) logLine(enable == 1 ? "Enabled e-mail notification" : "Disabled e-mail notification");
      return answer(text(19, enable == 1 ? 110 : 109));
    }
    return answer(text(19, 111));
  }

  // 3. Sender, recipients, server, login and password. The password comes in
  // the form body (the page posts it so that it never stands in an address);
  // one in the address is taken as well.
  if (get_query_value(this, url, "EmailSender=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(112);
    char recipient[128] = {}, server[128] = {}, login[128] = {}, password[128] = {};
    const bool hasRecipient = get_query_value(this, url, "EmailRecipient=", recipient, sizeof recipient) != nullptr;
    const bool hasServer = get_query_value(this, url, "EmailServer=", server, sizeof server) != nullptr;
    const bool hasLogin = get_query_value(this, url, "EmailServerLogin=", login, sizeof login) != nullptr;
    const bool hasPassword = get_query_value(this, url, "EmailServerPasswd=", password, sizeof password) != nullptr ||
                             get_query_value(this, formBody, "EmailServerPasswd=", password, sizeof password) != nullptr;
    url_decode(this, value);
    url_decode(this, recipient);
    url_decode(this, server);
    url_decode(this, login);
    url_decode(this, password);
    if (!printable(value) || !printable(recipient) || !printable(server) || !printable(login) || !printable(password)) {
      wipe(password);
      return answer(std::string(text(19, 112)) + " : a value holds a line break or another control character");
    }
    settings_->setEmailSender(value);
    if (hasRecipient) settings_->setEmailRecipient(recipient);
    if (hasServer) settings_->setEmailServer(server);
    if (hasLogin) settings_->setEmailServerLogin(login);
    if (hasPassword) settings_->setEmailServerPasswd(password);
    wipe(password);
    if (logging) {
      const std::string line = std::string("Changed e-mail settings: sender=") + value + " recipient=" + recipient +
                               " server=" + server;
      logLine(line.c_str());
    }
    return answer(text(19, 113));
  }

  // 4. Which severities are mailed: 1 errors, 2 and warnings, any other all.
  if (get_query_value(this, url, "EmailSeverity=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(114);
    const long severity = decimal(value);
    if (severity < INT32_MIN || severity > INT32_MAX) return answer(text(19, 114));
    settings_->setEmailSeverity(static_cast<int32_t>(severity));
    if (logging) {
      const char* name = severity == 1 ? "ERROR" : severity == 2 ? "WARNING" : severity == 3 ? "INFO" : "UNKNOWN SEVERITY";
      logLine((std::string("Changed e-mail notification severity to ") + name).c_str());
    }
    return answer(text(19, 115));
  }

  // 5. Minutes between automatic reloads (0: never).
  if (get_query_value(this, url, "Refresh=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(116);
    const long minutes = decimal(value);
    if (minutes < 0 || minutes > kMaxRefreshMinutes)
      return answer(std::string(text(19, 116)) + " : minutes must lie between 0 and " +
                    std::to_string(kMaxRefreshMinutes));
    settings_->setRefresh(static_cast<int32_t>(minutes));
    if (value[0] == '0') return answer(text(19, 117));
    return answer(std::string(text(19, 118)) + std::to_string(minutes));
  }

  // 6. Remote access.
  if (get_query_value(this, url, "RemoteAccess=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(119);
    if (value[0] == '0' || value[0] == '1') {
      settings_->setRemoteAccess(value[0] - '0');
      return answer(text(19, value[0] == '1' ? 121 : 120));
    }
    return answer(text(19, 111));
  }

  // 7. The interface language, 0-7; the browser reloads its menu in it.
  if (get_query_value(this, url, "Language=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(122);
    const long language = decimal(value);
    if (language < 0 || language > 7) return answer(std::string(text(19, 122)) + " : " + text(19, 111));
    settings_->setLanguage(static_cast<int32_t>(language));
    return answer(text(19, 123), 105);
  }

  // 8. The listening port: the new port is opened first and stored only
  // once it listens; the browser is then sent to the new address and the
  // listener moves there (result 100). A port that cannot be opened changes
  // nothing: the daemon goes on serving on its current port.
  if (get_query_value(this, url, "Port=", value, sizeof value) != nullptr) {
    if (!administrator) return refused(124);
    const long port = decimal(value);
    if (port == settings_->getPort()) return answer(text(19, 125));
    if (port < 1 || port > 65535) return answer(text(19, 126));
    if (listenerPreparer_) {
      const int prepared = listenerPreparer_(static_cast<int32_t>(port));
      if (prepared != 0)
        return answer(std::string(text(12, prepared == 1 ? 8 : 10)) + " : " + text(19, 124));
    }
    settings_->setPort(static_cast<int32_t>(port));
    std::string name = hostName(host);
    if (name.empty()) name = getHostName();
    const std::string address = "https://" + name + ":" + std::to_string(port);
    return page.buildGoHome(address.c_str());
  }

  // 9. A password, from the form body; the current one must be given.
  char current[128] = {};
  if (get_query_value(this, formBody, "curpwd=", current, sizeof current) != nullptr) {
    if (!administrator) {
      wipe(current);
      return refused(127);
    }
    char who[64] = {}, fresh[64] = {}, confirm[64] = {};
    get_query_value(this, formBody, "whopwd=", who, sizeof who);
    const bool hasFresh = get_query_value(this, formBody, "newpwd=", fresh, sizeof fresh) != nullptr;
    get_query_value(this, formBody, "cfmpwd=", confirm, sizeof confirm);
    const bool user = who[0] == 'u';
    if (!user && who[0] != 'a') {
      wipe(current);
      wipe(fresh);
      wipe(confirm);
      return answer(text(19, 134), 2);
    }
    const int32_t code = user ? 0 : 1;
    const uint32_t unchanged = user ? 128 : 130;
    const char* failedLine = user ? "Failed to change User password" : "Failed to change Administrator password";
    const std::string stored = user ? settings_->getUserPasswordHash() : settings_->getAdminPasswordHash();
    const std::string given = desCrypt(current, "qp");
    const bool match = std::strcmp(fresh, confirm) == 0;
    const bool empty = !hasFresh || fresh[0] == '\0';
    const std::string hashed = desCrypt(fresh, "qp");
    wipe(current);
    wipe(fresh);
    wipe(confirm);

    std::string message;
    if (given.empty() || !sameText(given, stored)) {
      message = std::string(text(12, user ? 15 : 16)) + " : " + text(19, unchanged);
    } else if (!match) {
      message = std::string(text(12, 18)) + " : " + text(19, unchanged);
    } else if (empty || hashed.empty()) {
      // An absent or empty new password would leave the account open.
      message = std::string("No new password given : ") + text(19, unchanged);
    } else {
      if (user) {
        settings_->setUserPasswordHash(hashed.c_str());
      } else {
        settings_->setAdminPasswordHash(hashed.c_str());
        // The administrator's token follows the new hash: renew the cookie so
        // that this browser stays logged in.
        const std::string token = adminToken();
        if (!token.empty()) page.setCookie(session_cookie(token).c_str());
      }
      if (logging) logLine(user ? "Successfully changed User password" : "Successfully changed Administrator password");
      return answer(text(19, user ? 129 : 131), code);
    }
    if (logging) logLine(failedLine);
    return answer(message, code);
  }
  wipe(current);

  return page.buildPage4(getControllerParam(url), getUnitParam(url));
}
