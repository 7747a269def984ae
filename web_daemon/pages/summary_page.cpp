// The summary of all controllers ("/page0.html"): one row per controller with
// its versions and a status derived from its units.
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "settings.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Units of this type are left out of the controller status, as the unit table also leaves them
// out.
constexpr int32_t kDiskType = 12;

enum class ControllerStatus { kNoUnits, kOk, kWarning, kError };

// The first unit (disks aside) with a failure or a running repair decides.
ControllerStatus controllerStatus(const ControllerSnapshot& c) {
  // A missing unit array, an unusable count or more than 128 units all count as no units.
  if (c.units == nullptr || c.unitList.count == kUnusableUnitCount || c.unitList.count > 128)
    return ControllerStatus::kNoUnits;
  bool counted = false;
  // Units are checked in order and the first one with a failure or task returns at once, so a
  // rebuilding unit listed before a degraded one makes the controller a warning, not an error.
  for (uint32_t i = 0; i < c.unitList.count; ++i) {
    const UnitSnapshot& u = c.units[i];
    if (u.type == kDiskType) continue;
    counted = true;
    if (u.hasDegraded != 0 || u.hasInoperable != 0) return ControllerStatus::kError;
    if (u.hasInitializing != 0 || u.hasRebuilding != 0 || u.hasMigrating != 0) return ControllerStatus::kWarning;
  }
  // A controller whose only units are disks also counts as having no units.
  return counted ? ControllerStatus::kOk : ControllerStatus::kNoUnits;
}

}  // namespace

int JsGenerator::goto_controller(StringBuilder& out) {
  out.append("function goto_controller(i) {\n");
  out.append("  if (parent.cur_controller != i) parent.cur_controller = i;\n");
  // A negative unit index such as -2 makes buildPage1_1 write the unit table rather than one
  // unit's details.
  out.append(
      "  document.location.href = \"/page1_1.html?c=\" + encodeURIComponent(parent.cur_controller) + \"&u=-2\";\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage0(int32_t controllerIndex, int32_t /*unitIndex*/, const ObjectIdList16* list,
                         const ControllerSnapshot* snapshots) {
  contentType_ = kContentHtml;
  writeHead(true);
  writeStyle();
  // The refresh setting is multiplied by 60000 before it reaches init; without settings the page
  // gets 0.
  const int32_t refresh = settings_ != nullptr ? settings_->getRefresh() : 0;
  text_.append("<script language=\"Javascript\">\n");
  scripts_->init(text_, ui(19, 138), "Summary", list, snapshots, refresh * 60000, controllerIndex, level_);
  scripts_->goto_controller(text_);
  text_.append("</script>\n</head>\n");
  text_.append("<body bgcolor=\"#FFFFFF\" onLoad=\"init(1);\">\n");
  text_.append("<table border=\"0\">\n");
  text_.append("<tr><td colspan=\"6\" class=\"tabletitle14\"><b>").append(ui(19, 380)).append("</b></td></tr>\n");
  text_.append("<tr>");
  text_.append("<td width=\"60\" class=\"tableheadercenter\">").append(ui(19, 156)).append("</td>");
  text_.append("<td width=\"125\" class=\"tableheader\">").append(ui(19, 157)).append("</td>");
  text_.append("<td width=\"135\" class=\"tableheader\">").append(ui(19, 158)).append("</td>");
  text_.append("<td width=\"125\" class=\"tableheader\">").append(ui(19, 159)).append("</td>");
  text_.append("<td width=\"165\" class=\"tableheader\">").append(ui(19, 160)).append("</td>");
  text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 161)).append("</td>");
  text_.append("</tr>\n");

  // A negative controller index, any missing input or a list count outside 1 to 16 replaces the
  // whole table body with catalogue text 1.
  const bool none = controllerIndex < 0 || list == nullptr || snapshots == nullptr || list->count < 1 || list->count > 16;
  if (none) {
    text_.append("<tr><td colspan=\"6\"><b><font color=\"#FF0000\">").append(ui(19, 1))
        .append("</font></b></td></tr>\n");
  } else {
    // Snapshots are indexed in step with the list, so the array must hold list->count records.
    for (uint32_t i = 0; i < list->count; ++i) {
      const ControllerSnapshot& c = snapshots[i];
      text_.append("<tr>");
      // Rows of family -1 show only the number and the snapshot's error text, spread across the
      // other five columns.
      if (c.family == -1) {
        text_.append("<td width=\"60\" class=\"tabledatacenter\"><b>").appendInt(c.number).append("</b></td>");
        text_.append("<td colspan=\"5\" width=\"640\" class=\"tabledata\"><b><font color=\"#FF0000\">")
            .append(html_field(c.errorText).c_str())
            .append("</font></b></td>");
        text_.append("</tr>\n");
        continue;
      }
      // goto_controller receives listIndex, while the label shows the controller's number.
      text_.append("<td width=\"60\" class=\"tabledatacenter\"><a href=\"javascript:goto_controller(")
          .appendInt(c.listIndex).append(")\"><font color=\"#0000FF\"><u><b>").appendInt(c.number)
          .append("</b></u></font></a></td>");
      text_.append("<td width=\"125\" class=\"tabledata\">").append(html_field(c.model).c_str()).append("</td>");
      text_.append("<td width=\"135\" class=\"tabledata\">").append(html_field(c.serial).c_str()).append("</td>");
      text_.append("<td width=\"125\" class=\"tabledata\">")
          .append(html_field(c.firmwareVersion).c_str())
          .append("</td>");
      text_.append("<td width=\"165\" class=\"tabledata\">")
          .append(html_field(c.driverVersion).c_str())
          .append("</td>");
      // These defaults are the no-units case: yellow with catalogue text 9.
      const char* colour = "#D8D800";
      const char* word = ui(19, 9);
      switch (controllerStatus(c)) {
        case ControllerStatus::kError: colour = "#FF0000"; word = ui(19, 12); break;
        case ControllerStatus::kWarning: colour = "#D8D800"; word = ui(19, 11); break;
        case ControllerStatus::kOk: colour = "#009900"; word = ui(19, 10); break;
        case ControllerStatus::kNoUnits: break;
      }
      text_.append("<td width=\"100\" class=\"tabledata\"><b><font color=\"").append(colour).append("\">")
          .append(word).append("</font></b></td>");
      text_.append("</tr>\n");
    }
  }
  text_.append("</table>\n");
  writeFooter(true);
  text_.append("</body>\n</html>\n");
  return 0;
}
