/*
 * Generates the frame-level script functions of the pages, plus the catalogue lookup that every
 * script writer uses. text looks up a message in the configured language, or gives an empty string
 * when there is no catalogue. init writes the refreshTimer and TimeOut globals that
 * show_fwcheckpopup relies on, and an init function that keeps the frameset's cur_controller,
 * lang, who and lastmessage in step with this page and drives the menu frame. redirect_page sets
 * the same parent state before loading its target; both queue menu messages in parent.lastmessage.
 */
#include "pages/scripts/js_generator.h"

#include <string>

#include "messages/api_messages.h"
#include "pages/html_text.h"
#include "pages/string_builder.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// The menu shows a message as markup: the style around it is written here
// as script text, the message itself is plain text made markup and then a
// script string, its line ends blanks.
constexpr const char* kMessageStyleStart =
    "<font style=\\\"color: #FF0000;font-size: 10pt; font-weight: bold; font-family:Arial,Helvetica;\\\">"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
// The slash is escaped so the script text holds no "</" sequence, which inside a page's script
// block could be read as the block's end.
constexpr const char* kMessageStyleEnd = "<\\/font>";

// Converts the message to markup with html_text first and escapes it for the script string
// afterwards; each CR and LF becomes a blank, so a CR LF pair gives two blanks.
void appendMessageAssignment(StringBuilder& out, const char* indent, const char* message) {
  std::string shown = html_text(message);
  for (char& c : shown)
    if (c == '\r' || c == '\n') c = ' ';
  out.append(indent).append("parent.lastmessage = \"").append(kMessageStyleStart);
  out.append(script_string(shown).c_str()).append(kMessageStyleEnd).append("\";\n");
}

}  // namespace

void append_script_string(StringBuilder& out, const char* text) { out.append(script_string(text).c_str()); }

// Keeps both pointers without owning them; either may be null, and text and init then fall back to
// defaults.
JsGenerator::JsGenerator(const Settings* settings, kv::ApiMessages* catalogue)
    : settings_(settings), catalogue_(catalogue) {}

// Without a catalogue every lookup is the empty string; without settings the directory is empty
// and the language is 0.
const char* JsGenerator::text(uint32_t type, uint32_t id) const {
  if (catalogue_ == nullptr) return "";
  const std::string directory = settings_ != nullptr ? settings_->getMsgPath() : std::string();
  return catalogue_->getText(type, id, directory.c_str(), settings_ != nullptr ? settings_->catalogueLanguage() : 0);
}

int JsGenerator::init(StringBuilder& out, const char* title, const char* pageName, const ObjectIdList16* list,
                      const ControllerSnapshot* snapshots, int32_t reloadMilliseconds, int32_t controllerIndex,
                      int32_t level) {
  const int32_t language = settings_ != nullptr ? settings_->getLanguage() : 0;
  out.append("var refreshTimer;\n");
  out.append("var TimeOut = ").appendInt(reloadMilliseconds).append(";\n");
  out.append("function init(messageclear)\n{\n");
  out.append("  if (parent.menu == null) {\n    alert(\"");
  append_script_string(out, text(12, 21));
  out.append("\");\n    window.location.replace(\"/index.html\");\n  } else {\n");
  // The menu frame may still be loading (it reloads after a login or a
  // controller change while this page loads): wait for its functions.
  out.append("    if (parent.menu.document.readyState == \"loading\" || typeof parent.menu.update_selctlr != \"function\") {\n");
  // Retries every 100 ms, passing messageclear on, until the menu frame has loaded and defines
  // update_selctlr.
  out.append("      setTimeout(function() { init(messageclear); }, 100);\n      return;\n    }\n");

  const int32_t count = list != nullptr ? static_cast<int32_t>(list->count) : 0;
  // The controller list is written only for 1 to 16 entries; otherwise the menu keeps its list.
  // Entry i reads snapshots[i], so that array must hold count entries; without snapshots the id's
  // second byte stands for the number and the parentheses stay empty.
  if (list != nullptr && count > 0 && count <= 16) {
    out.append("    var the_list = new Array(").appendInt(count).append(");\n");
    for (int32_t i = 0; i < count; ++i) {
      out.append("    the_list[").appendInt(i).append("] = \"");
      append_script_string(out, text(19, 3));
      out.append(" ");
      if (snapshots != nullptr) {
        const ControllerSnapshot& s = snapshots[i];
        out.appendInt(s.number).append(" (");
        // A family of -1 shows catalogue entry (19, 2) in place of the model.
        append_script_string(out, s.family == -1 ? text(19, 2) : s.model);
      } else {
        out.appendInt(list->ids[i].bytes[1]).append(" (");
      }
      out.append(")\";\n");
    }
    out.append("    parent.menu.updateclist(").appendInt(count).append(", the_list, ").appendInt(controllerIndex).append(");\n");
  }

  // controllerIndex is written as a literal, so the browser compares constants: index 2 with
  // cur_controller 0 sets 2, index -1 fails the first test and the second sets 0, and an equal
  // nonnegative index changes nothing.
  out.append("    if (parent.cur_controller != ").appendInt(controllerIndex).append(" && ").appendInt(controllerIndex)
      .append(" > -1) parent.cur_controller = ").appendInt(controllerIndex).append(";\n");
  out.append("    else if (").appendInt(controllerIndex).append(" < 0) parent.cur_controller = 0;\n");
  // A language change reloads the menu and reruns init after 500 ms; on the retry parent.lang
  // matches, and the loading check above waits out the reload.
  out.append("    if (parent.lang != ").appendInt(language).append(") {\n");
  out.append("      parent.lang = ").appendInt(language).append(";\n");
  out.append("      parent.menu.location.reload(true);\n");
  out.append("      setTimeout(function() { init(messageclear); }, 500);\n");
  out.append("      return;\n    }\n");

  out.append("    parent.menu.change_title(\"&nbsp;&nbsp;");
  append_script_string(out, title);
  out.append("\");\n");
  const std::string name = pageName != nullptr ? pageName : "";
  const bool hidden = name == "Login" || name == "No Remote Access" || name == "Summary" ||
                      name == "Zorim 2 Settings" || name == "Help";
  out.append("    parent.menu.toggle_select_controller('").append(hidden ? "hidden" : "visible").append("');\n");
  out.append("    parent.document.title = \"Kavex Zorim2 - ");
  append_script_string(out, title);
  out.append("\";\n    document.title = \"Kavex Zorim2 - ");
  append_script_string(out, title);
  out.append("\";\n    parent.menu.update_selctlr();\n");

  struct LoginCase {
    const char* test;
    int who;
    uint32_t message;
  };
  // level is written as a constant, so at most one branch of the chain runs, and a level outside 0
  // to 2 runs none. A row applies only when parent.who differs from its value (level 0 moves 2 or
  // 3 to 1), queues message (12, 26), (12, 27) or (12, 28) and sets messageclear 0.
  const LoginCase cases[] = {
      {"(parent.who == 2 || parent.who == 3)", 1, 26},
      {"parent.who != 2", 2, 27},
      {"parent.who != 3", 3, 28},
  };
  for (int i = 0; i < 3; ++i) {
    out.append(i == 0 ? "    if (" : "    else if (").appendInt(level).append(" == ").appendInt(i).append(" && ")
        .append(cases[i].test).append(") {\n");
    out.append("      parent.who = ").appendInt(cases[i].who).append(";\n");
    out.append("      parent.menu.update_login();\n");
    appendMessageAssignment(out, "      ", text(12, cases[i].message));
    out.append("      messageclear = 0;\n    }\n");
  }
  // A queued message is shown once and cleared; otherwise messageclear 1 hides the menu message.
  out.append("    if (parent.lastmessage != \"\") {\n      parent.menu.show_message();\n      parent.lastmessage = \"\";\n");
  out.append("    } else if (messageclear == 1) {\n      parent.menu.hide_message();\n    }\n");
  out.append("    if (!navigator.cookieEnabled) alert(\"");
  append_script_string(out, text(12, 25));
  out.append("\");\n");
  out.append("    if (TimeOut != 0) {\n");
  out.append("      var address = document.location.href;\n");
  // &auto=1 is added once, so repeated reloads do not lengthen the address, and replace keeps the
  // reloads out of the history.
  out.append("      if (address.indexOf(\"&auto=1\") < 0) address = address + \"&auto=1\";\n");
  out.append("      refreshTimer = setTimeout(function() { document.location.replace(address); }, TimeOut);\n");
  out.append("    }\n  }\n}\n");
  return 0;
}

int JsGenerator::redirect_page(StringBuilder& out, const char* target, const char* message, int32_t code) {
  const std::string url = target != nullptr ? target : "";
  out.append("function redirect_page()\n{\n");
  out.append("  parent.menu.hide_message();\n");
  out.append("  var url = \"");
  append_script_string(out, url.c_str());
  // Joins with & when the target already has a query and with ? otherwise: /index.html gives
  // /index.html?c= plus the controller, /a.html?x=1 gives /a.html?x=1&c=.
  out.append(url.find('?') != std::string::npos ? "&c=" : "?c=")
      .append("\" + encodeURIComponent(parent.cur_controller);\n");
  if (message != nullptr) appendMessageAssignment(out, "  ", message);
  // Codes 102, 103 and 104 set parent.who to 2, 3 and 1 and refresh the menu's login; 105 stores
  // the configured language and reloads the menu; other codes add nothing.
  switch (code) {
    case 102:
      out.append("  parent.who = 2;\n  parent.menu.update_login();\n");
      break;
    case 103:
      out.append("  parent.who = 3;\n  parent.menu.update_login();\n");
      break;
    case 104:
      out.append("  parent.who = 1;\n  parent.menu.update_login();\n");
      break;
    case 105:
      out.append("  parent.lang = ").appendInt(settings_ != nullptr ? settings_->getLanguage() : 0)
          .append(";\n  parent.menu.location.reload(true);\n");
      break;
    default:
      break;
  }
  out.append("  setTimeout(function() { document.location.replace(url); }, 250);\n}\n");
  return 0;
}

int JsGenerator::validate_name(StringBuilder& out) {
  out.append("function validate_name(thename)\n{\n");
  // Refuses @ % & , ; : " ' { } | backslash ~ ` * [ ] < > ( ) and any whitespace: "unit 1" fails,
  // "unit_1" passes, and an empty name passes because nothing matches.
  out.append("  var refused = /[@%&,;:\"'{}|\\\\~`*\\[\\]<>()\\s]/;\n");
  out.append("  return !refused.test(thename);\n}\n");
  return 0;
}
