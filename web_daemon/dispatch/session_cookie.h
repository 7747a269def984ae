// The texts of the session cookie "ZRMUSER" as the daemon sets it. Every form
// carries the same attributes: sent only over TLS, out of reach of page
// scripts, and never with a request that another site starts, so that no
// foreign page can act with a logged-in browser's role.
#pragma once

#include <string>

inline constexpr const char* kSessionCookieAttributes = "; Secure; HttpOnly; SameSite=Strict";

// "ZRMUSER=<token>" with the attributes; with an expiry text ("Thu,
// 01-Jan-1970 00:00:01 GMT") it ends at that time.
inline std::string session_cookie(const std::string& token, const char* expires = nullptr) {
  std::string cookie = "ZRMUSER=" + token;
  if (expires != nullptr) cookie += std::string("; Expires=") + expires;
  return cookie + kSessionCookieAttributes;
}

// The cookie that ends a login: empty and long expired.
inline std::string logout_cookie() { return session_cookie("", "Thu, 01-Jan-1970 00:00:01 GMT"); }
