// The battery backup page ("/page3_1.html") of the selected controller.
#include <string>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

// Emits a script function that reloads the battery page with InitBBU=1 for the current controller,
// without asking first.
int JsGenerator::init_bbu(StringBuilder& out) {
  out.append("function init_bbu() {\n");
  out.append(
      "  document.location.replace(\"/page3_1.html&InitBBU=1?c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

// Works like init_bbu, but first asks for confirmation with the escaped catalogue text, and sends
// TestBBU=1.
int JsGenerator::test_bbu(StringBuilder& out) {
  out.append("function test_bbu() {\n");
  out.append("  if (!confirm(\"");
  append_script_string(out, text(19, 284));
  out.append("\")) return;\n");
  out.append(
      "  document.location.replace(\"/page3_1.html&TestBBU=1?c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage3_1(int32_t controllerIndex, const ObjectIdList16* list, const ControllerSnapshot* snapshots) {
  contentType_ = kContentHtml;
  writeHead(false);
  writeStyle();
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 149), "Battery Backup", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->init_bbu(text_);
  scripts_->test_bbu(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  // The same bounds as the other controller pages: the list count must be 1 to 16 and the index
  // must lie inside the list.
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 ||
                    list->count > 16 || controllerIndex >= static_cast<int32_t>(list->count);
  auto red = [this](const std::string& text) {
    text_.append("<b><font color=\"#FF0000\">").append(text.c_str()).append("</font></b>\n");
  };
  if (none) {
    red(ui(19, 1));
  } else if (const ControllerSnapshot& c = snapshots[controllerIndex]; c.family == -1) {
    red(std::string(ui(19, 3)) + " " + std::to_string(c.number) + "  " + html_field(c.errorText));
  } else if (c.family <= 3) {
    red(ui(12, 24));
  } else {
    // When the snapshot has no battery data, a default-constructed BbuSnapshot stands in, so the
    // rows below need no null checks.
    const BbuSnapshot fallback;
    const BbuSnapshot& b = c.bbu != nullptr ? *c.bbu : fallback;
    auto row = [this](const char* label, const std::string& value) {
      text_.append("<tr><td width=\"215\" class=\"tabledata\">&nbsp;&nbsp;<b>").append(label)
          .append("</b></td><td width=\"300\" colspan=\"2\" class=\"tabledata\">").append(value.c_str())
          .append("</td></tr>\n");
    };
    auto coloured = [](const char* colour, const std::string& text) {
      return std::string("<b><font color=\"") + colour + "\">" + text + "</font></b>";
    };

    text_.append("<table border=\"0\">\n");
    text_.append("<tr><td colspan=\"3\" class=\"tabletitle14\">").append(ui(19, 241)).append(" (").append(ui(19, 3))
        .append(" ").appendInt(c.number).append(")</td></tr>\n");
    const bool present = b.present != 0;
    // An onlineState of 0 selects its own text whatever present is; otherwise present chooses
    // between two texts. The colour depends on present alone.
    const std::string state = b.onlineState == 0 ? ui(19, 379) : ui(19, present ? 248 : 249);
    row(ui(19, 242), coloured(present ? "#009900" : "#FF0000", state));
    // The module rows need a present module and a nonzero online state. Without both, the same
    // four labels get "--", so the table keeps its shape.
    const bool modulePresent = present && b.onlineState != 0;
    if (modulePresent) {
      row(ui(19, 159), html_field(b.firmwareVersion));
      row(ui(19, 158), html_field(b.serial));
      // Only a ready value of 8 is shown in green.
      row(ui(19, 346), b.ready == 8 ? coloured("#009900", ui(19, 348)) : coloured("#FF0000", ui(19, 349)));
      char status[32] = {}, colour[32] = {};
      bbuStatusText(b.status, status, colour);
      row(ui(19, 347), coloured(colour, status));
    } else {
      for (uint32_t label : {159u, 158u, 346u, 347u}) row(ui(19, label), "--");
    }
    // The battery rows also need batteryPresent. The last-test row is written by hand because it
    // has a third cell, a link that calls test_bbu.
    if (modulePresent && b.batteryPresent != 0) {
      char level[32] = {}, colour[32] = {};
      bbuLevelText(b.voltageState, level, colour);
      row(ui(19, 244), coloured(colour, level));
      bbuLevelText(b.temperatureState, level, colour);
      row(ui(19, 245), coloured(colour, level));
      row(ui(19, 246), std::to_string(b.capacityHours) + " " + ui(19, 208));
      text_.append("<tr><td width=\"215\" class=\"tabledata\">&nbsp;&nbsp;<b>")
          .append(ui(19, 247))
          .append("</b></td><td width=\"110\" class=\"tabledata\">")
          .append(html_field(b.lastTestDate).c_str())
          .append(
              "</td><td width=\"190\" class=\"tabledata\"><a href=\"javascript:test_bbu()\">"
              "<font color=\"#0000FF\"><u><b>[")
          .append(ui(19, 252))
          .append("]</b></u></font></a></td></tr>\n");
      row(ui(19, 243), html_field(b.installDate));
    } else {
      for (uint32_t label : {244u, 245u, 246u, 247u, 243u}) row(ui(19, label), "--");
    }
    text_.append("</table>\n");
  }
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}
