// The script functions of the firmware upload on the controller settings
// page: the confirmation before the upload, the check result pop-up and the
// update or cancel that follows it.
#include <string>

#include "pages/scripts/js_generator.h"
#include "pages/string_builder.h"

namespace {

// Like append_script_string, but a backslash followed by 'n' in the text
// stays a line-break escape of the script's string literal.
void appendWithLineBreaks(StringBuilder& out, const char* text) {
  // A null text returns before the final flush and writes nothing.
  if (text == nullptr) return;
  std::string piece;
  for (const char* p = text; *p != '\0'; ++p) {
    // The backslash and n are matched as a pair; a backslash just before the terminator falls
    // through, as p[1] is then the terminator. The text Go, backslash, n, Now is written as the
    // escaped Go, the raw pair, then the escaped Now from the final flush.
    if (p[0] == '\\' && p[1] == 'n') {
      append_script_string(out, piece.c_str());
      piece.clear();
      out.append("\\n");
      // Skips the n, so the loop's own increment moves past the pair.
      ++p;
      continue;
    }
    piece += *p;
  }
  // Flushes the tail, which is the whole text when it holds no pair.
  append_script_string(out, piece.c_str());
}

}  // namespace

int JsGenerator::submit_fwcheck(StringBuilder& out) {
  out.append("function submit_fwcheck() {\n");
  // The question is catalogue entry (19, 442); the fwcheck form is submitted only when the user
  // accepts.
  out.append("  if (confirm(\"");
  appendWithLineBreaks(out, text(19, 442));
  out.append("\")) {\n");
  out.append("    document.forms['fwcheck'].submit();\n");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::show_fwcheckpopup(StringBuilder& out) {
  out.append("function show_fwcheckpopup(show) {\n");
  // While the pop-up is open, every nonzero show returns here, so refreshTimer is not cleared
  // twice; while it is closed, any value other than 1 takes the hide branch.
  out.append("  if (fwcheckpopupopen == 1 && show != 0) return;\n");
  out.append("  var layer;\n");
  out.append("  if (document.all) layer = document.all['fwcheckpopup'];\n");
  out.append("  else layer = document.getElementById('fwcheckpopup');\n");
  out.append("  if (layer == null) return;\n");
  out.append("  if (show == 1) {\n");
  // Stops the reload that init scheduled, so the page cannot reload under the open pop-up.
  out.append("    clearTimeout(refreshTimer);\n");
  // Places the pop-up 40 px below the scroll position, pageYOffset winning when nonzero: scrolled
  // 300 px gives top 340px.
  out.append("    var top = document.body.scrollTop;\n");
  out.append("    if (window.pageYOffset) top = window.pageYOffset;\n");
  out.append("    layer.style.top = (top + 40) + \"px\";\n");
  out.append("    layer.style.zIndex = 10;\n");
  out.append("    layer.style.visibility = \"visible\";\n");
  out.append("    fwcheckpopupopen = 1;\n");
  out.append("  } else {\n");
  out.append("    layer.style.visibility = \"hidden\";\n");
  out.append("    layer.style.zIndex = -1;\n");
  out.append("    fwcheckpopupopen = 0;\n");
  // Hiding restarts the reload with the TimeOut that init wrote; TimeOut 0 schedules none.
  out.append("    if (TimeOut != 0) refreshTimer = setTimeout(\"document.location.reload(true)\", TimeOut);\n");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::submit_upgrade(StringBuilder& out) {
  out.append("function submit_upgrade(vote) {\n");
  out.append("  show_fwcheckpopup(0);\n");
  out.append("  var cancel = \"/fwupdate_canceled.html?c=\" + encodeURIComponent(parent.cur_controller);\n");
  // Votes 2, 3, 5 and 7 show catalogue notice (19, 398) and load /fwupdate.html; every other vote
  // loads the cancel page. Both URLs carry the current controller.
  out.append("  if (vote == 2 || vote == 3 || vote == 7 || vote == 5) {\n");
  out.append("    alert(\"");
  append_script_string(out, text(19, 398));
  out.append("\");\n");
  out.append("    document.location.replace(\"/fwupdate.html?c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("  } else {\n");
  out.append("    document.location.replace(cancel);\n");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::cancel_upgrade(StringBuilder& out) {
  out.append("function cancel_upgrade() {\n");
  out.append("  show_fwcheckpopup(0);\n");
  out.append(
      "  document.location.replace(\"/fwupdate_canceled.html?c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}
