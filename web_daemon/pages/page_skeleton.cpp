// The frame every content page shares, and the small pages that hold the
// frameset together: blank, index, message, go-home, refusal and login.
#include <string>

#include "kvapi/kvapi.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "settings.h"

namespace {

// Maps the language setting to a content-language code. Indexes 0 to 7 read the table, where 3 and
// 4 both give "zh"; any other value, negative ones included, gives "en".
const char* contentLanguage(int32_t language) {
  static const char* const codes[] = {"en", "de", "ja", "zh", "zh", "fr", "es", "it"};
  return language >= 0 && language <= 7 ? codes[language] : "en";
}

}  // namespace

// Leaves the head open, so each caller appends its own script and then closes it with "</head>".
// When settings_ is null the language index is 0, which yields "en".
void HtmlPage::writeHead(bool withContentLanguage, bool characterSet) {
  const int32_t language = settings_ != nullptr ? settings_->getLanguage() : 0;
  text_.append("<html>\n<head>\n");
  text_.append("<meta http-equiv=\"Pragma\" content=\"no-cache\">\n");
  if (characterSet) text_.append("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n");
  if (withContentLanguage)
    text_.append("<meta http-equiv=\"content-language\" content=\"").append(contentLanguage(language)).append("\">\n");
}

// Writes one CSS block from the rule table. Its class names (tabletitle12/14, tableheader,
// tableheadercenter, tabledata, tabledatacenter) are the ones the content tables put on their
// cells. It returns 0 whatever happens.
int HtmlPage::writeStyle() {
  struct Rule {
    const char* selector;
    const char* lines;
  };
  static const Rule rules[] = {
      {"body", "font-family: sans-serif;\nfont-size: 12pt;\nmargin-top: 1px;\nmargin-left: 5px;\n"},
      {"td.tabletitle12",
       "font-family: sans-serif;\nbackground: #004080;\ncolor: #FFFFFF;\nfont-size: 12pt;\nfont-weight: bold;\n"},
      {"td.tabletitle14",
       "font-family: sans-serif;\nbackground: #004080;\ncolor: #FFFFFF;\nfont-size: 14pt;\nfont-weight: bold;\n"},
      {"td.tableheader10",
       "font-family: sans-serif;\nbackground: #E0A000;\ncolor: #FFFFFF;\nfont-size: 10pt;\nfont-weight: bold;\n"},
      {"td.tableheader",
       "font-family: sans-serif;\nbackground: #E0A000;\ncolor: #FFFFFF;\nfont-size: 12pt;\nfont-weight: bold;\n"},
      {"td.tableheadercenter",
       "font-family: sans-serif;\nbackground: #E0A000;\ncolor: #FFFFFF;\nfont-size: 12pt;\nfont-weight: bold;\n"
       "text-align: center;\n"},
      {"td.tabledata", "font-family: sans-serif;\nbackground: #FFFFEA;\nfont-size: 10pt;\n"},
      {"td.tabledatacenter", "font-family: sans-serif;\nbackground: #FFFFEA;\nfont-size: 10pt;\ntext-align: center;\n"},
  };
  text_.append("<style type=\"text/css\">\n");
  // For example, the first rule comes out as "body {\nfont-family: sans-serif;\n...margin-left:
  // 5px;\n}\n".
  for (const Rule& r : rules) text_.append(r.selector).append(" {\n").append(r.lines).append("}\n");
  text_.append("</style>\n");
  return 0;
}

int HtmlPage::writeFooter(bool showRefreshNotice) {
  // With no settings the refresh period is 0, so the refresh notice below is left out even when
  // the caller asks for it.
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<hr width=\"100%\" align=\"left\">\n<font style=\"font-size: 10pt;\">\n");
  // dates_ is used here with no null check, so it must be set before any page that writes a footer
  // is built.
  text_.append(ui(19, 4)).append(dates_->formatNow()).append("<br>\n");
  if (showRefreshNotice && refresh != 0)
    text_.append(ui(19, 5)).appendInt(refresh).append(ui(19, 6)).append("<br>\n");
  text_.append("<i>Zorim 2 ").append(ui(19, 7)).append(kDaemonVersion).append("</i><br>\n");
  text_.append("<i>API ").append(ui(19, 7)).append(kv_get_api_version()).append("</i><br>\n");
  text_.append("</font>\n");
  text_.append("<font style=\"font-size: 8pt;\">Kavex Zorim 2 storage management</font>\n");
  return 0;
}

// buildIndex uses this page as the first source of both frames, before its init() replaces each
// frame's location.
int HtmlPage::buildBlank() {
  contentType_ = kContentHtml;
  text_.append("<html>\n<body bgcolor=\"#FFFFFF\">\n</body>\n</html>\n");
  return 0;
}

// level turns into the script variable who: 1 gives 2, 2 gives 3 and every other value gives 1.
// The content pages read and reset it through parent.who, as buildNoRemoteAccess does.
int HtmlPage::buildIndex(const char* hostName, int32_t level) {
  contentType_ = kContentHtml;
  const int32_t language = settings_ != nullptr ? settings_->getLanguage() : 0;
  writeHead(true);
  text_.append("<script language=\"Javascript\">\n");
  // These globals live in the top window and the frames reach them through parent. Content-page
  // scripts send parent.cur_controller as "&c=", and buildGoHome clears parent.lastmessage.
  text_.append("var cur_controller = 0;\nvar cur_unit = -2;\nvar lastmessage = \"\";\n");
  text_.append("var who = ").appendInt(level == 1 ? 2 : level == 2 ? 3 : 1).append(";\n");
  text_.append("var lang = ").appendInt(language).append(";\n");
  text_.append("function init()\n{\n");
  // The menu frame is loaded at once. The content frame gets the page for controller 0 500 ms
  // later.
  text_.append("  window.menu.document.location.replace(\"/menu.html\");\n");
  text_.append("  setTimeout(function() { window.content.document.location.replace(\"/page0.html?c=0\"); }, 500);\n");
  text_.append("}\n</script>\n");
  text_.append("<title>Kavex Zorim2 - ").append(html_text(hostName).c_str()).append(" - Summary</title>\n</head>\n");
  text_.append("<noscript>").append(ui(12, 19)).append("</noscript>\n");
  // rows="138,*" makes the menu frame 138 pixels high and gives the rest of the window to the
  // content frame, whose name "content" init() uses.
  text_.append("<frameset frameborder=\"no\" rows=\"138,*\" onLoad=\"init()\">\n");
  text_.append("<frame name=\"menu\" src=\"/blank.html\" scrolling=\"no\" noresize>\n");
  text_.append("<frame name=\"content\" src=\"/blank.html\">\n");
  text_.append("<noframes>\n<body>\n<p>").append(ui(12, 20)).append("</p>\n</body>\n</noframes>\n");
  text_.append("</frameset>\n</html>\n");
  return 0;
}

// Builds its own head without writeHead, so there is no content-language meta. The body calls
// redirect_page() by name, so the generator must define a function with exactly that name.
int HtmlPage::buildMessage(const char* target, const char* message, int32_t code) {
  contentType_ = kContentHtml;
  text_.append("<html>\n<head>\n<meta http-equiv=\"Pragma\" content=\"no-cache\">\n");
  writeStyle();
  text_.append("<script language=\"Javascript\">\n");
  scripts_->redirect_page(text_, target, message, code);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"redirect_page()\">\n</body>\n</html>\n");
  return 0;
}

// Clears the top window's last message and hides the menu message, then after 8000 ms moves the
// whole window (top.location) to url. It returns 100, while the other builders here return 0.
int HtmlPage::buildGoHome(const char* url) {
  contentType_ = kContentHtml;
  writeHead(true);
  text_.append("<script language=\"Javascript\">\n");
  text_.append("function go_home()\n{\n  var url = \"");
  // The url lands between the double quotes of a script string literal, so it goes through
  // append_script_string instead of a plain append.
  append_script_string(text_, url);
  text_.append("\";\n  parent.lastmessage = \"\";\n  parent.menu.hide_message();\n");
  text_.append("  setTimeout(function() { top.location = url; }, 8000);\n}\n");
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"go_home()\">\n");
  text_.append("<font style=\"color: #E0A000; font-size: 12pt; font-weight: bold; font-family: sans-serif;\">")
      .append(ui(19, 8)).append("</font>\n</body>\n</html>\n");
  return 100;
}

int HtmlPage::buildNoRemoteAccess(int32_t controllerIndex, int32_t /*unitIndex*/) {
  contentType_ = kContentHtml;
  writeHead(true);
  text_.append("<script language=\"Javascript\">\n");
  // Drops the top window back to who = 1 and refreshes the menu's login display, but only when the
  // level was different, so a repeated refusal does not redraw the menu.
  text_.append("if (parent.who != 1) {\n  parent.who = 1;\n  parent.menu.update_login();\n}\n");
  // No controller list, no snapshots and a period of 0 are passed. buildPage2_1, by contrast,
  // passes its refresh setting in milliseconds.
  scripts_->init(text_, ui(19, 137), "No Remote Access", nullptr, nullptr, 0, controllerIndex, level_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  text_.append("<font style=\"color: #E0A000; font-size: 12pt; font-weight: bold; font-family: sans-serif;\">")
      .append(ui(12, 22)).append("</font>\n</body>\n</html>\n");
  return 0;
}

int HtmlPage::buildLogin(int32_t controllerIndex, int32_t /*unitIndex*/) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 136), "Login", nullptr, nullptr, 0, controllerIndex, level_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  // The form posts whopwd ("u" or "a", from the select below) and thepwd back to /login.html.
  text_.append("<table border=\"0\">\n<form method=\"POST\" action=\"/login.html\">\n");
  text_.append("<tr><td class=\"tabletitle12\" colspan=\"2\">").append(ui(19, 283)).append("</td></tr>\n");
  text_.append("<tr><td width=\"125\" class=\"tabledata\"><b>&nbsp;&nbsp;").append(ui(19, 136)).append("</b></td>");
  text_.append("<td width=\"300\"><select name=\"whopwd\">");
  text_.append("<option id=\"pwuser\" value=\"u\">").append(ui(19, 275)).append("</option>");
  text_.append("<option id=\"pwadmin\" value=\"a\">").append(ui(19, 276)).append("</option>");
  text_.append("</select></td></tr>\n");
  text_.append("<tr><td width=\"125\" class=\"tabledata\"><b>&nbsp;&nbsp;").append(ui(19, 261)).append("</b></td>");
  text_.append("<td width=\"300\"><input type=\"password\" name=\"thepwd\" size=\"32\"></td></tr>\n");
  text_.append("<tr><td width=\"125\"></td><td width=\"300\"><input type=\"submit\" value=\"").append(ui(19, 136))
      .append("\"></td></tr>\n");
  text_.append("</form>\n</table>\n");
  // false suppresses the refresh notice on the login page, whatever the refresh setting is.
  writeFooter(false);
  text_.append("</body>\n</html>\n");
  return 0;
}
