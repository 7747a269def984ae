// The daemon's settings page ("/page4.html"): alert mail, passwords, page
// refresh, remote access and the listening port. The page changes nothing
// itself: its controls load or post "/page4.html" with one action key.
#include <string>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"

namespace {

// Writes a function that loads "/page4.html?<key>=" + expression + "&c=" + the
// current controller.
void writeLoader(StringBuilder& out, const char* signature, const char* key, const char* expression) {
  // The function is declared with the given signature, so expression may use its parameter names,
  // as enable does. expression is pasted in as JavaScript source, not as a quoted string, and the
  // browser evaluates it when the function runs.
  out.append("function ").append(signature).append(" {\n");
  // kControllerKey is appended as script source after a plus sign, so it must be a JavaScript
  // expression that yields the controller part of the query. For change_port the result loads
  // "/page4.html?Port=" + encodeURIComponent(document.ChangePort.Port.value) followed by that
  // expression.
  out.append("  document.location.replace(\"/page4.html?")
      .append(key)
      .append("=\" + encodeURIComponent(")
      .append(expression)
      .append(") + ")
      .append(kControllerKey)
      .append(");\n");
  out.append("}\n");
}

}  // namespace

int JsGenerator::change_email_enable(StringBuilder& out) {
  // The radios call this with 1 or 0, so the request carries ChangeEmailEnable=1 or
  // ChangeEmailEnable=0.
  writeLoader(out, "change_email_enable(enable)", "ChangeEmailEnable", "enable");
  return 0;
}

// The values go into the address encoded, so that a "&" or "=" in them stays
// part of the value; the mail server password is posted in the request body
// (only when one was typed), never put into the address.
int JsGenerator::change_email_info(StringBuilder& out) {
  out.append("function change_email_info() {\n");
  out.append("  var f = document.ChangeMail;\n");
  // Each field is encoded on its own. The controller is read from parent.cur_controller when the
  // function runs.
  out.append(
      "  var url = \"/page4.html?EmailSender=\" + encodeURIComponent(f.Sender.value)"
      " + \"&EmailRecipient=\" + encodeURIComponent(f.Recipient.value)"
      " + \"&EmailServer=\" + encodeURIComponent(f.Server.value)"
      " + \"&EmailServerLogin=\" + encodeURIComponent(f.ServerLogin.value)"
      " + \"&c=\" + encodeURIComponent(parent.cur_controller);\n");
  // A form is built on the fly so the request becomes a POST to the same address. When the
  // password box is empty the form has no EmailServerPasswd field at all, which matches the page's
  // rule that an empty box keeps the stored password.
  out.append("  var post = document.createElement(\"form\");\n");
  out.append("  post.method = \"post\";\n  post.action = url;\n");
  out.append("  if (f.ServerPasswd.value != \"\") {\n");
  out.append("    var secret = document.createElement(\"input\");\n");
  out.append("    secret.type = \"hidden\";\n    secret.name = \"EmailServerPasswd\";\n");
  out.append("    secret.value = f.ServerPasswd.value;\n    post.appendChild(secret);\n  }\n");
  // The form is attached to the document and then submitted. Submitting navigates away from this
  // page, so the form is never removed.
  out.append("  document.body.appendChild(post);\n  post.submit();\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::send_test_email(StringBuilder& out) {
  // The constant expression 1 gives SendTestEmail=1. None of the mail fields go with it, so edits
  // not yet saved through change_email_info are not part of this request.
  writeLoader(out, "send_test_email()", "SendTestEmail", "1");
  return 0;
}

int JsGenerator::change_email_severity(StringBuilder& out) {
  // Reads the value attribute of the selected option, one of 3, 2 or 1 as built in buildPage4, not
  // the option's shown text.
  writeLoader(out, "change_email_severity()", "EmailSeverity",
              "document.ChangeMail.Severity.options[document.ChangeMail.Severity.selectedIndex].value");
  return 0;
}

int JsGenerator::change_refresh(StringBuilder& out) {
  writeLoader(out, "change_refresh()", "Refresh",
              "document.ChangeRefresh.refresh.options[document.ChangeRefresh.refresh.selectedIndex].value");
  return 0;
}

int JsGenerator::change_remote_access(StringBuilder& out) {
  out.append("function change_remote_access(enable, radio) {\n");
  // Only turning access off asks for confirmation. On cancel the clicked radio is unchecked and no
  // request is sent. The browser has already unchecked the other radio of the group, so neither
  // radio appears checked until the page reloads.
  out.append("  if (enable == 0 && !confirm(\"");
  append_script_string(out, text(19, 303));
  out.append("\")) {\n    radio.checked = false;\n    return false;\n  }\n");
  // Written out here rather than with writeLoader because of the confirm step; the address it
  // builds has the same shape as writeLoader's.
  out.append("  document.location.replace(\"/page4.html?RemoteAccess=\" + encodeURIComponent(enable) + ")
      .append(kControllerKey)
      .append(");\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::change_language(StringBuilder& out) {
  writeLoader(out, "change_language()", "Language",
              "document.ChangeLanguage.Language.options[document.ChangeLanguage.Language.selectedIndex].value");
  return 0;
}

int JsGenerator::change_port(StringBuilder& out) {
  writeLoader(out, "change_port()", "Port", "document.ChangePort.Port.value");
  return 0;
}

int HtmlPage::buildPage4(int32_t controllerIndex, int32_t unitIndex) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  // Without a settings object the refresh is 0. init receives it in milliseconds, e.g. 5 minutes
  // becomes 5 * 60000 = 300000.
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 151), "Zorim 2 Settings", nullptr, nullptr, refresh * 60000, controllerIndex, level_);
  // All handler functions are written into the one script block in the head, so every onClick and
  // onChange in the body names a function that already exists.
  scripts_->change_email_enable(text_);
  scripts_->change_email_info(text_);
  scripts_->send_test_email(text_);
  scripts_->change_email_severity(text_);
  scripts_->change_refresh(text_);
  scripts_->change_remote_access(text_);
  scripts_->change_language(text_);
  scripts_->change_port(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");

  // Defaults used when settings_ is null: mail off, severity 3, remote access off and port 888.
  // Severity 3 is the first option of the list below.
  const int32_t emailEnable = settings_ != nullptr ? settings_->getEmailEnable() : 0;
  const int32_t severity = settings_ != nullptr ? settings_->getEmailSeverity() : 3;
  const int32_t remote = settings_ != nullptr ? settings_->getRemoteAccess() : 0;
  const int32_t port = settings_ != nullptr ? settings_->getPort() : 888;
  // Takes a Settings getter as a member pointer and passes its value through html_text before it
  // goes into a value attribute; without settings the value is empty.
  auto setting = [this](std::string (Settings::*getter)() const) {
    return settings_ != nullptr ? html_text((settings_->*getter)()) : std::string();
  };

  // Each title opens a new table. The section that follows closes it itself with
  // "</form>\n</table>".
  auto title = [this](uint32_t id) {
    text_.append("<table border=\"0\">\n<tr><td colspan=\"2\" class=\"tabletitle12\">").append(ui(19, id))
        .append("</td></tr>\n");
  };
  auto row = [this](const char* label, const std::string& value) {
    text_.append("<tr><td width=\"250\" class=\"tabledata\"><b>&nbsp;&nbsp;").append(label)
        .append("</b></td><td width=\"400\" class=\"tabledata\">").append(value.c_str()).append("</td></tr>\n");
  };
  // Only the radio that does not match the current state gets an onClick, so clicking the already
  // chosen one sends nothing. With enabled true, the value 1 radio is checked and the value 0
  // radio carries onDisable.
  auto radios = [this](const char* name, bool enabled, const char* onEnable, const char* onDisable) {
    std::string html;
    html += std::string("<input type=\"radio\" name=\"") + name + "\" value=\"1\"" +
            (enabled ? " checked" : std::string(" onClick=\"") + onEnable + "\"") + ">" + ui(19, 183) + " ";
    html += std::string("<input type=\"radio\" name=\"") + name + "\" value=\"0\"" +
            (!enabled ? " checked" : std::string(" onClick=\"") + onDisable + "\"") + ">" + ui(19, 184);
    return html;
  };
  auto field = [](const char* type, const char* name, const std::string& value) {
    return std::string("<input type=\"") + type + "\" name=\"" + name + "\" size=\"32\" value=\"" + value + "\">";
  };
  auto button = [](const char* label, const char* call) {
    return std::string("<input type=\"button\" value=\"") + label + "\" onClick=\"" + call + "\">";
  };

  // E-mail notification.
  title(253);
  text_.append("<form name=\"ChangeMail\">\n");
  row(ui(19, 254), radios("EmailEnable", emailEnable != 0, "change_email_enable(1)", "change_email_enable(0)"));
  std::string severities = "<select name=\"Severity\" onChange=\"change_email_severity()\">";
  const struct {
    int32_t value;
    uint32_t id;
  } options[] = {{3, 240}, {2, 11}, {1, 12}};
  for (const auto& o : options)
    severities += "<option value=\"" + std::to_string(o.value) + "\"" + (severity == o.value ? " selected" : "") + ">" +
                  ui(19, o.id) + "</option>";
  severities += "</select>";
  row(ui(19, 255), severities);
  row(ui(19, 256), field("text", "Sender", setting(&Settings::getEmailSender)));
  row(ui(19, 257), field("text", "Recipient", setting(&Settings::getEmailRecipient)));
  row(ui(19, 258), field("text", "Server", setting(&Settings::getEmailServer)));
  row(ui(19, 501), field("text", "ServerLogin", setting(&Settings::getEmailServerLogin)));
  // The stored password is never sent to the browser; an empty field keeps it.
  row(ui(19, 502), field("password", "ServerPasswd", ""));
  row("", button(ui(19, 259), "change_email_info()"));
  row("", button(ui(19, 260), "send_test_email()"));
  text_.append("</form>\n</table>\n<br>\n");

  // Passwords, posted in the request body.
  title(261);
  // The form is a real POST. c and u keep the current controller and unit in the address and cp=1
  // is added to it, while whopwd and the three password boxes travel in the body.
  text_.append("<form name=\"chpwd\" method=\"post\" action=\"page4.html?c=").appendInt(controllerIndex).append("&u=")
      .appendInt(unitIndex).append("&cp=1\">\n");
  row(ui(19, 262), std::string("<select name=\"whopwd\"><option id=\"pwuser\" value=\"u\">") + ui(19, 275) +
                       "</option><option id=\"pwadmin\" value=\"a\">" + ui(19, 276) + "</option></select>");
  row(ui(19, 263), field("password", "curpwd", ""));
  row(ui(19, 264), field("password", "newpwd", ""));
  row(ui(19, 265), field("password", "cfmpwd", ""));
  row("", std::string("<input type=\"submit\" value=\"") + ui(19, 266) + "\">");
  text_.append("</form>\n</table>\n<br>\n");

  // Page refresh.
  title(267);
  text_.append("<form name=\"ChangeRefresh\">\n");
  // Option 0 shows a catalogue text instead of a number and is never marked selected. As the first
  // option, though, it is what the browser shows when refresh is 0 or outside 1 to 10.
  std::string minutes = "<select name=\"refresh\" onChange=\"change_refresh()\"><option value=\"0\">";
  minutes += ui(19, 277);
  minutes += "</option>";
  for (int32_t m = 1; m <= 10; ++m)
    minutes += "<option value=\"" + std::to_string(m) + "\"" + (refresh == m ? " selected" : "") + ">" +
               std::to_string(m) + "</option>";
  minutes += "</select>";
  row(ui(19, 268), minutes);
  text_.append("</form>\n</table>\n<br>\n");

  // Remote access.
  title(269);
  text_.append("<form>\n");
  // This form has no name, because change_remote_access reaches the clicked radio through this
  // rather than through document.ChangeX.
  row(ui(19, 270), radios("RemoteAccess", remote != 0, "change_remote_access(1, this)", "change_remote_access(0,this)"));
  text_.append("</form>\n</table>\n<br>\n");

  // Listening port.
  title(273);
  text_.append("<form name=\"ChangePort\">\n");
  // The port is written as a decimal number and needs no escaping. maxlength 5 fits any port up to
  // 65535.
  row(ui(19, 274), "<input type=\"text\" name=\"Port\" size=\"5\" maxlength=\"5\" value=\"" + std::to_string(port) + "\">");
  row("", button(ui(19, 193), "change_port()"));
  text_.append("</form>\n</table>\n<br>\n");

  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}
