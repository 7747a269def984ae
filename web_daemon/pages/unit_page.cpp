// The unit information page ("/page1_1.html"): the unit table of the
// selected controller, or one unit with its subunit tree and volumes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/scripts/js_generator.h"
#include "pages/status_texts.h"
#include "snapshots/controller_snapshot.h"

namespace {

// Units of this type are skipped in the unit table.
constexpr int32_t kDiskType = 12;
// A migrating unit takes its source and destination type names from its first two subunits.
constexpr int32_t kMigratingType = 32;

// Counts above 128 are treated as 0, so an oversized list renders as empty.
uint32_t boundedCount(uint32_t count) { return count <= 128 ? count : 0; }

// Types whose detail row shows one drive port instead of a subunit count.
bool isSingleDriveType(int32_t type) { return type == 11 || type == 12 || type == 13 || type == 14 || type == 15; }

// Copies text into a buffer of size bytes, cut to fit and terminated.
void putText(char* out, std::size_t size, const std::string& text) {
  // size must be at least 1, because size - 1 is the room left for characters.
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string capacityText(uint64_t sectors) {
  char text[32] = {};
  format_capacity(sectors, text, sizeof text);
  return text;
}

}  // namespace

int JsGenerator::goto_unit(StringBuilder& out) {
  out.append("function goto_unit(i) {\n");
  // The controller is read from parent.cur_controller, which goto_controller on the summary page
  // sets.
  out.append(
      "  document.location.href = \"/page1_1.html?c=\" + encodeURIComponent(parent.cur_controller) + \"&u=\" + "
      "encodeURIComponent(i);\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::show_migrate_unit(StringBuilder& out) {
  out.append("function show_migrate_unit(show) {\n");
  out.append("  var layer;\n  var offset;\n");
  out.append("  if (document.all) {\n");
  // Browsers with document.all give the scroll position through document.body.scrollTop, and the
  // others through window.pageYOffset; the layer is placed 40 pixels below it and raised above the
  // page.
  out.append("    layer = document.all[\"migunitdisplay\"].style;\n    offset = document.body.scrollTop;\n");
  out.append("  } else {\n");
  out.append("    layer = document.getElementById(\"migunitdisplay\").style;\n    offset = window.pageYOffset;\n");
  out.append("  }\n");
  out.append("  if (show == 1) {\n");
  out.append("    layer.top = offset + 40;\n    layer.zIndex = 10;\n    layer.visibility = \"visible\";\n");
  out.append("  } else {\n");
  out.append("    layer.visibility = \"hidden\";\n");
  out.append("  }\n}\n");
  return 0;
}

int JsGenerator::goto_drivesummary(StringBuilder& out) {
  out.append("function goto_drivesummary(drive) {\n");
  out.append(
      "  document.location.href = \"/page1_2.html?c=\" + encodeURIComponent(parent.cur_controller) + \"&d=\" + "
      "encodeURIComponent(drive);\n");
  out.append("}\n");
  return 0;
}

int JsGenerator::blink_unit(StringBuilder& out) {
  out.append("function blink_unit(unit, on) {\n");
  // location.replace keeps the blink request out of the browser history, so going back does not
  // send it again.
  out.append(
      "  document.location.replace(\"/page1_1.html?BlinkUnit=\" + encodeURIComponent(unit) + \"&On=\" + "
      "encodeURIComponent(on) + "
      "\"&c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage1_1(int32_t controllerIndex, int32_t unitIndex, const ObjectIdList16* list,
                           const ControllerSnapshot* snapshots) {
  // The first lambda adds this page's script functions and the second writes its body for the
  // chosen controller; a negative unitIndex selects the table of all units.
  return buildControllerPage(
      141, "Unit Information", controllerIndex, list, snapshots,
      [&] {
        scripts_->goto_unit(text_);
        scripts_->show_migrate_unit(text_);
        scripts_->goto_drivesummary(text_);
        scripts_->blink_unit(text_);
      },
      [&](const ControllerSnapshot& c) {
        if (unitIndex < 0) {
          writeUnitTable(c);
        } else {
          writeUnitDetails(c);
        }
      });
}

int HtmlPage::writeUnitTable(const ControllerSnapshot& c) {
  // Families above 3 add a name column and an identify checkbox column, for six columns instead of
  // four.
  const bool newer = c.family > 3;
  const int32_t columns = newer ? 6 : 4;
  text_.append("<table border=\"0\">\n");
  text_.append("<tr><td colspan=\"").appendInt(columns).append("\" class=\"tabletitle14\">").append(ui(19, 141))
      .append(" (").append(ui(19, 3)).append(" ").appendInt(c.number).append(")</td></tr>\n");
  text_.append("<tr><td width=\"75\" class=\"tableheadercenter\">").append(ui(19, 13)).append("</td>");
  if (newer) text_.append("<td width=\"150\" class=\"tableheader\">").append(ui(19, 381)).append("</td>");
  text_.append("<td width=\"150\" class=\"tableheader\">").append(ui(19, 14)).append("</td>");
  text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 15)).append("</td>");
  text_.append("<td width=\"200\" class=\"tableheader\">").append(ui(19, 161)).append("</td>");
  if (newer) text_.append("<td width=\"50\" class=\"tableheadercenter\">").append(ui(19, 411)).append("</td>");
  text_.append("</tr>\n");

  int32_t rows = 0;
  bool potentialProblems = false;
  // An unusable count, a missing array or more than 128 units give an empty table.
  const uint32_t count = c.units != nullptr && c.unitList.count != kUnusableUnitCount ? boundedCount(c.unitList.count) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const UnitSnapshot& u = c.units[i];
    if (u.type == kDiskType) continue;
    ++rows;
    // An OK unit without mode bit 0x04 on a newer family triggers the footnote below, matching the
    // asterisk formatUnitStatus adds.
    if (u.allOk != 0 && (u.mode & 0x04) == 0 && newer) potentialProblems = true;
    text_.append("<tr><td width=\"75\" class=\"tabledatacenter\"><a href=\"javascript:goto_unit(").appendInt(u.number)
        .append(")\"><font color=\"#0000FF\"><u><b>").appendInt(u.number).append("</b></u></font></a></td>");
    if (newer)
      text_.append("<td width=\"150\" class=\"tabledata\">").append(html_field(u.name).c_str()).append("</td>");
    char type[64] = {};
    // A migrating unit with at least two subunits shows "source > destination" from their types;
    // with fewer, it shows its own type name.
    if (u.type == kMigratingType && u.subunits != nullptr && boundedCount(u.subunitList.count) >= 2) {
      char source[64] = {}, destination[64] = {};
      unitTypeName(u.subunits[0].type, source);
      unitTypeName(u.subunits[1].type, destination);
      putText(type, sizeof type, std::string(source) + " > " + destination);
    } else {
      unitTypeName(u.type, type);
    }
    text_.append("<td width=\"150\" class=\"tabledata\">").append(type).append("</td>");
    text_.append("<td width=\"100\" class=\"tabledata\">").append(capacityText(u.capacity).c_str()).append("</td>");
    // Six entries is the most formatUnitStatus writes.
    char texts[6][64] = {};
    char colours[6][32] = {};
    int32_t entries = 0;
    formatUnitStatus(u, c.family, texts, colours, &entries);
    text_.append("<td width=\"200\" class=\"tabledata\">");
    for (int32_t k = 0; k < entries; ++k) {
      if (k > 0) text_.append("<br>");
      text_.append("<b><font color=\"").append(colours[k]).append("\">").append(texts[k]).append("</font></b>");
    }
    text_.append("</td>");
    if (newer) {
      text_.append("<td width=\"50\" class=\"tabledatacenter\"><input type=\"checkbox\"");
      // identify 128 disables the checkbox; any other non-zero value shows it checked, with a
      // click turning blinking off, and 0 leaves it clear, with a click turning it on.
      if (u.identify == 128)
        text_.append(" disabled");
      else if (u.identify != 0)
        text_.append(" checked onClick=\"blink_unit(").appendInt(u.number).append(", 0)\"");
      else
        text_.append(" onClick=\"blink_unit(").appendInt(u.number).append(", 1)\"");
      text_.append("></td>");
    }
    text_.append("</tr>\n");
  }
  // Shown when no unit could be read or every unit was a disk.
  if (rows == 0)
    text_.append("<tr><td colspan=\"4\"><b><font color=\"#FF0000\">NO UNITS</font></b></td></tr>\n");
  text_.append("</table>\n");
  if (potentialProblems)
    text_.append("<font style=\"font-size: 8pt;\">").append(ui(19, 400)).append("</font>\n");
  return 0;
}

int HtmlPage::writeUnitDetails(const ControllerSnapshot& c) {
  // Only the first unit record is read; with no unit array, nothing is written.
  if (c.units == nullptr) return 0;
  const UnitSnapshot& t = c.units[0];
  const bool migrating =
      t.type == kMigratingType && t.subunits != nullptr && boundedCount(t.subunitList.count) >= 2;
  // A migrating unit is drawn twice: pass 0 draws the source subunit on the page, and pass 1 draws
  // the destination inside the hidden migunitdisplay layer that show_migrate_unit reveals.
  const int passes = migrating ? 2 : 1;
  char statusTexts[6][64] = {};
  char statusColours[6][32] = {};
  int32_t statusEntries = 0;
  // The status comes from the whole unit and is repeated unchanged in both passes.
  formatUnitStatus(t, c.family, statusTexts, statusColours, &statusEntries);

  for (int pass = 0; pass < passes; ++pass) {
    const UnitSnapshot& v = migrating ? t.subunits[pass] : t;
    if (pass == 1) {
      text_.append("<div id=\"migunitdisplay\" style=\"position:absolute; left:40; top:20; z-index:-1; "
                   "visibility:hidden;\">\n");
      text_.append("<table border=\"5\" style=\"border-style: outset; border-width: thick; border-color: #E0A000;\">"
                   "<form name=\"closeform\">\n<tr><td bgcolor=\"#E0A000\">\n");
    }
    const uint32_t subunits = boundedCount(v.subunitList.count);
    // The title spans one column per subunit, and at least one; a single column is given a fixed
    // width of 300.
    const uint32_t k = std::max<uint32_t>(subunits, 1);
    text_.append("<table bgcolor=\"#FFFFFF\" border=\"0\">\n");
    text_.append("<tr><td colspan=\"").appendInt(static_cast<int32_t>(k)).append("\" class=\"tabletitle14\"");
    if (k == 1) text_.append(" width=\"300\"");
    // Both passes are titled with the outer unit's number.
    text_.append(">").append(ui(19, 13)).append(" ").appendInt(t.number).append(" (").append(ui(19, 3)).append(" ")
        .appendInt(c.number).append(")</td></tr>\n");
    text_.append("<tr><td colspan=\"").appendInt(static_cast<int32_t>(k)).append("\"><table border=\"0\">\n");
    auto row = [this](const char* label, const std::string& value) {
      text_.append("<tr><td class=\"tabledata\"><b>").append(label).append("</b>&nbsp;&nbsp;</td><td class=\"tabledata\">")
          .append(value.c_str()).append("</td></tr>\n");
    };
    std::string status;
    for (int32_t e = 0; e < statusEntries; ++e) {
      if (e > 0) status += "<br>";
      status += std::string("<b><font color=\"") + statusColours[e] + "\">" + statusTexts[e] + "</font></b>";
    }
    row(ui(19, 161), status);
    if (c.family > 3) {
      row(ui(19, 381), html_field(t.name));
      row(ui(19, 158), html_field(t.serial));
    }
    // Only the source pass shows the unit's capacity; the destination pass shows "--".
    row(ui(19, 15), pass == 0 ? capacityText(t.capacity) : std::string("--"));
    char type[64] = {};
    if (migrating) {
      char source[64] = {}, destination[64] = {};
      unitTypeName(t.subunits[0].type, source);
      unitTypeName(t.subunits[1].type, destination);
      // In pass 0 the destination type is a link that opens the layer; in pass 1 it is plain text.
      if (pass == 0)
        row(ui(19, 14), std::string(source) + " > <a href=\"javascript:show_migrate_unit(1)\"><font color=\"#0000FF\"><u>" +
                            destination + "</u></font></a>");
      else
        row(ui(19, 14), destination);
    } else {
      unitTypeName(t.type, type);
      std::string text = type;
      const bool redundantType = v.type == 1 || v.type == 2 || v.type == 5 || v.type == 6 || v.type == 7 || v.type == 8;
      // An uninitialized unit of a redundant type on a family above 3 gets catalogue text 171
      // after its type.
      if (c.family > 3 && redundantType && v.initialized == 0) text += std::string(" (") + ui(19, 171) + ")";
      row(ui(19, 14), text);
    }
    // Stripe size applies to types 0, 5, 6 and 7, and other types show "--"; above family 4, type
    // 7 also shows its parity count.
    const bool striped = v.type == 0 || v.type == 5 || v.type == 6 || v.type == 7;
    row(ui(19, 18), striped ? std::to_string(v.stripeSize) + "kB" : std::string("--"));
    if (c.family > 4 && v.type == 7) row(ui(19, 420), std::to_string(v.parityCount));
    if (c.family > 3) row(ui(19, 378), std::to_string(v.volumeCount));
    // Single-drive types link by port to the drive summary page; other types show their subunit
    // count.
    if (isSingleDriveType(v.type)) {
      row(ui(19, c.family <= 6 ? 16 : 476),
          "<a href=\"javascript:goto_drivesummary(" + std::to_string(v.drivePort) +
              ")\"><font color=\"#0000FF\"><u><b>" + std::to_string(v.drivePort) + "</b></u></font></a>");
    } else {
      row(ui(19, 172), std::to_string(subunits));
    }
    text_.append("</table></td></tr>\n");
    // Each subunit is drawn as its own recursive tree, each in a cell of one row.
    if (subunits > 0 && v.subunits != nullptr) {
      text_.append("<tr>");
      for (uint32_t i = 0; i < subunits; ++i) {
        text_.append("<td valign=\"top\">");
        writeSubunitTree(static_cast<int32_t>(i), v.subunits[i], c);
        text_.append("</td>");
      }
      text_.append("</tr>\n");
    }
    text_.append("</table>\n");

    // The volume table appears above family 4 only when there is more than one volume; each
    // volume's capacity is read from the library and shows "-" when the call fails or returns 0
    // blocks.
    if (c.family > 4 && v.volumeCount > 1) {
      text_.append("<table bgcolor=\"#FFFFFF\" border=\"0\">\n");
      text_.append("<tr><td colspan=\"2\" width=\"300\" class=\"tabletitle14\">").append(ui(19, 417))
          .append("</td></tr>\n");
      const uint32_t luns = boundedCount(v.lunList.count);
      for (uint32_t i = 0; i < luns; ++i) {
        uint64_t blocks = 0;
        const bool read = kv_get_lun_capacity(v.lunList.ids[i], &blocks) == 0 && blocks != 0;
        text_.append("<tr><td class=\"tabledata\"><b>").append(ui(19, 418)).append(" ")
            .appendInt(static_cast<int32_t>(i)).append("</b></td><td class=\"tabledata\">")
            .append(read ? capacityText(blocks).c_str() : "-").append("</td></tr>\n");
      }
      text_.append("<tr><td colspan=\"2\">&nbsp;</td></tr>\n</table>\n");
    }
    // Closes the layer's inner cell, form, table and div, which were opened at the start of pass
    // 1.
    if (pass == 1) {
      text_.append("<tr><td bgcolor=\"#FFFFFF\"><input type=\"button\" name=\"closebutton\" value=\"")
          .append(ui(19, 191)).append("\" onClick=\"show_migrate_unit(0)\"></td></tr>\n");
      text_.append("</td></tr>\n</form>\n</table>\n</div>\n");
    }
  }
  return 0;
}

int HtmlPage::writeSubunitTree(int32_t position, const UnitSnapshot& u, const ControllerSnapshot& c) {
  // n is this node's own subunit count; 0 makes the node a leaf drawn as one drive.
  const uint32_t n = u.subunits != nullptr ? boundedCount(u.subunitList.count) : 0;
  char status[64] = {};
  char colour[32] = {};
  unitStatusText(u.status, status, colour);
  // These are the busy codes of the unit status table; a node with children adds its percentage
  // and, above family 3, the active or paused word.
  const bool busy = u.status == 251 || u.status == 247 || u.status == 223 || u.status == 175;
  if (n > 0 && busy) {
    std::string text = std::string(status) + " " + std::to_string(u.percentComplete) + "%";
    if (c.family > 3) text += std::string(" (") + ui(19, u.taskActive != 0 ? 168 : 169) + ")";
    putText(status, sizeof status, text);
  } else if (n == 0 && u.status == 223) {
    std::snprintf(status, sizeof status, "RBLD %d%%", u.percentComplete);
  }

  // Boxes of one level stand side by side and wrap onto new rows.
  bool wrap = false;
  // Whether this box starts a new row depends on its own child count. A leaf wraps at every fifth
  // position, and a node with a multiple of 5 children wraps at every position after 0. Otherwise
  // it wraps at multiples of 5 / (n % 5): with 2 children that is 2, so positions 2, 4 and so on
  // wrap, and with 3 or 4 it is 1, so every position after 0 wraps.
  if (position > 0) {
    if (n == 0)
      wrap = position % 5 == 0;
    else if (n % 5 == 0)
      wrap = true;
    else
      wrap = position % (5 / static_cast<int32_t>(n % 5)) == 0;
  }
  // Closes the caller's current cell and row and opens new ones, so the "</td>" the caller writes
  // next closes the new cell.
  if (wrap) text_.append("<!-- close cell --></td><!-- close row --></tr><!-- open row --><tr><!-- open cell --><td valign=\"top\">");

  // The box's rows span as many columns as it has children, at most 5.
  const int32_t span = n == 0 ? 1 : static_cast<int32_t>(std::min<uint32_t>(n, 5));
  text_.append("<table border=\"0\" width=\"145\">\n");
  text_.append("<tr><td colspan=\"").appendInt(span).append("\" class=\"tableheader\">").append(ui(19, 170)).append(" ")
      .appendInt(position).append("</td></tr>\n");
  auto row = [this, span](const char* label, const std::string& value) {
    text_.append("<tr><td colspan=\"").appendInt(span).append("\" class=\"tabledata\"><b>").append(label)
        .append("</b>&nbsp;&nbsp;").append(value.c_str()).append("</td></tr>\n");
  };
  char type[64] = {};
  unitTypeName(u.type, type);
  if (n == 0) {
    std::string shown = std::string("<b><font color=\"") + colour + "\">" + status + "</font></b>";
    // An OK leaf on a family above 3 whose drive record does not report 255 is shown in yellow
    // with catalogue text 11 instead.
    if (u.status == 255 && c.family > 3 && c.drives != nullptr && u.drivePort < boundedCount(c.portList.count) &&
        c.drives[u.drivePort].status != 255)
      shown = std::string("<b><font color=\"#D8D800\">") + ui(19, 11) + "</font></b>";
    row(ui(19, 161), shown);
    row(ui(19, 14), type);
    // Port 255 means no drive and shows "--" instead of a link.
    const std::string port = u.drivePort == 255
                                 ? std::string("--")
                                 : "<a href=\"javascript:goto_drivesummary(" + std::to_string(u.drivePort) +
                                       ")\"><font color=\"#0000FF\"><u><b>" + std::to_string(u.drivePort) +
                                       "</b></u></font></a>";
    row(ui(19, c.family <= 6 ? 16 : 476), port);
  } else {
    row(ui(19, 161), std::string("<b><font color=\"") + colour + "\">" + status + "</font></b>");
    std::string typeText = type;
    // Here the uninitialized mark covers types 1, 2 and 5 only.
    if ((u.type == 1 || u.type == 2 || u.type == 5) && u.initialized == 0 && c.family > 3)
      typeText += std::string(" (") + ui(19, 171) + ")";
    row(ui(19, 14), typeText);
    // In a subunit, stripe size is shown for types 0, 5, 6 and 8.
    const bool striped = u.type == 0 || u.type == 5 || u.type == 6 || u.type == 8;
    row(ui(19, 18), striped ? std::to_string(u.stripeSize) + "kB" : std::string("--"));
    row(ui(19, 172), std::to_string(n));
    text_.append("<tr>");
    // Children are drawn in one row, each in its own cell, and the wrapping above splits that row.
    for (uint32_t i = 0; i < n; ++i) {
      text_.append("<td valign=\"top\">");
      writeSubunitTree(static_cast<int32_t>(i), u.subunits[i], c);
      text_.append("</td>");
    }
    text_.append("</tr>\n");
  }
  text_.append("</table>\n");
  return 0;
}
