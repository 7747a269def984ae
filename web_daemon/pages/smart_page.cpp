// The SMART window ("/smart.html"): the details of one drive and its 512
// bytes of SMART data, with a Close button.
#include <cstdio>

#include "kvapi/kvapi.h"
#include "pages/html_page.h"
#include "pages/html_text.h"
#include "pages/link_texts.h"
#include "snapshots/controller_snapshot.h"

namespace {

// The SMART dump reads exactly this many bytes, so a non-null buffer passed to buildSmart must
// hold at least 512.
constexpr int kSmartSize = 512;

// The "1.5 Gbps" / "3.0 Gbps" texts of a link speed code.
std::string supportedLinks(uint8_t code) {
  // Bit 0 adds 1.5 Gbps and bit 1 adds 3.0 Gbps, joined by a comma when both are set: code 3 gives
  // "1.5 Gbps, 3.0 Gbps" and code 0 gives "N/A".
  std::string text;
  if ((code & 1) != 0) text += "1.5 Gbps";
  if ((code & 3) == 3) text += ", ";
  if ((code & 2) != 0) text += "3.0 Gbps";
  if (code == 0 || code > 3) text += "N/A";
  return text;
}

// The enabled speed is one exact code, 1 or 2, unlike the supported set; any other value, 3
// included, shows N/A.
const char* enabledLink(uint8_t code) {
  switch (code) {
    case 1: return "1.5 Gbps";
    case 2: return "3.0 Gbps";
    default: return "N/A";
  }
}

}  // namespace

int HtmlPage::buildSmart(const char* hostName, int32_t port, const ControllerSnapshot& controller,
                         const uint8_t* smart) {
  contentType_ = kContentHtml;
  writeHead(false);
  text_.append("<title>Kavex Zorim2 - ").append(html_text(hostName).c_str()).append("</title>\n");
  writeStyle();
  text_.append("</head>\n<body bgcolor=\"#FFFFFF\">\n");
  text_.append("<form><input type=\"button\" value=\"").append(ui(19, 191))
      .append("\" onClick=\"window.close()\"></form>\n");

  const int32_t family = controller.family;
  // The port label uses catalogue text 16 up to family 6 and text 476 above it.
  const std::string portWord = ui(19, family <= 6 ? 16 : 476);
  // The trailing ")" closes the " (" that each table title writes just before this text, giving
  // titles like "... (<controller word> 0 - <port word> 3)".
  std::string where = std::string(ui(19, 3)) + " " + std::to_string(controller.number) + " - " + portWord + " " +
                      std::to_string(port) + ")";

  // The record at the port's position, when the handler collected one there.
  const DriveSnapshot* drive = nullptr;
  // The port indexes the drives array directly, so it must lie inside the port list; a list longer
  // than 128 is treated as having no drive record.
  if (controller.drives != nullptr && port >= 0 && static_cast<uint32_t>(port) < controller.portList.count &&
      controller.portList.count <= 128)
    drive = &controller.drives[port];

  // The detail table appears only above family 4, and families above 5 and above 6 each add more
  // rows.
  if (family > 4 && drive != nullptr) {
    const DriveSnapshot& d = *drive;
    auto row = [this](const std::string& label, const std::string& value) {
      text_.append("<tr><td width=\"180\" class=\"tabledata\"><b>&nbsp;&nbsp;").append(label.c_str())
          .append("</b></td><td width=\"330\" class=\"tabledata\">").append(value.c_str()).append("</td></tr>\n");
    };
    const std::string drv = ui(19, 464);
    text_.append("<table border=\"0\">\n");
    text_.append("<tr><td colspan=\"2\" class=\"tabletitle12\">").append(ui(19, 401)).append(" (")
        .append(where.c_str()).append("</td></tr>\n");
    row(drv + " " + ui(19, 14), link_protocol_name(d.interface, controller));
    row(ui(19, 158), html_field(d.serial));
    row(ui(19, 159), html_field(d.firmwareVersion));
    if (family > 5) {
      row(drv + " " + ui(19, 465), std::to_string(d.drivePortCount));
      row(drv + " " + ui(19, 466), std::to_string(d.connections));
      row(std::string(ui(19, 467)) + " " + ui(19, 14), link_type_name(d.interface, controller));
    }
    if (family > 6) {
      bool any = false;
      std::string wwn;
      // Each WWN byte becomes two upper-case hex digits with no separator, and a WWN whose bytes
      // are all zero is shown as N/A.
      for (uint8_t b : d.wwn) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        wwn += hex;
        any = any || b != 0;
      }
      row(ui(19, 469), any ? wwn : "N/A");
    }
    row(ui(19, 470), std::to_string(d.reallocatedSectors));
    // 65535 hours and a temperature of -1 both mark a missing reading and show N/A.
    row(ui(19, 471), d.powerOnHours == 65535 ? "N/A" : std::to_string(d.powerOnHours));
    row(ui(19, 439), d.temperatureC == -1 ? std::string("N/A")
                                           : "<b>" + std::to_string(d.temperatureC) + "</b>&#176;C (<b>" +
                                                 std::to_string(d.temperatureF) + "</b>&#176;F)");
    row(ui(19, 472), std::to_string(d.spindleSpeed) + " RPM");
    const std::string queuing = ui(19, 463);
    row(queuing + " " + ui(19, 474), d.queuingSupported != 0 ? ui(19, 362) : ui(19, 363));
    // Whether queuing is enabled only matters when it is supported, so an unsupported drive shows
    // N/A here.
    row(queuing + " " + ui(19, 183),
        d.queuingSupported == 0 ? "N/A" : (d.queuingEnabled != 0 ? ui(19, 362) : ui(19, 363)));
    row(ui(19, 517), supportedLinks(d.linkSpeedSupported));
    row(ui(19, 506), enabledLink(d.linkSpeed));
    text_.append("</table>\n<br>\n");
  }

  // SAS drives of the newer controllers have no SMART data.
  const bool sas = drive != nullptr && (drive->interface == 3 || drive->interface == 7);
  // The SMART table is left out only for a SAS drive above family 6; without a drive record it is
  // always written.
  if (family <= 6 || !sas) {
    text_.append("<table border=\"0\">\n");
    text_.append("<tr><td width=\"480\" class=\"tabletitle12\">S.M.A.R.T. (").append(where.c_str())
        .append("</td></tr>\n");
    text_.append("<tr><td width=\"480\" class=\"tabledata\">");
    if (smart != nullptr) {
      text_.append("<font style=\"font-size: 8pt; font-family: monospace;\">");
      // Each byte takes three characters, and a line break follows every 16th byte, so the 512
      // bytes make 32 lines.
      for (int i = 0; i < kSmartSize; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", smart[i]);
        text_.append(hex);
        if (i % 16 == 15) text_.append("<br>");
      }
      text_.append("</font>");
    } else {
      ::ApiError error{};
      // A null buffer means the SMART read failed, so the library's last error is shown instead;
      // the last byte is set to NUL in case the text fills the buffer without a terminator.
      kv_get_last_error(&error);
      error.text[sizeof error.text - 1] = '\0';
      text_.append("<br><font color=\"#FF0000\"><b>")
          .append(html_field(error.text).c_str())
          .append(": ")
          .append(ui(19, 3))
          .append(" ")
          .appendInt(controller.number)
          .append(" - ")
          .append(ui(19, 282))
          .append("</b></font><br>");
    }
    text_.append("</td></tr>\n</table>\n");
  }
  writeFooter(false);
  text_.append("</body>\n</html>\n");
  // The page is always built, so the result is 0 even when the SMART read failed.
  return 0;
}
