// Login sessions: the cookie value of a role is derived from the role's
// stored password hash, so no session table is kept; every request's level is
// recomputed from its cookie.
#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/action_log.h"
#include "dispatch/login_throttle.h"
#include "dispatch/page_controller.h"
#include "dispatch/query_parameters.h"
#include "dispatch/session_cookie.h"
#include "pages/html_page.h"
#include "settings.h"

namespace {

constexpr const char* kCookieName = "ZRMUSER=";
constexpr std::size_t kTokenLength = 13;

// Traditional DES crypt of key with the two-character salt; "" when the
// library refuses (a failure text begins with "*").
std::string desCrypt(const std::string& key, const char* salt) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result = crypt_r(key.c_str(), salt, data.get());
  if (result == nullptr || result[0] == '*' || std::strlen(result) != kTokenLength) return {};
  return result;
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string PageController::userToken() const { return desCrypt(settings_->getUserPasswordHash(), "qv"); }
std::string PageController::adminToken() const { return desCrypt(settings_->getAdminPasswordHash(), "qg"); }

int PageController::checkSession(const char* cookieLine) const {
  if (cookieLine == nullptr) return 0;
  const char* at = std::strstr(cookieLine, kCookieName);
  if (at == nullptr) return 0;
  const char* value = at + std::strlen(kCookieName);
  const std::size_t available = strnlen(value, kTokenLength);
  // Only a whole token counts; an empty or cut value never matches.
  if (available < kTokenLength) return 0;
  const std::string presented(value, kTokenLength);
  const std::string user = userToken();
  if (!user.empty() && sameText(presented, user)) return 1;
  const std::string admin = adminToken();
  if (!admin.empty() && sameText(presented, admin)) return 2;
  return 0;
}

int PageController::handleLogin(HtmlPage& page, const char* url, const char* formBody, int32_t /*level*/,
                                const char* clientAddress) {
  const int controllerIndex = getControllerParam(url);
  const int unitIndex = getUnitParam(url);
  char password[64] = {};
  if (get_query_value(this, formBody, "thepwd=", password, sizeof password) == nullptr)
    return page.buildLogin(controllerIndex, unitIndex);
  char role[64] = {};
  get_query_value(this, formBody, "whopwd=", role, sizeof role);

  struct Role {
    char letter;
    std::string (Settings::*hash)() const;
    std::string (PageController::*token)() const;
    const char* success;
    const char* failure;
    uint32_t welcome;
    uint32_t refusal;
    int32_t code;
  };
  static const Role roles[] = {
      {'u', &Settings::getUserPasswordHash, &PageController::userToken, "User successfully logged in",
       "Failed attempt at User login", 132, 15, 102},
      {'a', &Settings::getAdminPasswordHash, &PageController::adminToken, "Administrator successfully logged in",
       "Failed attempt at Administrator login", 133, 16, 103},
  };
  const std::string client = clientAddress != nullptr ? clientAddress : "";
  for (const Role& r : roles) {
    if (role[0] != r.letter) continue;
    // While the client's penalty for an earlier failure runs, its attempts
    // are refused at once without looking at the password, so guessing from
    // one address cannot go faster by asking in parallel. The answer says to
    // wait, never that the password was wrong, and nothing is logged: no
    // password was checked.
    if (const auto left = loginThrottle_.refusedFor(client); left.count() > 0) {
      OPENSSL_cleanse(password, sizeof password);
      return page.buildMessage("/page0.html", throttled_login_text(left).c_str(), 2);
    }
    const std::string stored = (settings_->*r.hash)();
    const std::string hashed = desCrypt(password, "qp");
    OPENSSL_cleanse(password, sizeof password);
    const std::string token = (this->*r.token)();
    if (!hashed.empty() && !token.empty() && sameText(hashed, stored)) {
      loginThrottle_.succeeded(client);
      page.setCookie(session_cookie(token).c_str());
      if (settings_->getCommandLog() != 0) logLine(r.success);
      return page.buildMessage("/page0.html", text(19, r.welcome), r.code);
    }
    // The answer to a failed attempt is held back for the penalty in the
    // client's connection; dispatch goes on with other clients meanwhile.
    answerDelay_ = loginThrottle_.failed(client);
    if (settings_->getCommandLog() != 0) logLine(r.failure);
    return page.buildMessage("/page0.html", text(12, r.refusal), 2);
  }
  OPENSSL_cleanse(password, sizeof password);
  return page.buildMessage("/page0.html", text(19, 134), 2);
}

int PageController::handleLogout(HtmlPage& page, const char* /*url*/, int32_t level) {
  uint32_t message = 134;
  if (level == 1 || level == 2) {
    page.setCookie(logout_cookie().c_str());
    message = 135;
  }
  return page.buildMessage("/page0.html", text(19, message), 104);
}
