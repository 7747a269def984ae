// The phy information page ("/page1_0_1.html"): the SAS phys of the selected
// controller with their address, link speed, link-limit selector and the
// attached device.
#include <cstdio>
#include <string>

#include "pages/html_page.h"
#include "pages/scripts/js_generator.h"
#include "snapshots/controller_snapshot.h"

// The generated function reloads the phy page with SetPhyLinkspeed=value, y=phy and c=the top
// window's current controller. Each row's select box calls it on change, passing the phy number
// and the chosen option value 0 to 2.
int JsGenerator::set_phy_linkspeed(StringBuilder& out) {
  out.append("function set_phy_linkspeed(phy, value) {\n");
  out.append(
      "  document.location.replace(\"/page1_0_1.html?SetPhyLinkspeed=\" + encodeURIComponent(value) + \"&y=\" + "
      "encodeURIComponent(phy) + \"&c=\" + encodeURIComponent(parent.cur_controller));\n");
  out.append("}\n");
  return 0;
}

int HtmlPage::buildPage1_0_1(int32_t controllerIndex, int32_t phyPosition, const ObjectIdList16* list,
                             const ControllerSnapshot* snapshots) {
  // Hands the frame of the page to buildControllerPage under id 513. The first lambda adds the
  // script functions that the table's links and selects call. The second writes the table for the
  // chosen controller, highlighting phyPosition.
  return buildControllerPage(
      513, "Phy Information", controllerIndex, list, snapshots,
      [&] {
        scripts_->goto_drivesummary(text_);
        scripts_->goto_enclosure(text_);
        scripts_->set_phy_linkspeed(text_);
      },
      [&](const ControllerSnapshot& c) { writePhyTable(c, phyPosition); });
}

int HtmlPage::writePhyTable(const ControllerSnapshot& c, int32_t highlight) {
  text_.append("<table border=\"0\">\n");
  text_.append("<tr><td colspan=\"6\" class=\"tabletitle14\">Controller Phy Summary (").append(ui(19, 3)).append(" ")
      .appendInt(c.number).append(")</td></tr>\n");
  text_.append("<tr><td width=\"70\" class=\"tableheadercenter\">").append(ui(19, 504)).append("</td>");
  text_.append("<td width=\"175\" class=\"tableheader\">").append(ui(19, 468)).append(" ").append(ui(19, 505))
      .append("</td>");
  text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 506)).append("</td>");
  text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 507)).append("</td>");
  text_.append("<td width=\"100\" class=\"tableheader\">").append(ui(19, 14)).append("</td>");
  text_.append("<td width=\"70\" class=\"tableheadercenter\">").append(ui(19, 156)).append("</td></tr>\n");

  // An error row is shown when the count is 0 or over 128. The loop below then draws no rows for
  // either case.
  if (c.phyList.count < 1 || c.phyList.count > 128) {
    text_.append("<tr><td colspan=\"6\"><b><font color=\"#FF0000\">").append(ui(19, 508))
        .append("</font></b></td></tr>\n");
  }
  // Rows are drawn only when phys is set and the count is at most 128. Otherwise the count is 0,
  // and the table ends right after its header and any error row.
  const uint32_t count = c.phys != nullptr && c.phyList.count <= 128 ? c.phyList.count : 0;
  // The word in front of the attached port number depends on the controller family: text 16 up to
  // family 6, and text 476 above it.
  const std::string portWord = ui(19, c.family <= 6 ? 16 : 476);
  for (uint32_t p = 0; p < count; ++p) {
    const PhySnapshot& y = c.phys[p];
    // The highlight is compared with the row index p, not with the phy number. A value of -1, or
    // one outside the rows, marks no row.
    const std::string mark =
        static_cast<int32_t>(p) == highlight ? " style=\"background-color: #FFFF00\"" : std::string();
    auto cell = [&](const char* width, const char* cls, const std::string& content) {
      text_.append("<td width=\"").append(width).append("\" class=\"").append(cls).append("\"")
          .append(mark.c_str()).append(">").append(content.c_str()).append("</td>");
    };

    std::string address;
    bool zero = true;
    // Each byte becomes two uppercase hex digits in array order; bytes 50 0A ... give "500A...".
    // When every byte is zero the cell shows "--" instead.
    for (uint8_t b : y.sasAddress) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      address += hex;
      if (b != 0) zero = false;
    }
    // Only link speed values 0 to 2 get names; every other value shows "--".
    const char* speed = y.linkSpeed == 0 ? "No Link" : y.linkSpeed == 1 ? " 1.5 Gbps" : y.linkSpeed == 2 ? " 3.0 Gbps" : " --";
    std::string control = "<select name=\"plinkspeed\" onChange=\"set_phy_linkspeed(" + std::to_string(y.number) +
                          ", this.options[this.selectedIndex].value)\">";
    // The option values 0, 1 and 2 stand for Auto, 1.5 and 3.0 Gbps. The phy's current linkLimit
    // is preselected, and a limit outside 0 to 2 leaves no option marked.
    static const char* const limits[] = {"Auto", "1.5 Gbps", "3.0 Gbps"};
    for (int v = 0; v < 3; ++v)
      control += "<option value=\"" + std::to_string(v) + "\"" + (y.linkLimit == v ? " selected" : "") + ">" +
                 limits[v] + "</option>";
    control += "</select>";
    const char* type = y.deviceType == 2 ? "SAS" : y.deviceType == 1 ? "SATA"
                       : (y.deviceType == 3 || y.deviceType == 4) ? "Enclosure" : "--";
    std::string attached = "--";
    // Only SATA (1) and SAS (2) devices get a link to the drive summary of their attached port;
    // enclosures and other types show "--".
    if (y.deviceType == 1 || y.deviceType == 2)
      attached = "<a href=\"javascript:goto_drivesummary(" + std::to_string(y.attachedPort) +
                 ")\"><font color=\"#0000FF\"><u><b>" + portWord + " " + std::to_string(y.attachedPort) +
                 "</b></u></font></a>";

    text_.append("<tr>");
    cell("70", "tabledatacenter", std::to_string(y.number));
    cell("175", "tabledata", zero ? std::string("--") : address);
    cell("100", "tabledata", speed);
    cell("100", "tabledata", control);
    cell("100", "tabledata", type);
    cell("70", "tabledatacenter", attached);
    text_.append("</tr>\n");
  }
  text_.append("</table>\n");
  return 0;
}
