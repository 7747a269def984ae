/*
 * Routes each request by URL to a builder on HtmlPage. dispatch first sets the access level from
 * the session cookie. It then tries the public resources, the index, the menu and logout, then the
 * remote-access gate, then the login page, and last the content pages, which get the login form at
 * level 0. After answering, it renews the session cookie unless the path already set or cleared
 * it. Texts come from the message catalogue, and command lines go to an action log opened at
 * construction.
 */
#include "dispatch/page_controller.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "core/action_log.h"
#include "dispatch/query_parameters.h"
#include "dispatch/session_cookie.h"
#include "messages/api_messages.h"
#include "pages/html_page.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Only the first n characters are compared, so "/page0.html?c=1" matches "/page0.html".
bool beginsWith(const char* url, const char* text, std::size_t n) { return std::strncmp(url, text, n) == 0; }

// The content pages behind the login.
struct ContentRow {
  const char* prefix;
  std::size_t length;
  // Rows marked true are matched from the URL's second character, so "/errorlog_3" matches
  // "errorlog_". length, not the full prefix, is what gets compared: "/fwupdate_canceled.html"
  // compares only its first 13 characters.
  bool fromSecondCharacter;
};

// Only decides whether a URL needs a login; dispatch picks the handler with its own comparisons.
const ContentRow kContentRows[] = {
    {"/page0.html", 11, false},        {"/page1_0.html", 13, false},   {"/page1_1.html", 13, false},
    {"/page1_2.html", 13, false},      {"/page1_0_1.html", 13, false}, {"/page2_0.html", 13, false},
    {"/page2_1.html", 13, false},      {"/page2_2.html", 13, false},   {"/page3_0.html", 13, false},
    {"/page3_1.html", 13, false},      {"/page3_2.html", 13, false},   {"/page3_3.html", 13, false},
    {"/fwupdate.html", 13, false},     {"/fwupdate_canceled.html", 13, false},
    {"/fwcheck.html", 13, false},      {"/alarmsdata.html", 16, false}, {"/page4.html", 11, false},
    {"/page5.html", 11, false},        {"/smart.html", 11, false},     {"/smart.dat", 10, false},
    {"errorlog_", 9, true},            {"encl_diaglog_", 13, true},
};

bool matchesContentRow(const char* url) {
  for (const ContentRow& row : kContentRows) {
    const char* subject = url;
    if (row.fromSecondCharacter) {
      // An empty URL skips these rows, so url + 1 never points past the terminator.
      if (*url == '\0') continue;
      subject = url + 1;
    }
    if (beginsWith(subject, row.prefix, row.length)) return true;
  }
  return false;
}

}  // namespace

PageController::PageController(Settings* settings, kv::ApiMessages* catalogue)
    : settings_(settings), catalogue_(catalogue) {
  // The action log is kv_mgmt.log in the configured command log directory. Only the low byte of
  // the command-log setting is passed.
  const std::string path = settings_->getCommandLogDir() + "/" + "kv_mgmt.log";
  actionLog_ = std::make_unique<kv::ActionLog>("ZORIM2", path.c_str(), settings_->getCommandLog() & 0xFF);
}

PageController::~PageController() = default;

const char* PageController::text(uint32_t type, uint32_t id) const {
  // Without a catalogue every text is "". Otherwise the directory and language are read from the
  // settings on each call.
  if (catalogue_ == nullptr) return "";
  const std::string directory = settings_->getMsgPath();
  return catalogue_->getText(type, id, directory.c_str(), settings_->catalogueLanguage());
}

void PageController::logLine(const char* line) const {
  if (actionLog_) actionLog_->write(line);
}

int PageController::serveMenu(HtmlPage& page, int32_t level) {
  ObjectIdList16 list{};
  std::memset(list.ids, 0xFF, sizeof list.ids);
  list.count = 0;
  kv_get_controller_list(&list);
  // With an empty list or more than 16 controllers, the menu is built with no list and no
  // snapshots.
  if (list.count < 1 || list.count > 16) {
    return page.buildMenu(getHostName(), getOsText(), nullptr, nullptr, level);
  }
  std::vector<ControllerSnapshot> snapshots(list.count);
  collectControllers(list, snapshots.data());
  return page.buildMenu(getHostName(), getOsText(), &list, snapshots.data(), level);
}

void PageController::renewCookie(HtmlPage& page, const char* url, int32_t level) const {
  const int32_t minutes = settings_->getAutoLogout();
  // Only a logged-in user or administrator gets a renewed cookie, and only while auto-logout is
  // nonzero. A URL carrying "auto=" leaves the cookie and its expiry unchanged.
  if ((level != 1 && level != 2) || minutes == 0) return;
  char automatic[16];
  if (get_query_value(this, url, "auto=", automatic, sizeof automatic) != nullptr) return;
  const std::string token = level == 1 ? userToken() : adminToken();
  if (token.empty()) return;
  // The expiry is now plus the auto-logout minutes, written in GMT: 15 minutes gives now + 900 s.
  const time_t expiry = std::time(nullptr) + static_cast<time_t>(minutes) * 60;
  struct tm broken {};
  gmtime_r(&expiry, &broken);
  char when[64];
  if (std::strftime(when, sizeof when, "%a, %d-%b-%Y %H:%M:%S GMT", &broken) == 0) return;
  page.setCookie(session_cookie(token, when).c_str());
}

int PageController::dispatch(HtmlPage& page, const char* url, const char* host, const char* clientAddress,
                             const char* cookieLine, const char* formBody, const ByteBuffer& multipartBody) {
  // Null inputs become "" so the comparisons below always read a string. cookieLine stays as
  // given, and checkSession returns level 0 for null.
  if (url == nullptr) url = "";
  if (host == nullptr) host = "";
  if (clientAddress == nullptr) clientAddress = "";
  if (formBody == nullptr) formBody = "";
  // Reset on each request; only a failed login sets it again, so a delay never carries over to the
  // next request.
  answerDelay_ = std::chrono::milliseconds(0);
  const int32_t level = checkSession(cookieLine);
  page.setLevel(level);
  bool marked = false;
  int result = 1;

  // Images, favicon, blank page, index, menu and logout are answered before the remote-access
  // gate, at any level. Every branch after the gate is reached only when it lets the request pass.
  if (std::strstr(url, ".gif") != nullptr && !beginsWith(url, "/help", 5)) {
    result = page.sendImage(url);
  } else if (std::strstr(url, "favicon.ico") != nullptr) {
    result = page.sendFavicon();
  } else if (beginsWith(url, "/blank.html", 11)) {
    result = page.buildBlank();
  } else if (std::strcmp(url, "/") == 0 || beginsWith(url, "/index.htm", 10)) {
    result = page.buildIndex(getHostName(), level);
  } else if (beginsWith(url, "/menu.html", 10)) {
    result = serveMenu(page, level);
  } else if (beginsWith(url, "/logout.html", 12)) {
    result = handleLogout(page, url, level);
    marked = true;
  } else if (settings_->getRemoteAccess() == 0 && std::strstr(clientAddress, "127.0.0.1") == nullptr) {
    const int controllerIndex = getControllerParam(url);
    const int unitIndex = getUnitParam(url);
    if (level == 1 || level == 2) page.setCookie(logout_cookie().c_str());
    page.buildNoRemoteAccess(controllerIndex, unitIndex);
    result = 0;
    marked = true;
  } else if (beginsWith(url, "/login.html", 11)) {
    result = handleLogin(page, url, formBody, level, clientAddress);
  } else if (matchesContentRow(url) || beginsWith(url, "/help", 5)) {
    // At level 0 every content URL, help included, gets the login form with an empty form body.
    if (level == 0)
      result = handleLogin(page, url, "", 0);
    else if (beginsWith(url, "/help", 5))
      result = handleHelp(page, url);
    else if (beginsWith(url, "/page0.html", 11))
      result = handlePage0(page, url);
    else if (beginsWith(url, "/page1_0.html", 13))
      result = handlePage1_0(page, url);
    else if (beginsWith(url, "/page1_1.html", 13))
      result = handlePage1_1(page, url);
    else if (beginsWith(url, "/page1_2.html", 13))
      result = handlePage1_2(page, url);
    else if (beginsWith(url, "/page1_0_1.html", 13))
      result = handlePage1_0_1(page, url);
    else if (beginsWith(url, "/page2_0.html", 13))
      result = handlePage2_0(page, url, level);
    else if (beginsWith(url, "/page2_1.html", 13))
      result = handlePage2_1(page, url, level);
    else if (beginsWith(url, "/page2_2.html", 13))
      result = handlePage2_2(page, url, level);
    else if (beginsWith(url, "/page3_0.html", 13))
      result = handlePage3_0(page, url, level);
    else if (beginsWith(url, "/page3_1.html", 13))
      result = handlePage3_1(page, url, level);
    else if (beginsWith(url, "/page3_2.html", 13))
      result = handlePage3_2(page, url, level);
    else if (beginsWith(url, "/page3_3.html", 13))
      result = handlePage3_3(page, url, level);
    else if (beginsWith(url, "/fwupdate.html", 13))
      result = handleFwupdate(page, url, level, clientAddress);
    else if (beginsWith(url, "/fwupdate_canceled.html", 13))
      result = handleFwupdateCanceled(page, url, level, clientAddress);
    else if (beginsWith(url, "/fwcheck.html", 13))
      result = handleFwcheck(page, url, level, clientAddress, multipartBody);
    else if (beginsWith(url, "/alarmsdata.html", 16))
      result = handleAlarmsdata(page, url);
    else if (beginsWith(url, "/page4.html", 11))
      result = handlePage4(page, url, host, formBody, level);
    else if (beginsWith(url, "/page5.html", 11))
      result = handlePage5(page, url);
    else if (beginsWith(url, "/smart.html", 11))
      result = handleSmart(page, url);
    else if (beginsWith(url, "/smart.dat", 10))
      result = handleSmartDat(page, url);
    else if (*url != '\0' && beginsWith(url + 1, "errorlog_", 9))
      result = handleErrorlog(page, url);
    else if (*url != '\0' && beginsWith(url + 1, "encl_diaglog_", 13))
      result = handleEnclDiaglog(page, url);
    else
      result = 1;
  } else {
    result = 1;
  }

  // marked is set where the path already set or cleared the cookie (logout and the remote-access
  // refusal), so renewCookie does not overwrite it.
  if (!marked) renewCookie(page, url, level);
  return result;
}

// Returns 1 when not found, 4 for a language outside 0..7 and 2 for an unsupported extension. A
// send that returns 0 gives 0; any other return gives 3.
int PageController::handleHelp(HtmlPage& page, const char* url) {
  const char* at = std::strstr(url, "/help");
  if (at == nullptr) return 1;
  const char* relative = at + 5;
  // The relative name comes from the client: it may not climb out of the help tree.
  if (std::strstr(relative, "..") != nullptr) return 1;
  static const char* const languages[] = {"en", "de", "ja", "tzh", "szh", "fr", "es", "it"};
  const int32_t language = settings_->getLanguage();
  if (language < 0 || language > 7) return 4;
  char path[256];
  // The path is the help directory, the language code, then the URL after "/help": language 1 with
  // "/help/a.html" gives "<helpdir>/de/a.html".
  const int n = std::snprintf(path, sizeof path, "%s/%s%s", settings_->getHelpDir().c_str(), languages[language], relative);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return 1;  // a path that does not fit is not found
  const char* dot = std::strrchr(path, '.');
  // The last dot anywhere in the path is taken; without one the whole path is compared, matches no
  // type and returns 2.
  const char* extension = dot != nullptr ? dot : path;
  auto is = [extension](const char* lower, const char* upper) {
    return std::strcmp(extension, lower) == 0 || std::strcmp(extension, upper) == 0;
  };
  int copied = 0;
  // Upper- and lowercase forms are accepted, mixed case is not. ".htm" is compared on 4
  // characters, so both ".htm" and ".html" go as HTML text.
  if (is(".gif", ".GIF"))
    copied = page.sendBinaryFile(path, kContentGif);
  else if (is(".jpg", ".JPG"))
    copied = page.sendBinaryFile(path, kContentJpeg);
  else if (is(".png", ".PNG"))
    copied = page.sendBinaryFile(path, kContentPng);
  else if (std::strncmp(extension, ".htm", 4) == 0 || std::strncmp(extension, ".HTM", 4) == 0)
    copied = page.sendTextFile(path, kContentHtml);
  else if (is(".js", ".JS"))
    copied = page.sendTextFile(path, kContentJavascript);
  else if (is(".xml", ".XML"))
    copied = page.sendTextFile(path, kContentXml);
  else if (is(".css", ".CSS"))
    copied = page.sendTextFile(path, kContentCss);
  else if (is(".jar", ".JAR"))
    copied = page.sendBinaryFile(path, kContentJar);
  else
    return 2;
  return copied == 0 ? 0 : 3;
}
